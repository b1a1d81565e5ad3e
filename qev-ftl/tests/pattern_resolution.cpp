// Formatting patterns: references, placeholders for failed parts, errors,
// isolation, functions, cycles and the expansion budget.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "format_helpers.hpp"

namespace {

using qev_ftl::Arguments;
using qev_ftl::FormatErrorKind;
using qev_ftl::Isolation;
using qev_ftl::number_value;
using qev_ftl::Value;
using qev_ftl_test::format;
using qev_ftl_test::make_bundle;

// Formats messages from small in-memory bundles and compares the text together with the reported
// errors, because a part that fails leaves a placeholder in the text instead of stopping the
// message. Functions and the value formatter are registered on the bundle before the format call
// that should use them. The tests go from single references to cycles, to expansion that must be
// cut short, and to ids defined twice.
TEST(PatternResolution, IsolationWrapsEveryPlaceable) {
    auto on = make_bundle("en", "qev-quit-app = Quit {$app}\nonly = {$app}\n", Isolation::on);
    auto out = format(on, "qev-quit-app", Arguments().set("app", std::string("Lirra")));
    EXPECT_EQ(out.text, "Quit \u2068Lirra\u2069");
    EXPECT_TRUE(out.errors.empty());
    EXPECT_EQ(format(on, "only", Arguments().set("app", number_value(3))).text, "\u20683\u2069");

    auto off = make_bundle("en", "qev-quit-app = Quit {$app}\n", Isolation::off);
    EXPECT_EQ(format(off, "qev-quit-app", Arguments().set("app", std::string("Lirra"))).text,
              "Quit Lirra");
}

TEST(PatternResolution, MissingVariableShowsPlaceholderAndOneError) {
    for (auto isolation : {Isolation::off, Isolation::on}) {
        auto bundle = make_bundle("en", "qev-quit-app = Quit {$app}\n", isolation);
        auto out = format(bundle, "qev-quit-app");
        // The placeholder takes the place of the value inside the isolation marks, so a failed
        // placeable is wrapped just like a resolved one.
        EXPECT_EQ(out.text, isolation == Isolation::on ? "Quit \u2068{$app}\u2069" : "Quit {$app}");
        ASSERT_EQ(out.errors.size(), 1u);
        EXPECT_EQ(out.errors[0].kind, FormatErrorKind::unknown_variable);
        EXPECT_EQ(out.errors[0].message, "Unknown variable: $app");
    }
}

TEST(PatternResolution, ReferencesAndTheirPlaceholders) {
    // The plain {-app} passes no case, so its selector has no value and the default [nominative]
    // is taken; the "term" case below expects no error for that.
    auto bundle = make_bundle("en", R"(
brand = Lirra
    .gender = feminine
-app = Qev { $case ->
   *[nominative] Lirra
    [genitive] Lirra's
}
    .kind = player
no-value =
    .attr = A
message = {brand}/{brand.gender}
term = {-app}/{-app(case: "genitive")}/{-app.kind ->
   *[player] ok
}
unknown-message = {nope}/{nope.attr}/{brand.nope}
unknown-term = {-nope}/{-nope(x: 1)}
unknown-function = {NOPE(1)}
valueless = {no-value}
literals = {"a\u00e9\\"}{1.50}{-2}
nested = {{$x}}
)");
    // Placeholders name the reference without its arguments: NOPE(1) shows as {NOPE()} and
    // -nope(x: 1) as {-nope}. A failure in an inner placeable passes through the outer one without
    // a second pair of braces, as "nested" shows. In "literals", 1.50 reads 1.5 because this
    // bundle has no formatter and the plain text drops the trailing zero.
    struct Case {
        const char* id;
        const char* text;
        std::vector<std::string> errors;
    } cases[] = {
        {"message", "Lirra/feminine", {}},
        {"term", "Qev Lirra/Qev Lirra's/ok", {}},
        {"unknown-message",
         "{nope}/{nope.attr}/{brand.nope}",
         {"Unknown message: nope", "Unknown message: nope", "Unknown attribute: brand.nope"}},
        {"unknown-term", "{-nope}/{-nope}", {"Unknown term: -nope", "Unknown term: -nope"}},
        {"unknown-function", "{NOPE()}", {"Unknown function: NOPE()"}},
        {"valueless", "{no-value}", {"No value: no-value"}},
        {"literals", "a\u00e9\\1.5-2", {}},
        {"nested", "{$x}", {"Unknown variable: $x"}},
    };
    for (const auto& c : cases) {
        auto out = format(bundle, c.id);
        EXPECT_EQ(out.text, c.text) << c.id;
        // Messages are compared in order and with repeats: {nope} and {nope.attr} each report
        // "Unknown message: nope", so that text is expected twice.
        std::vector<std::string> messages;
        for (const auto& e : out.errors) messages.push_back(e.message);
        EXPECT_EQ(messages, c.errors) << c.id;
    }
}

TEST(PatternResolution, TermsSeeOnlyTheirOwnArguments) {
    auto bundle = make_bundle("en", R"(
-greeting = Hello {$name}
message = {-greeting} / {-greeting(name: "term")}
)");
    // The caller's name does not reach the term, so the first reference keeps {$name} while the
    // second gets "term" from its own call. Unlike a variable missing in a message, one missing
    // inside a term adds no error.
    auto out = format(bundle, "message", Arguments().set("name", std::string("outer")));
    EXPECT_EQ(out.text, "Hello {$name} / Hello term");
    EXPECT_TRUE(out.errors.empty());
}

TEST(PatternResolution, FunctionsReceiveResolvedArguments) {
    auto bundle = make_bundle("en", R"(
call = {SHOW($n, "text", 2.5, style: "percent", digits: 3)}
fails = before {FAIL()} after
)");
    // SHOW captures these by reference, so they must be alive whenever a format call reaches that
    // function.
    std::vector<Value> seen_positional;
    qev_ftl::NamedValues seen_named;
    ASSERT_TRUE(bundle.add_function(
        "SHOW",
        [&](const std::vector<Value>& positional, const qev_ftl::NamedValues& named) -> Value {
            seen_positional = positional;
            seen_named = named;
            return std::string("shown");
        }));
    // A second registration under a taken name returns false and leaves the first function in
    // place, which is why the call below still gives "shown".
    EXPECT_FALSE(bundle.add_function("SHOW", [](const auto&, const auto&) -> Value { return {}; }));
    ASSERT_TRUE(bundle.add_function(
        "FAIL", [](const auto&, const auto&) -> Value { return qev_ftl::ErrorValue{}; }));

    auto out = format(bundle, "call", Arguments().set("n", number_value(4)));
    EXPECT_EQ(out.text, "shown");
    ASSERT_EQ(seen_positional.size(), 3u);
    EXPECT_EQ(seen_positional[0], number_value(4));
    EXPECT_EQ(seen_positional[1], Value(std::string("text")));
    // The literal 2.5 arrives with its one written fraction digit as minimum_fraction_digits, so
    // the expected value must carry the same option to compare equal.
    qev_ftl::Number two_and_a_half{2.5, {}};
    two_and_a_half.options.minimum_fraction_digits = 1;
    EXPECT_EQ(seen_positional[2], Value(two_and_a_half));
    ASSERT_EQ(seen_named.size(), 2u);
    EXPECT_EQ(seen_named[0].first, "style");
    EXPECT_EQ(seen_named[0].second, Value(std::string("percent")));
    EXPECT_EQ(seen_named[1].second, number_value(3));

    // An ErrorValue result puts the call's placeholder in the text and adds one error, and the
    // text on both sides survives.
    auto failed = format(bundle, "fails");
    EXPECT_EQ(failed.text, "before {FAIL()} after");
    ASSERT_EQ(failed.errors.size(), 1u);
    EXPECT_EQ(failed.errors[0].kind, FormatErrorKind::function_failed);
}

// Carries no data; its plain text is what shows when no formatter is set or the formatter returns
// nothing.
struct Stamp : qev_ftl::CustomValue {
    std::string plain_text() const override { return "plain stamp"; }
};

TEST(PatternResolution, FormatterRendersNumbersAndCustomValues) {
    auto bundle = make_bundle("en", "m = {$n} {$c} {$t}\n");
    Arguments args;
    args.set("n", number_value(0.5))
        .set("c", std::make_shared<const Stamp>())
        .set("t", std::string("t"));
    EXPECT_EQ(format(bundle, "m", args).text, "0.5 plain stamp t");

    // The formatter replaces the text only where it returns one; nullopt falls back to the value's
    // own plain text.
    bundle.set_formatter([](const Value& v) -> std::optional<std::string> {
        if (std::holds_alternative<qev_ftl::Number>(v)) return "number";
        return std::nullopt;  // custom values keep their plain text
    });
    EXPECT_EQ(format(bundle, "m", args).text, "number plain stamp t");
}

TEST(PatternResolution, CyclicReferencesEndInPlaceholder) {
    auto bundle = make_bundle("en", R"(
self = Me {self}
a = A {b}
b = B {a}
-t = T {-t}
uses-term = {-t}
attr = X
    .loop = {attr.loop}
)",
                              Isolation::on);
    // The placeholder stands where a reference would enter a pattern that is still being
    // formatted. For "a", a opens b and b refers back to a, so {a} sits inside the marks of b's
    // placeable, and only one error is reported for the whole chain.
    struct Case {
        const char* id;
        const char* text;
        const char* error;
    } cases[] = {
        {"self", "Me \u2068{self}\u2069", "Cyclic reference: self"},
        {"a", "A \u2068B \u2068{a}\u2069\u2069", "Cyclic reference: a"},
        {"uses-term", "\u2068T \u2068{-t}\u2069\u2069", "Cyclic reference: -t"},
    };
    for (const auto& c : cases) {
        auto out = format(bundle, c.id);
        EXPECT_EQ(out.text, c.text) << c.id;
        ASSERT_EQ(out.errors.size(), 1u) << c.id;
        EXPECT_EQ(out.errors[0].kind, FormatErrorKind::cyclic_reference);
        EXPECT_EQ(out.errors[0].message, c.error);
    }
    std::vector<qev_ftl::FormatError> errors;
    // The format helper reads only message values, so the attribute's pattern is passed directly.
    // The pattern handed in already counts as open: its first {attr.loop} is the cycle, with no
    // extra level expanded.
    const auto& loop = bundle.find_message("attr")->attributes.at(0).value;
    EXPECT_EQ(bundle.format_pattern(loop, {}, errors), "\u2068{attr.loop}\u2069");
    ASSERT_EQ(errors.size(), 1u);
}

TEST(PatternResolution, ExponentialExpansionStopsAtTheBudget) {
    // Each level doubles: 2^30 placeables unless the budget stops it.
    std::string source = "l0 = x\n";
    for (int i = 1; i <= 30; ++i) {
        // Doubled braces are fmt's escape for a literal brace, so i = 1 yields "l1 = {l0}{l0}".
        source += fmt::format("l{} = {{l{}}}{{l{}}}\n", i, i - 1, i - 1);
    }
    auto bundle = make_bundle("en", source);
    auto out = format(bundle, "l30");
    // Each x comes from a {l0} placeable of its own, so the text cannot outgrow the number of
    // placeables. The budget is reported once, not once for each reference left unexpanded.
    EXPECT_LE(out.text.size(), qev_ftl::max_placeables);
    EXPECT_FALSE(out.text.empty());
    ASSERT_EQ(out.errors.size(), 1u);
    EXPECT_EQ(out.errors[0].kind, FormatErrorKind::too_many_placeables);

    // 2 + 4 + 8 + 16 + 32 = 62, and the last 32 give the letters. This passes after the exhausted
    // run above because the count starts afresh with each format call.
    auto small = format(bundle, "l5");  // 62 placeables: within the budget
    EXPECT_EQ(small.text, std::string(32, 'x'));
    EXPECT_TRUE(small.errors.empty());
}

TEST(PatternResolution, FirstDefinitionWins) {
    // Built by hand because make_bundle takes a single source and expects add_resource to report
    // nothing, while here the second resource must report errors.
    qev_ftl::Bundle bundle("en");
    bundle.set_isolation(Isolation::off);
    auto first =
        std::make_shared<qev_ftl::Resource>(qev_ftl::parse_resource("m = first\n-t = one\n"));
    auto second = std::make_shared<qev_ftl::Resource>(
        qev_ftl::parse_resource("m = second\n-t = two\nnew = {-t}\n"));
    EXPECT_TRUE(bundle.add_resource(first).empty());
    auto errors = bundle.add_resource(second);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0].id, "m");
    EXPECT_EQ(errors[0].message, "Attempt to override an existing message: m");
    EXPECT_EQ(errors[1].id, "-t");
    EXPECT_EQ(format(bundle, "m").text, "first");
    // The rest of the second resource is still added, and its {-t} resolves to the term already in
    // the bundle, not to the one beside it in the source.
    EXPECT_EQ(format(bundle, "new").text, "one");
}

}  // namespace
