// Automation start-up from the environment, in a process that never gets a
// main poster: the port forms, the token leaving the environment, the
// answer before the toolkit runs, and the server's refusals to start.
#include <gtest/gtest.h>

#include <cstdlib>

#include "lib/server.hpp"
#include "qev_script/recorder.hpp"
#include "qev_script/server.hpp"
#include "qev_script/start.hpp"
#include "qev_script_test/loopback_client.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using qev_test::ScopedEnv;

// A port that was free a moment ago.
uint16_t free_port() {
    // Port 0 asks the system to pick an unused port. The listener closes on return, so the number
    // comes back unbound. 0 comes back when the bind failed.
    auto listener = qev_script::server::bind_loopback(0);
    return listener ? listener->port() : 0;
}

// An empty optional means the text is refused. Leading zeros are allowed, so "007" gives 7, and
// one plus may come first. Spaces, a minus, a second sign, hex digits or a value past 65535 refuse
// the whole text.
TEST(AutomationStartup, PortTextIsAnOptionalPlusAndDecimalDigitsUpTo65535) {
    struct Case {
        const char* text;
        std::optional<uint16_t> port;
    } cases[] = {
        {"8765", 8765}, {"+8765", 8765},     {"0", 0},      {"65535", 65535},
        {"007", 7},     {"8765 ", {}},       {" 8765", {}}, {"-1", {}},
        {"65536", {}},  {"99999999999", {}}, {"0x10", {}},  {"", {}},
        {"+", {}},      {"-", {}},           {"++1", {}},   {"+-1", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(qev_script::parse_port(c.text), c.port) << c.text;
}

TEST(AutomationStartup, InvalidSettingsStartNothingAndPrintNothing) {
    ScopedEnv record("QEV_RECORD", "");
    // With this value set, log_actions is still false after the starts below.
    ScopedEnv log("QEV_LOG_ACTIONS", "true");
    qev_test::LogCapture logs;
    qev_test::StderrCapture err;
    // The port text is bad in each round, yet the token must still leave the environment.
    for (const char* port : {"8765 ", "-1", "65536", "0x10", ""}) {
        ScopedEnv p("QEVSCRIPT_PORT", port);
        ScopedEnv t("QEVSCRIPT_TOKEN", "tok");
        qev_script::start();
        EXPECT_EQ(std::getenv("QEVSCRIPT_TOKEN"), nullptr);
    }
    {
        // Here the port is fine and the token is unset, which stays silent, while an empty token
        // handed to serve() logs a warning.
        ScopedEnv p("QEVSCRIPT_PORT", "8765");
        ScopedEnv t("QEVSCRIPT_TOKEN", nullptr);
        qev_script::start();
    }
    EXPECT_EQ(err.take(), "");
    EXPECT_TRUE(logs.records().empty());
    EXPECT_FALSE(qev_script::record::recorder().recording);
    EXPECT_FALSE(qev_script::record::recorder().log_actions);
}

TEST(AutomationStartup, TheServerStartsWithoutItsTokenInTheEnvironmentAndAnswersStillStarting) {
    const uint16_t port = free_port();
    // 0 is how free_port() reports a failed bind.
    ASSERT_NE(port, 0);
    {
        ScopedEnv p("QEVSCRIPT_PORT", ("+" + std::to_string(port)).c_str());
        ScopedEnv t("QEVSCRIPT_TOKEN", "tok");
        qev_script::start();
        EXPECT_EQ(std::getenv("QEVSCRIPT_TOKEN"), nullptr)
            << "launched programs must not inherit it";
    }
    std::unique_ptr<script_test::LoopbackClient> client;
    ASSERT_TRUE(script_test::turn_until(
        [&] {
            // Each attempt makes a new client, since the server begins to listen in its own time
            // and an earlier connection may have been refused.
            client = std::make_unique<script_test::LoopbackClient>(port, [] {});
            return client->connected();
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); },
        std::chrono::seconds(10)));
    // A step with an own wait shorter than the one a step without it gets.
    const auto begun = Clock::now();
    // The step names a wait of 1 s. With no main poster in this process it cannot run, so the
    // retryable answer comes once that second has passed.
    ASSERT_TRUE(client->send(R"({"token":"tok","step":{"op":"wait_for","id":"x","timeout_secs":1}})"
                             "\n"));
    EXPECT_EQ(client->lines(1),
              std::vector<std::string>{"{\"ok\":false,\"error\":\"the app is still starting\","
                                       "\"retryable\":true,\"screenshot_unsupported\":false}\n"});
    EXPECT_GE(Clock::now() - begun, std::chrono::seconds(1)) << "retried for the step's own wait";
}

TEST(AutomationStartup, AnEmptyTokenKeepsTheServerOffWithOneWarning) {
    qev_test::LogCapture logs;
    // The port must be free beforehand, because binding it again at the end is the proof that
    // serve() did not take it.
    const uint16_t port = free_port();
    qev_script::serve(port, "");
    EXPECT_EQ(logs.messages("qev_script"),
              std::vector<std::string>{
                  "qev-script: QEVSCRIPT_TOKEN is empty — the automation server stays off"});
    EXPECT_TRUE(qev_script::server::bind_loopback(port).has_value()) << "nothing was bound";
}

TEST(AutomationStartup, ABusyPortIsWaitedForThePatienceThenGivenUp) {
    // The holder lives to the end of the test, so the port stays busy for as long as serve() tries
    // it.
    auto holder = qev_script::server::bind_loopback(0);
    ASSERT_TRUE(holder);
    const uint16_t port = holder->port();
    qev_test::LogCapture logs;
    // Shorter than the application's; the final message names it.
    constexpr std::chrono::milliseconds patience{1500};
    const auto begun = Clock::now();
    // serve() runs on this thread and returns once it gives up, so the time around the call is the
    // time it waited.
    qev_script::serve(port, "tok", patience);
    const auto took = Clock::now() - begun;
    EXPECT_GE(took, patience);
    EXPECT_LT(took, patience + std::chrono::seconds(10));
    const std::string p = std::to_string(port);
    const auto records = logs.records();
    // This stops the test when a record is missing, since both are indexed below.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].level, qev::log::Level::Warn);
    EXPECT_EQ(records[0].message, "qev-script: 127.0.0.1:" + p +
                                      " still busy (Address already in use) — waiting for it");
    EXPECT_EQ(records[1].level, qev::log::Level::Error);
    // The 1500 ms of patience appear as "1.5s" in the message.
    EXPECT_EQ(records[1].message,
              "qev-script: bind 127.0.0.1:" + p +
                  " failed after 1.5s: Address already in use — this app has NO qevscript engine; "
                  "anything driving this port is reaching a DIFFERENT process");
}

}  // namespace
