// YAML text that reads back as the values written: strings that look like
// other types stay strings, the layout is the recording's, and libyaml's own
// parser is the judge.
#include <gtest/gtest.h>
#include <yaml.h>

#include <string>
#include <vector>

#include "qev/json.hpp"
#include "qev_yaml/writer.hpp"

namespace {

using qev::json::Array;
using qev::json::Object;
using qev::json::Value;

// One scalar as parsed. Whether it was plain matters as much as its text: a plain 12 reads as a
// number, a quoted one as a string.
struct Scalar {
    std::string text;
    bool plain;
};

// The scalars of a YAML text, in order, as libyaml's parser reads them.
std::vector<Scalar> scalars_of(const std::string& text) {
    yaml_parser_t parser;
    EXPECT_TRUE(yaml_parser_initialize(&parser));
    // The parser reads from the caller's string without copying it, so the text has to outlive the
    // parser, as it does here.
    yaml_parser_set_input_string(&parser, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
    std::vector<Scalar> out;
    for (;;) {
        yaml_event_t event;
        if (!yaml_parser_parse(&parser, &event)) {
            ADD_FAILURE() << "the parser refused: " << (parser.problem ? parser.problem : "?");
            break;
        }
        // Noted before the event is deleted, because deleting it also clears its type.
        const bool end = event.type == YAML_STREAM_END_EVENT;
        if (event.type == YAML_SCALAR_EVENT) {
            out.push_back({std::string(reinterpret_cast<const char*>(event.data.scalar.value),
                                       event.data.scalar.length),
                           event.data.scalar.style == YAML_PLAIN_SCALAR_STYLE});
        }
        yaml_event_delete(&event);
        if (end) break;
    }
    yaml_parser_delete(&parser);
    return out;
}

// Wraps the fields in an object with one key, so step("tap", fields) is written as a "tap:" item
// of the flow.
Value step(const char* op, Object fields) {
    Object item;
    item.append(op, std::move(fields));
    return item;
}

TEST(YamlWriter, StringsThatLookTypedReadBackAsStrings) {
    Object tap;
    tap.append("id", "null");
    tap.append("text", "true");
    Object input;
    input.append("id", "12");
    input.append("text", "a: b");
    input.append("label", "plain");
    Object flow;
    flow.append("flow", Array{step("tap", tap), step("input", input)});
    auto text = qev_yaml::write(flow);
    ASSERT_TRUE(text) << text.error();

    // Keys and values alternate as they stand in the text. The strings "null", "true" and "12" are
    // quoted for looking typed, and "a: b" because of its colon and blank.
    struct Expected {
        const char* text;
        bool plain;
    } expected[] = {
        {"flow", true},  {"tap", true},   {"id", true},    {"null", false}, {"text", true},
        {"true", false}, {"input", true}, {"id", true},    {"12", false},   {"text", true},
        {"a: b", false}, {"label", true}, {"plain", true},
    };
    auto got = scalars_of(*text);
    // Stops the test on a different count, so the loop below cannot index past the expected list.
    ASSERT_EQ(got.size(), std::size(expected)) << *text;
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, expected[i].text) << *text;
        EXPECT_EQ(got[i].plain, expected[i].plain) << got[i].text;
    }
    // Each of these is written both as key and as value, since both must stay strings. "0x1F" and
    // "12:30" are caught by their leading digit, "-1" and "+2" by the digit after the sign, and
    // ".5" by the one after the point.
    for (const char* typed :
         {"~", "", "Yes", "off", "-1", "+2", "1e3", ".5", "-.inf", ".NaN", "0x1F", "12:30"}) {
        Object o;
        o.append(typed, typed);
        auto s = scalars_of(*qev_yaml::write(o));
        ASSERT_EQ(s.size(), 2u) << typed;
        EXPECT_EQ(s[0].text, typed);
        EXPECT_FALSE(s[0].plain) << typed;
        EXPECT_EQ(s[1].text, typed);
        EXPECT_FALSE(s[1].plain) << typed;
    }
}

TEST(YamlWriter, RecordingLayout) {
    Object tap;
    tap.append("id", "tb-play");
    tap.append("modifiers", Array{});
    tap.append("repeat", 1);
    Object input;
    input.append("id", "search-field");
    // Long enough to be folded at the usual width of 80 columns, so it shows that the limit is
    // off.
    input.append("text",
                 "jazz and a rather long text that no line width limit may fold in two, "
                 "however long it gets");
    Object set_value;
    set_value.append("value", 0.5);
    // A whole float keeps its point, as 2.0, so that it does not read back as an integer.
    set_value.append("whole", 2.0);
    // The key looks like a boolean and gets quotes, while the real boolean beside it stays plain.
    set_value.append("yes", true);
    Object flow;
    flow.append("flow", Array{step("tap", tap), step("input", input), step("set_value", set_value),
                              step("wait_idle", Object{})});
    EXPECT_EQ(*qev_yaml::write(flow),
              "flow:\n"
              "- tap:\n"
              "    id: tb-play\n"
              "    modifiers: []\n"
              "    repeat: 1\n"
              "- input:\n"
              "    id: search-field\n"
              "    text: jazz and a rather long text that no line width limit may fold in two, "
              "however long it gets\n"
              "- set_value:\n"
              "    value: 0.5\n"
              "    whole: 2.0\n"
              "    \"yes\": true\n"
              "- wait_idle: {}\n");

    Object empty;
    // At the top level too, an empty list stays on the key's line.
    empty.append("flow", Array{});
    EXPECT_EQ(*qev_yaml::write(empty), "flow: []\n");
}

TEST(YamlWriter, MultiLineTextReadsBack) {
    Object o;
    o.append("text", "first line\nsecond \"quoted\" line\n");
    auto s = scalars_of(*qev_yaml::write(o));
    ASSERT_EQ(s.size(), 2u);
    // The first scalar is the key; the value comes back with its inner quotes, its line break and
    // the line feed at its end.
    EXPECT_EQ(s[1].text, "first line\nsecond \"quoted\" line\n");
}

}  // namespace
