/*
 * Failures thrown inside a body are turned into a report and a plain return value, by guard as a
 * bool and by contain as a fallback answer. The tests pass bodies that throw different types and
 * record what the reporter receives. For contain they also record the order of report and reset in
 * a shared event list, which has to be cleared before each case.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "qev/panic.hpp"

namespace {

std::string guarded_text(void (*body)()) {
    std::string seen = "<none>";
    bool ok = qev::guard(body, [&](std::string_view t) { seen = t; });
    EXPECT_FALSE(ok);
    return seen;
}

TEST(FailureGuard, ReportsTheTextOfEveryKindOfThrow) {
    EXPECT_EQ(guarded_text([] { throw qev::Panic("qev: broken rule"); }), "qev: broken rule");
    EXPECT_EQ(guarded_text([] { throw std::runtime_error("io failed"); }), "io failed");
    // An exception with empty text and a thrown value without text both end in the same fallback
    // words.
    EXPECT_EQ(guarded_text([] { throw std::runtime_error(""); }), "unknown panic");
    EXPECT_EQ(guarded_text([] { throw 42; }), "unknown panic");
    EXPECT_EQ(guarded_text([] { throw std::string("text"); }), "text");
}

TEST(FailureGuard, NormalCompletionReportsNothing) {
    int calls = 0;
    EXPECT_TRUE(qev::guard([] {}, [&](std::string_view) { ++calls; }));
    EXPECT_EQ(calls, 0);
}

TEST(FailureGuard, AThrowingReporterDoesNotEscape) {
    EXPECT_FALSE(qev::guard([] { throw 1; }, [](std::string_view) { throw 2; }));
}

// The reset hook is a plain function and cannot capture, so it and the reporter share this list at
// namespace scope.
std::vector<std::string> events;
void record_reset() {
    events.push_back("reset");
}

TEST(FailureGuard, ASiteGivesItsOwnNoTextCauseResetsAfterTheReportAndAnswersItsFallback) {
    const qev::ContainmentSite site{"<non-string panic>", &record_reset};
    auto report = [](std::string_view cause) { events.push_back(std::string(cause)); };
    struct Case {
        std::function<int()> body;
        int answer;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {[] { return 3; }, 3, {}},
        {[]() -> int { throw 42; }, 7, {"<non-string panic>", "reset"}},
        {[]() -> int { throw std::runtime_error(""); }, 7, {"<non-string panic>", "reset"}},
        {[]() -> int { qev::panic("qev: broken rule"); }, 7, {"qev: broken rule", "reset"}},
    };
    for (const Case& c : cases) {
        events.clear();
        // A body that returns 3 answers 3 and leaves no events. One that throws 42 reports the
        // site's own text, then resets, then answers 7.
        EXPECT_EQ(qev::contain(site, 7, c.body, report), c.answer);
        EXPECT_EQ(events, c.events);
    }
    // A failing reporter does not skip the reset.
    events.clear();
    // The reporter's own exception is swallowed too: the answer is still 7 and reset is the only
    // event.
    EXPECT_EQ(qev::contain(
                  site, 7, []() -> int { throw 1; }, [](std::string_view) { throw 2; }),
              7);
    EXPECT_EQ(events, std::vector<std::string>{"reset"});
}

}  // namespace
