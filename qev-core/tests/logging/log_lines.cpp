/*
 * Checks the logger from its environment setting down to the bytes it writes. Each test sets
 * QEV_LOG through init_with, puts the colour variables in a known state where they matter,
 * captures standard error and compares the captured text with the expected lines. The level is
 * process-wide state that outlasts a test, so tests that change it finish with init_with(nullptr).
 * One test calls format_line directly and needs neither the environment nor a capture.
 */
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "qev_core/logging.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using qev::log::Level;
using qev::log::LevelFilter;
using qev_test::ScopedEnv;
using qev_test::StderrCapture;

// The variable only has to be set while init runs: the callers read the resulting level after env
// has gone out of scope. A null value stands for an unset variable.
void init_with(const char* value) {
    ScopedEnv env("QEV_LOG", value);
    qev_core::logging::init();
}

// Level names match in any letter case, but the text is not trimmed, so " debug" falls back to
// Info just as an unknown word, an empty value or invalid UTF-8 does.
TEST(LoggerSetUp, FilterTable) {
    struct Case {
        const char* value;
        LevelFilter filter;
    } cases[] = {
        {nullptr, LevelFilter::Info},   {"", LevelFilter::Info},
        {"verbose", LevelFilter::Info}, {" debug", LevelFilter::Info},
        {"DeBuG", LevelFilter::Debug},  {"off", LevelFilter::Off},
        {"warn", LevelFilter::Warn},    {"TRACE", LevelFilter::Trace},
        {"error", LevelFilter::Error},  {"\xff\xfe", LevelFilter::Info},
    };
    for (const auto& c : cases) {
        init_with(c.value);
        EXPECT_EQ(qev::log::max_level(), c.filter) << (c.value ? c.value : "<unset>");
    }
    // Puts the level back to the default Info, since it would otherwise carry over into later
    // tests.
    init_with(nullptr);
}

TEST(LoggerSetUp, OffWritesNothingAndWarnDropsInfo) {
    init_with("off");
    {
        StderrCapture cap;
        QEV_ERROR("qev_core", "an error");
        EXPECT_EQ(cap.take(), "");
    }
    init_with("warn");
    {
        // Fixes both colour variables so that the exact comparison below does not depend on the
        // environment the tests are started from.
        ScopedEnv nc("NO_COLOR", "1");
        ScopedEnv force("CLICOLOR_FORCE", nullptr);
        StderrCapture cap;
        QEV_INFO("qev_core", "dropped");
        QEV_WARN("qev_core", "kept");
        EXPECT_EQ(cap.take(), "WARN  qev_core: kept\n");
    }
    init_with(nullptr);
}

TEST(LoggerSetUp, SecondInitChangesLevelButKeepsLogger) {
    init_with("info");
    qev::log::Logger* first = qev::log::logger();
    ASSERT_NE(first, nullptr);
    init_with("error");
    // A later init moves the level only; the pointer taken after the first init still names the
    // installed logger.
    EXPECT_EQ(qev::log::logger(), first);
    EXPECT_EQ(qev::log::max_level(), LevelFilter::Error);
    init_with(nullptr);
}

TEST(LogLine, ExactShapeWithoutColour) {
    init_with(nullptr);
    ScopedEnv nc("NO_COLOR", "1");
    ScopedEnv force("CLICOLOR_FORCE", nullptr);
    StderrCapture cap;
    // The level field is padded to five characters and followed by one space, which gives two
    // spaces after WARN and INFO but one after ERROR.
    QEV_WARN("qev_core", "qev autodrive: id {} not found", "tb-play");
    QEV_INFO("qevapp::sync", "two\nlines");
    QEV_ERROR("qev_reactive", "e");
    std::string out = cap.take();
    EXPECT_EQ(out,
              "WARN  qev_core: qev autodrive: id tb-play not found\n"
              "INFO  qevapp::sync: two\nlines\n"
              "ERROR qev_reactive: e\n");
    EXPECT_EQ(out.find('\x1b'), std::string::npos);
}

// The padding blank of "WARN " lies inside the coloured part, and the reset comes before the
// separating space, so target and message stay plain.
TEST(LogLine, ColourWrapsOnlyTheLevelField) {
    init_with(nullptr);
    ScopedEnv nc("NO_COLOR", nullptr);
    ScopedEnv force("CLICOLOR_FORCE", "1");
    StderrCapture cap;
    QEV_WARN("qev_core", "qev autodrive: id {} not found", "tb-play");
    EXPECT_EQ(cap.take(), "\x1b[33mWARN \x1b[0m qev_core: qev autodrive: id tb-play not found\n");
}

TEST(LogLine, PipedOutputTakesNoColour) {
    init_with(nullptr);
    ScopedEnv nc("NO_COLOR", nullptr);
    ScopedEnv force("CLICOLOR_FORCE", nullptr);
    StderrCapture cap;  // standard error is now a file, not a terminal
    QEV_WARN("qev_core", "x");
    EXPECT_EQ(cap.take(), "WARN  qev_core: x\n");
}

TEST(LogLine, OutsideControlCharactersAreEscaped) {
    using qev_core::logging::format_line;
    // Escape, bell and delete come out as visible text such as \x1b, while the tab and newline in
    // the next case pass through unchanged.
    EXPECT_EQ(format_line(Level::Info, "qevapp::player", "title \x1b[2J\x07 end\x7f", false),
              "INFO  qevapp::player: title \\x1b[2J\\x07 end\\x7f\n");
    EXPECT_EQ(format_line(Level::Info, "t", "tab\tand\nline", false), "INFO  t: tab\tand\nline\n");
}

TEST(LogLine, EightThreadsNeverInterleave) {
    init_with(nullptr);
    ScopedEnv nc("NO_COLOR", "1");
    StderrCapture cap;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 1000; ++i) {
                QEV_INFO("qev_test", "thread {} line {} padding-padding-padding-padding", t, i);
            }
        });
    }
    // All writers must have finished before the capture is taken, or lines would be missing from
    // the count.
    for (auto& th : threads) th.join();
    std::istringstream in(cap.take());
    std::string line;
    std::set<std::string> seen;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        int t = -1, i = -1;
        ASSERT_EQ(std::sscanf(line.c_str(),
                              "INFO  qev_test: thread %d line %d padding-padding-padding-padding",
                              &t, &i),
                  2)
            << line;
        // sscanf returns 2 as soon as both numbers are read, even if the text after them is cut
        // short or mixed up, so the end of the line needs its own check.
        ASSERT_TRUE(line.ends_with("padding-padding-padding-padding")) << line;
        seen.insert(line);
    }
    EXPECT_EQ(count, 8000);
    // Each pair of thread and line number is logged once, so 8 times 1000 distinct lines means
    // that none was lost, doubled or merged.
    EXPECT_EQ(seen.size(), 8000u);
}

}  // namespace
