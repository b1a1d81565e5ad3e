// Steps on the wire: what decodes to what, the exact failure texts with
// their positions, the encoder's member order and null writing, the round
// trip of every operation, and the renderings used in failure messages.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <string_view>

#include "qev/json.hpp"
#include "qev/json_reader.hpp"
#include "qev/quoted.hpp"
#include "qev_script/renderings.hpp"
#include "qev_script/step.hpp"

namespace {

using qev::json::ReadError;
using qev::json::Value;
using qev_script::ArgumentMap;
using qev_script::Point;
using qev_script::Step;

// Decodes one request-line step that stands alone in `text`.
std::expected<Step, ReadError> decode(std::string_view text) {
    // The reader is built with the request depth limit, so the cases are held to the nesting bound
    // of a request line.
    qev::json::Reader reader(text, qev_script::request_depth_limit);
    auto step = Step::deserialize(reader);
    // Text left over after the step is a failure too, but it is looked for only once the step
    // itself has decoded. A fault inside the step is therefore the one reported.
    if (step) {
        if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    }
    return step;
}

// Goes through the JSON value, so the text shows both which members serialize chose and how the
// writer spells numbers, strings and null.
std::string encode(const Step& step) {
    return qev::json::write(step.serialize());
}

// The result is dereferenced unchecked, so the text must be valid JSON. The callers pass literals.
Value json(std::string_view text) {
    return *qev::json::read(text);
}

// Zero can stand for the end because real columns count from 1.
constexpr size_t at_end = 0;

// Where a failure is placed depends on its kind. A bad op is reported as soon as it is met: `Tap`
// fails at column 21, right after its closing quote, and the malformed `"bad":}` behind it is not
// reached. Once the op is known, the rest of the step is read first, so broken JSON in an ignored
// member wins over field faults, and field faults are placed after the step's last character.
TEST(StepWireForm, FailuresNameTheFaultAndThePlace) {
    struct Case {
        std::string_view json;
        std::string_view message;
        size_t column;  // at_end: just after the step value
        size_t line = 1;
    } cases[] = {
        // The envelope: form, op member, op name.
        {R"({"id":"tb-play"})", "missing field `op`", at_end},
        {R"({"op":"tap","op":"tap"})", "duplicate field `op`", 18},
        {R"({"op":3})", "invalid type: integer `3`, expected variant identifier", 8},
        {"{\n  \"op\": null, \"id\": 1}", "invalid type: null, expected variant identifier", 13, 2},
        {R"(["undo",1])", "invalid length 1, expected 0 elements in sequence", at_end},
        {"[]", "missing field `op`", at_end},
        {"3", "invalid type: integer `3`, expected internally tagged enum Step", at_end},
        {R"("tap")", R"(invalid type: string "tap", expected internally tagged enum Step)", at_end},
        {R"({"id":"x","op":"Tap","bad":})",
         "unknown variant `Tap`, expected one of `wait_for`, "
         "`wait_idle`, `scroll_to`, `tap`, `key`, `drag`, `submit`, `input`, `set_value`, "
         "`toggle`, `activate`, `select`, `reorder`, `undo`, `redo`, `expand`, `tree_move`, "
         "`delete_row`, `swipe_row`, `web_eval`, `menu`, `toolbar`, `assert_visible`, "
         "`assert_missing`, `assert_text`, `assert_value`, `assert_no_placeholders`, "
         "`close_window`, `screenshot`, `pause`, `deep_link`, `navigate`, `nav_back`, "
         "`assert_route`, `assert_presented`, `respond`, `a11y_audit`, `focus`, "
         "`assert_focused`, `expect_exit`, `size_class`, `resize`",
         21},
        // Malformed JSON anywhere in the step is the reader's before any field failure.
        {R"({"op":"submit","x":[1,}])", "unexpected character", 23},
        // Object form: duplicates before values, the first missing required field.
        {R"({"op":"submit","id":"a","id":null})", "duplicate field `id`", at_end},
        {R"({"op":"submit","id":null,"id":"a"})", "invalid type: null, expected a string", at_end},
        {R"({"op":"drag","id":"d"})", "missing field `from`", at_end},
        {R"({"op":"drag","from":[0,0],"to":[1,1]})", "missing field `id`", at_end},
        {R"({"op":"assert_value"})", "missing field `id`", at_end},
        {R"({"op":"assert_value","id":"v"})", "missing field `value`", at_end},
        {R"({"op":"focus","ID":"x"})", "missing field `id`", at_end},
        {R"({"op":"web_eval","id":"w"})", "missing field `script`", at_end},
        {R"({"op":"toolbar","item":"x","text":null,"text":"y"})", "duplicate field `text`", at_end},
        // Array form lengths.
        {R"(["submit"])", "invalid length 0, expected struct variant Step::Submit with 1 element",
         at_end},
        {R"(["submit","ok",true])", "invalid length 2, expected 1 element in sequence", at_end},
        {R"(["drag","d",[0,0]])",
         "invalid length 2, expected struct variant Step::Drag with 5 elements", at_end},
        {R"(["toolbar"])",
         "invalid length 0, expected struct variant Step::Toolbar with 6 elements", at_end},
        {R"(["assert_value","v"])",
         "invalid length 1, expected struct variant Step::AssertValue with 2 elements", at_end},
        {R"(["pause",1,2])", "invalid length 2, expected 1 element in sequence", at_end},
        {R"(["resize",1,2,true,4])", "invalid length 4, expected 3 elements in sequence", at_end},
        // Kinds: texts, numbers, points, lists, maps, flags.
        {R"({"op":"tap","id":7})", "invalid type: integer `7`, expected a string", at_end},
        {R"({"op":"set_value","id":"s","value":"5"})", R"(invalid type: string "5", expected f64)",
         at_end},
        {R"({"op":"drag","id":"d","from":[1],"to":[0,0]})",
         "invalid length 1, expected an array of length 2", at_end},
        {R"({"op":"drag","id":"d","from":[1,2,3],"to":[0,0]})",
         "invalid length 3, expected 2 elements in sequence", at_end},
        {R"({"op":"drag","id":"d","from":{"x":1,"y":2},"to":[0,0]})",
         "invalid type: map, expected an array of length 2", at_end},
        {R"({"op":"tap","id":"t","at":[1,"2"]})", R"(invalid type: string "2", expected f64)",
         at_end},
        {R"({"op":"tap","id":"t","modifiers":null})", "invalid type: null, expected a sequence",
         at_end},
        {R"({"op":"assert_no_placeholders","allow":["x",1]})",
         "invalid type: integer `1`, expected a string", at_end},
        {R"({"op":"input","id":"i","args":[]})", "invalid type: sequence, expected a map", at_end},
        {R"({"op":"resize","restore":null})", "invalid type: null, expected a boolean", at_end},
        {R"({"op":"screenshot","name":"a","in_process":null})",
         "invalid type: null, expected a boolean", at_end},
        {R"({"op":"toggle","id":"t","value":1})", "invalid type: integer `1`, expected a boolean",
         at_end},
        // Integer kinds: a float is never an integer; ranges by kind.
        {R"({"op":"activate","id":"l","index":2.0})",
         "invalid type: floating point `2.0`, expected usize", at_end},
        {R"({"op":"activate","id":"l","index":-1})", "invalid value: integer `-1`, expected usize",
         at_end},
        {R"({"op":"toolbar","item":"x","index":-1})", "invalid value: integer `-1`, expected usize",
         at_end},
        {R"({"op":"select","id":"l","index":1e3})",
         "invalid type: floating point `1000.0`, expected i64", at_end},
        {R"({"op":"tap","id":"t","repeat":4294967296})",
         "invalid value: integer `4294967296`, expected u32", at_end},
        {R"({"op":"tap","id":"t","repeat":-1})", "invalid value: integer `-1`, expected u32",
         at_end},
        {R"({"op":"respond","button":9223372036854775808})",
         "invalid value: integer `9223372036854775808`, expected i64", at_end},
        {R"({"op":"delete_row","id":"l","row":18446744073709551616})",
         "invalid type: floating point `18446744073709551616.0`, expected usize", at_end},
        {R"({"op":"pause","secs":null})", "invalid type: null, expected f64", at_end},
    };
    // The integer rows sit just past the limits. 4294967296 is one above the u32 maximum and
    // 9223372036854775808 one above that of i64, and both are reported as wrong values.
    // 18446744073709551616 no longer fits 64 bits and is read as a floating point number, so it is
    // reported as a wrong type instead.
    for (const Case& c : cases) {
        auto step = decode(c.json);
        // Stops the test here if a row decodes after all, since there would be no error to read
        // below.
        ASSERT_FALSE(step) << c.json;
        const ReadError& error = step.error();
        // The message is compared without its position first, so a wrong wording and a wrong place
        // show up as separate failures.
        EXPECT_EQ(error.message, c.message) << c.json;
        // The column is that of the next unread character. The five characters of `"tap"`, quotes
        // included, give column 6. The rows that use at_end are single lines, so their line stays
        // 1.
        const size_t column = c.column == at_end ? c.json.size() + 1 : c.column;
        EXPECT_EQ(error.text(), fmt::format("{} at line {} column {}", c.message, c.line, column))
            << c.json;
    }
}

// The object form takes its members in any order and skips unknown ones, and names are
// case-sensitive, so `Id` is ignored beside `id`. The array form goes by position, as in
// `["tap","tb-play",null,null,["shift"]]`, where the nulls hold the places of repeat and at.
// Trailing optional elements may be left out: `["toolbar","save"]` gives one of six.
TEST(StepWireForm, DecodesBothFormsWithTheTablesDefaults) {
    // Shared by three rows, which shows that member order and an explicit null for an optional
    // member make no difference to the decoded step.
    const Step tap_id{Step::Tap{.id = "tb-play"}};
    struct Case {
        std::string_view json;
        Step step;
    } cases[] = {
        {R"({"op":"tap","id":"tb-play"})", tap_id},
        {R"({"id":"tb-play","op":"tap"})", tap_id},
        {R"({"op":"tap","id":"tb-play","repeat":null,"at":null})", tap_id},
        {R"(["tap","tb-play",null,null,["shift"]])",
         {Step::Tap{.id = "tb-play", .modifiers = {"shift"}}}},
        {R"({"op":"tap","id":"t","repeat":4294967295,"at":[1,2.5]})",
         {Step::Tap{.id = "t", .repeat = 4294967295u, .at = Point{1, 2.5}}}},
        {R"({"op":"undo","id":"tb-play"})", {Step::Undo{}}},
        {R"(["undo"])", {Step::Undo{}}},
        {R"({"op":"submit","id":"tb-play","script":[1,2],"Id":3,"extra":{}})",
         {Step::Submit{.id = "tb-play"}}},
        {R"(["submit","search-field"])", {Step::Submit{.id = "search-field"}}},
        {R"({"op":"navigate","route":"a","extra":[1,{"b":2}]})", {Step::Navigate{.route = "a"}}},
        {R"({"op":"set_value","id":"v","value":3})", {Step::SetValue{.id = "v", .value = 3.0}}},
        {R"({"op":"select","id":"l","index":-1})", {Step::Select{.id = "l", .index = -1}}},
        {R"({"op":"wait_for","id":"w","timeout_secs":-1})",
         {Step::WaitFor{.id = "w", .timeout_secs = -1.0}}},
        {R"({"op":"expand","id":"t","row":"r"})",
         {Step::Expand{.id = "t", .row = "r", .expanded = true}}},
        {R"(["expand","t","r",false])", {Step::Expand{.id = "t", .row = "r", .expanded = false}}},
        {R"({"op":"swipe_row","id":"l","row":2})",
         {Step::SwipeRow{.id = "l", .row = 2, .action = 0}}},
        {R"({"op":"input","id":"i","args":{"name":"A","n":2,"name":"B"}})",
         {Step::Input{.id = "i", .args = ArgumentMap{{"n", Value(2)}, {"name", Value("B")}}}}},
        {R"({"op":"menu"})", {Step::Menu{}}},
        {R"(["menu"])", {Step::Menu{}}},
        {R"({"op":"resize"})", {Step::Resize{}}},
        {R"(["resize"])", {Step::Resize{}}},
        {R"({"op":"screenshot","name":"a"})", {Step::Screenshot{.name = "a", .in_process = true}}},
        {R"(["screenshot","a",null,false])", {Step::Screenshot{.name = "a", .in_process = false}}},
        {R"({"op":"assert_value","id":"v","value":null})",
         {Step::AssertValue{.id = "v", .value = nullptr}}},
        {R"({"op":"assert_value","id":"v","value":[{"b":1,"a":2,"b":3}]})",
         {Step::AssertValue{.id = "v", .value = json(R"([{"a":2,"b":3}])")}}},
        {R"({"op":"assert_no_placeholders"})", {Step::AssertNoPlaceholders{}}},
        {R"({"op":"nav_back"})", {Step::NavBack{.native = false}}},
        {R"(["nav_back"])", {Step::NavBack{.native = false}}},
        {R"({"op":"respond","button":-3})", {Step::Respond{.button = -3}}},
        {R"({"op":"toolbar","item":"x","index":null,"args":{"n":1,"n":2}})",
         {Step::Toolbar{.item = "x", .args = ArgumentMap{{"n", Value(2)}}}}},
        {R"(["toolbar","save"])", {Step::Toolbar{.item = "save"}}},
        {R"({"op":"pause","secs":2})", {Step::Pause{.secs = 2.0}}},
        {R"({"op":"size_class","width":"Compact"})", {Step::SizeClass{.width = "Compact"}}},
    };
    // A key repeated inside args or a JSON value is no failure, unlike a repeated step member: the
    // last one wins, so name "A" followed by name "B" leaves "B".
    for (const Case& c : cases) {
        auto step = decode(c.json);
        // The step is dereferenced below, so a row that fails to decode must end the test. The
        // error text is evaluated only in that case.
        ASSERT_TRUE(step) << c.json << ": " << step.error().text();
        // A mismatch prints the decoded step encoded again, which shows the members that differ.
        EXPECT_EQ(*step, c.step) << c.json << " gave " << encode(*step);
    }
}

// Unset optional members are written as null rather than left out, and an empty modifiers list as
// []. The native flag of nav_back is the exception here: it appears only when true.
TEST(StepWireForm, EncoderWritesKeysInByteOrderAndNonFiniteAsNull) {
    // JSON has no spelling for these two values, so the writer has to put null in their place.
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Step step;
        std::string_view json;
    } cases[] = {
        {{Step::Tap{.id = "tb-play"}},
         R"({"at":null,"id":"tb-play","modifiers":[],"op":"tap","repeat":null})"},
        {{Step::NavBack{.native = false}}, R"({"op":"nav_back"})"},
        {{Step::NavBack{.native = true}}, R"({"native":true,"op":"nav_back"})"},
        {{Step::WaitIdle{}}, R"({"op":"wait_idle"})"},
        {{Step::Pause{.secs = nan}}, R"({"op":"pause","secs":null})"},
        {{Step::Drag{.id = "d", .from = {inf, 1}, .to = {0.5, -inf}}},
         R"({"from":[null,1.0],"id":"d","modifiers":[],"op":"drag","steps":null,"to":[0.5,null]})"},
        {{Step::Input{.id = "i", .args = ArgumentMap{{"b", Value(1)}, {"a", Value("x")}}}},
         R"({"args":{"a":"x","b":1},"id":"i","key":null,"op":"input","text":null})"},
    };
    // The order is by name and not by declaration, and it holds inside args as well: b given
    // before a comes out as a, then b. A whole f64 keeps its fraction, so 1 in a drag point is
    // written as 1.0, while the integer in args stays 1.
    for (const Case& c : cases) EXPECT_EQ(encode(c.step), c.json);

    // Whoever walks the object meets the members in that order too.
    const Value tap = Step{Step::Tap{.id = "tb-play"}}.serialize();
    // The keys are collected from the value itself, before any text is written, so the order is
    // shown to belong to what serialize builds and not just to the writer.
    std::vector<std::string> keys;
    for (const auto& member : tap.as_object()->members()) keys.push_back(member.key);
    // The op member has no special place at the front. It is sorted in with the fields, between
    // modifiers and repeat.
    EXPECT_EQ(keys, (std::vector<std::string>{"at", "id", "modifiers", "op", "repeat"}));

    // A non-finite number comes back absent when optional and fails when required.
    auto within = decode(encode({Step::ExpectExit{.within = inf}}));
    // The infinite limit was written as null, which an optional member accepts, so decoding must
    // succeed here before the step is compared.
    ASSERT_TRUE(within);
    // The limit is lost on the way: the step that comes back equals one that was given no limit at
    // all.
    EXPECT_EQ(*within, Step{Step::ExpectExit{}});
    // The secs member of pause is required, and null is not an f64, so this step can be encoded
    // but not decoded again.
    EXPECT_FALSE(decode(encode({Step::Pause{.secs = nan}})));
}

// Encodes a sample of each operation, decodes the text and compares the steps. The samples must
// hold finite numbers, because a non-finite one turns into null and would not come back equal.
TEST(StepWireForm, EveryOperationRoundTrips) {
    const ArgumentMap args{{"count", Value(3)}, {"name", Value("Jazz")}};
    // Flags with a default carry the other value, such as expanded false, in_process false and
    // native true, so that a member lost on the way shows up as a difference. Others sit at the
    // edge of their type: 18446744073709551615 is the largest 64-bit index, and the smallest i64
    // is written as a subtraction because its digits alone do not fit a signed literal.
    const Step samples[] = {
        {Step::WaitFor{.id = "w", .timeout_secs = 2.5}},
        {Step::WaitIdle{}},
        {Step::ScrollTo{.id = "s", .edge = "bottom", .x = 1, .y = -2}},
        {Step::Tap{.id = "t", .repeat = 2u, .at = Point{3, 4.25}, .modifiers = {"shift", "ctrl"}}},
        {Step::Key{.key = "Return", .id = "k", .modifiers = {"alt"}}},
        {Step::Drag{.id = "d", .from = {0, 0}, .to = {10, 20}, .steps = 5u, .modifiers = {}}},
        {Step::Submit{.id = "f"}},
        {Step::Input{.id = "i", .text = "rock", .key = "search-hint", .args = args}},
        {Step::SetValue{.id = "v", .value = 0.75}},
        {Step::Toggle{.id = "g", .value = false}},
        {Step::Activate{.id = "l", .index = 18446744073709551615u}},
        {Step::Select{.id = "l", .index = -9223372036854775807 - 1}},
        {Step::Reorder{.id = "l", .from = 1, .to = 0}},
        {Step::Undo{}},
        {Step::Redo{}},
        {Step::Expand{.id = "t", .row = "r", .expanded = false}},
        {Step::TreeMove{.id = "t", .row = "r", .parent = "p", .index = 4u}},
        {Step::DeleteRow{.id = "l", .row = 9}},
        {Step::SwipeRow{
            .id = "l", .row = 1, .edge = "end", .action = 2, .label = "Delete", .key = "k"}},
        {Step::WebEval{
            .id = "w", .script = "1+1", .contains = "2", .text = "t", .timeout_secs = 0}},
        {Step::Menu{
            .id = "m", .item = "i", .key = "k", .path = std::vector<std::string>{"File", "Quit"}}},
        {Step::Toolbar{
            .item = "tb-play", .text = "Play", .key = "k", .args = args, .on = true, .index = 0u}},
        {Step::AssertVisible{.id = "a"}},
        {Step::AssertMissing{.id = "b"}},
        {Step::AssertText{
            .id = "c", .text = "x\"y", .key = "k", .args = ArgumentMap{}, .timeout_secs = 1e300}},
        {Step::AssertValue{.id = "v", .value = json(R"({"a":[1,-2,0.5,"s",null,true],"b":{}})")}},
        {Step::AssertNoPlaceholders{.allow = {"{ $x }"}}},
        {Step::CloseWindow{.window = "w2"}},
        {Step::Screenshot{.name = "shot", .window = "main", .in_process = false}},
        {Step::Pause{.secs = 0.1}},
        {Step::DeepLink{.url = "qev://station/1"}},
        {Step::Navigate{.route = "library"}},
        {Step::NavBack{.native = true}},
        {Step::AssertRoute{.route = "browse"}},
        {Step::AssertPresented{.title = "About"}},
        {Step::Respond{.button = -1, .text = "t", .path = "/tmp/x", .dismiss = true}},
        {Step::A11yAudit{.id = "root"}},
        {Step::Focus{.id = "f", .focused = true}},
        {Step::AssertFocused{.id = "f", .focused = false}},
        {Step::ExpectExit{.within = 3}},
        {Step::SizeClass{.width = "medium", .height = "compact"}},
        {Step::Resize{.width = 800, .height = 600, .restore = true}},
    };
    // Holds the variant index of each operation seen. Being a set, it does not count a second
    // sample of the same operation twice.
    std::set<size_t> covered;
    for (const Step& sample : samples) {
        covered.insert(sample.operation.index());
        const std::string text = encode(sample);
        auto back = decode(text);
        // Ends the test if the encoder's own output is refused, and shows that text together with
        // the reader's failure.
        ASSERT_TRUE(back) << text << ": " << back.error().text();
        // Compares whole steps and not their texts, so a member that the encoder drops is noticed
        // even if encoding again would give the same text.
        EXPECT_EQ(*back, sample) << text;
    }
    // An operation added to the variant without a sample above makes this count fall short, so a
    // new one cannot go untested here.
    EXPECT_EQ(covered.size(), std::variant_size_v<Step::Operation>);
}

// These strings become part of failure messages that are compared exactly, so their spelling
// matters. optional_quoted quotes and wraps its text, while some_or_none wraps text that is
// already rendered and adds no quotes. A role shows its level where it has one, as in Heading(2),
// and otherwise its bare name.
TEST(StepWireForm, RenderingsInMessages) {
    using qev_script::AccessibilityRole;
    using Tag = AccessibilityRole::Tag;
    // The rendered text is owned by the case, because a view of a function's temporary result
    // would dangle once the table is built. The expected texts are literals, so a view is enough
    // for them.
    struct Case {
        std::string got;
        std::string_view expected;
    } cases[] = {
        {qev::debug_quoted("tb-play"), R"("tb-play")"},
        {qev::debug_quoted("a\"b"), R"("a\"b")"},
        {qev_script::optional_quoted("Play"), R"(Some("Play"))"},
        {qev_script::optional_quoted(std::nullopt), "None"},
        {qev_script::some_or_none("SizeClass { width: Medium, height: Compact }"),
         "Some(SizeClass { width: Medium, height: Compact })"},
        {qev_script::describe(AccessibilityRole{Tag::Heading, 2}), "Heading(2)"},
        {qev_script::describe(AccessibilityRole{}), "None"},
        {qev_script::describe(AccessibilityRole{Tag::TreeItem}), "TreeItem"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected);
}

}  // namespace
