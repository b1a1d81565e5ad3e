#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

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

}  // namespace
