// The automation protocol over a real loopback connection: exact reply
// lines, the request forms, token checks, line ends, pipelined requests,
// one session at a time, peers without the token, and the cap on a request
// line.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "lib/server.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_script/server.hpp"
#include "qev_script_test/loopback_client.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/test_queue.hpp"

namespace {

using qev_script::Reply;
using qev_script::reply_line;
using qev_script::Request;
using script_test::LoopbackClient;

constexpr const char* kToken = "s3cret";
// Replies are compared byte for byte, line end included. Members without a value, here the error
// and the image, are left out rather than sent as null.
constexpr const char* kIdleReply =
    "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":false}\n";

// The reason is pasted in without JSON escaping, so it must hold no quote, backslash or control
// character; backticks pass unchanged.
std::string bad_request(std::string_view reason) {
    return "{\"ok\":false,\"error\":\"bad request: " + std::string(reason) +
           "\",\"retryable\":false,\"screenshot_unsupported\":false}\n";
}

// The idle limit of the test server, shortened from the application's.
constexpr std::chrono::milliseconds kIdleLimit{1500};

// The token is pasted in unescaped too. The line end is part of the result, so joining two results
// gives two pipelined requests.
std::string idle_request(std::string_view token = kToken) {
    return std::string(R"({"token":")") + std::string(token) + R"(","step":{"op":"wait_idle"}})" +
           "\n";
}

// One server for the whole binary, on a port the system chose; its thread
// serves until the process ends.
uint16_t server_port() {
    // The initializer runs once, on the first call. A failed bind is remembered as port 0, so
    // SetUp then fails for each later test instead of trying again.
    static const uint16_t port = [] {
        auto listener = qev_script::server::bind_loopback(0);
        if (!listener) return uint16_t{0};
        // Read before the listener moves into the thread; afterwards this function no longer owns
        // one to ask.
        const uint16_t bound = listener->port();
        // The thread owns the listener, because the local one ends with this initializer. The
        // token and the limit are constants of namespace scope, so the detached thread can use
        // them without capturing them.
        std::thread([l = std::move(*listener)] {
            qev_script::server::serve_connections(l, kToken, kIdleLimit);
        }).detach();
        return bound;
    }();
    return port;
}

// The server runs on its own thread, while queued toolkit work runs on the test's thread through
// this queue. A client built with the queue can therefore wait for a reply without blocking the
// work behind it.
class WireProtocol : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_test::FakeToolkit::install_tree();
        // A fatal failure here skips the test body, but TearDown still runs and uninstalls the
        // tree.
        ASSERT_NE(server_port(), 0);
    }
    void TearDown() override { qev_core::tree::install_tree(nullptr); }

    qev_test::TestQueue queue;
};

// The error stands before "retryable" and the image after it. The byte 0xff cannot occur in UTF-8,
// so the last case has no JSON form and shrinks to the bare failure line.
TEST(ReplyLine, MembersInTheirFixedOrderAndTheFallbackForTextsWithoutJson) {
    struct Case {
        Reply reply;
        std::string line;
    } cases[] = {
        {Reply::success(), kIdleReply},
        {Reply::fail("no element \"x\"\n", true),
         "{\"ok\":false,\"error\":\"no element \\\"x\\\"\\n\",\"retryable\":true,"
         "\"screenshot_unsupported\":false}\n"},
        {Reply{.ok = true, .png_base64 = "iVBO", .screenshot_unsupported = false},
         "{\"ok\":true,\"retryable\":false,\"png_base64\":\"iVBO\",\"screenshot_unsupported\":"
         "false}\n"},
        {Reply{.ok = true, .screenshot_unsupported = true},
         "{\"ok\":true,\"retryable\":false,\"screenshot_unsupported\":true}\n"},
        {Reply::fail("bad \xff byte", false), "{\"ok\":false}\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(reply_line(c.reply), c.line);
}

// Columns count from 1 and name the next unread character: {"token":"t"} has 13 characters, so the
// missing step is reported at column 14. In the case with trailing text, column 41 is the x
// itself.
TEST(RequestForm, BothFormsDecodeAndFailuresCarryTheReadersPosition) {
    struct Case {
        std::string line;
        std::string outcome;  // the token, or the error text
    } cases[] = {
        {R"({"token":"t","step":{"op":"wait_idle"}})", "t"},
        {R"({"step": {"op": "wait_idle"}, "token": "t"})", "t"},
        {R"({"extra":[1,{"a":2}],"token":"t","step":["wait_idle"]})", "t"},
        {R"(["t", {"op": "wait_idle"}])", "t"},
        {R"({"token":"","step":{"op":"wait_idle"}})", ""},
        {R"({"step":{"op":"wait_idle"}})", "missing field `token` at line 1 column 28"},
        {R"({"token":"t"})", "missing field `step` at line 1 column 14"},
        {R"({"token":"t","token":"u","step":{"op":"wait_idle"}})",
         "duplicate field `token` at line 1 column 22"},
        {R"({"token":3,"step":{"op":"wait_idle"}})",
         "invalid type: integer `3`, expected a string at line 1 column 11"},
        {R"(["t"])",
         "invalid length 1, expected struct Request with 2 elements at line 1 column 6"},
        {R"(["t",{"op":"wait_idle"},1,2])",
         "invalid length 4, expected struct Request with 2 elements at line 1 column 29"},
        {R"("t")", "invalid type: string \"t\", expected struct Request at line 1 column 4"},
        {R"({"token":"t","step":{"op":"wait_idle"}} x)",
         "unexpected text after the value at line 1 column 41"},
    };
    for (const Case& c : cases) {
        auto request = Request::deserialize(c.line);
        // Decoding does not judge the token: an empty one decodes and gives an empty outcome,
        // while a missing one gives an error text.
        const std::string got = request ? request->token : request.error().text();
        EXPECT_EQ(got, c.outcome) << c.line;
    }
}

TEST(TokenCheck, EqualOnlyForTheSameLengthAndBytes) {
    using qev_script::server::tokens_equal;
    EXPECT_TRUE(tokens_equal("abc", "abc"));
    EXPECT_TRUE(tokens_equal("", ""));
    EXPECT_FALSE(tokens_equal("abd", "abc"));
    EXPECT_FALSE(tokens_equal("ab", "abc"));
    EXPECT_FALSE(tokens_equal("abcd", "abc"));
    EXPECT_FALSE(tokens_equal("", "abc"));
    // The explicit length keeps the NUL and the "c" in the view; built from the bare literal it
    // would end after "a" and test only a length difference.
    EXPECT_FALSE(tokens_equal(std::string_view("a\0c", 3), "abc"));
}

// All three forms go over one connection, each reply read before the next request: a compact
// object, an object with its members swapped and a CRLF end, and an array with blanks around it.
TEST_F(WireProtocol, EveryAcceptedFormGetsTheExactReplyLine) {
    LoopbackClient client(server_port(), queue);
    ASSERT_TRUE(client.connected());
    const std::string token = kToken;
    ASSERT_TRUE(client.send(R"({"token":")" + token +
                            R"(","step":{"op":"wait_idle"}})"
                            "\n"));
    EXPECT_EQ(client.lines(1), std::vector<std::string>{kIdleReply});
    ASSERT_TRUE(client.send(R"({"step": {"op": "wait_idle"}, "token": ")" + token + "\"}\r\n"));
    EXPECT_EQ(client.lines(1), std::vector<std::string>{kIdleReply});
    ASSERT_TRUE(client.send("  [\"" + token + "\", [\"wait_idle\"]]  \n"));
    EXPECT_EQ(client.lines(1), std::vector<std::string>{kIdleReply});
}

TEST_F(WireProtocol, TwoRequestsInOnePacketAreAnsweredInOrder) {
    LoopbackClient client(server_port(), queue);
    ASSERT_TRUE(client.connected());
    const std::string idle =
        std::string(R"({"token":")") + kToken + R"(","step":{"op":"wait_idle"}})";
    // A menu step without selectors fails at once, without retries.
    const std::string other = std::string(R"({"token":")") + kToken + R"(","step":{"op":"menu"}})";
    // A single send carries both lines, so the server must keep what follows the first line end
    // for the next request. The different line ends show that each line is ended on its own.
    ASSERT_TRUE(client.send(idle + "\n" + other + "\r\n"));
    const std::vector<std::string> replies = client.lines(2);
    // Stops the test before the indexing below when a reply is missing.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], kIdleReply);
    EXPECT_TRUE(replies[1].starts_with("{\"ok\":false,\"error\":")) << replies[1];
}

// One client sends every request here, so each reply also shows that the bad request before it
// left the connection open. The line of three blanks is reported at column 1, not 4: leading
// blanks do not count towards the position.
TEST_F(WireProtocol, BadRequestsAreAnsweredAndTheConnectionStays) {
    LoopbackClient client(server_port(), queue);
    ASSERT_TRUE(client.connected());
    struct Case {
        std::string line;
        std::string reply;
    } cases[] = {
        {R"({"step":{"op":"wait_idle"}})",
         bad_request("missing field `token` at line 1 column 28")},
        {"   ", bad_request("unexpected end of text at line 1 column 1")},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(client.send(c.line + "\n"));
        EXPECT_EQ(client.lines(1), std::vector<std::string>{c.reply}) << c.line;
    }
    // An unknown op is a bad request whatever the token.
    ASSERT_TRUE(client.send(R"({"token":"nope","step":{"op":"fly"}})"
                            "\n"));
    const std::vector<std::string> reply = client.lines(1);
    ASSERT_EQ(reply.size(), 1u);
    // Only the start is compared, since the list of known operations follows and grows with them.
    EXPECT_TRUE(reply[0].starts_with(
        "{\"ok\":false,\"error\":\"bad request: unknown variant `fly`, expected one of `wait_for`"))
        << reply[0];
    // The accepted request at the end shows that neither the bad requests nor the unknown
    // operation with a wrong token used up the session.
    ASSERT_TRUE(client.send(idle_request()));
    EXPECT_EQ(client.lines(1), std::vector<std::string>{kIdleReply});
}

TEST_F(WireProtocol, AWrongTokenIsAnsweredAndEndsTheConnection) {
    const std::string bad_token =
        "{\"ok\":false,\"error\":\"bad "
        "token\",\"retryable\":false,\"screenshot_unsupported\":false}\n";
    // A different token, the right one with a character added, and an empty one: a comparison of
    // prefixes alone would let one of the last two through.
    for (const std::string& token :
         {std::string("nope"), std::string(kToken) + "x", std::string()}) {
        LoopbackClient client(server_port(), queue);
        ASSERT_TRUE(client.connected());
        // The request after the wrong one is never read.
        ASSERT_TRUE(client.send(idle_request(token) + idle_request()));
        // Two lines are asked for and one is expected, so a reply to the valid second request
        // would fail the test.
        EXPECT_EQ(client.lines(2), std::vector<std::string>{bad_token}) << token;
        EXPECT_TRUE(client.closed_by_server()) << token;
    }
    LoopbackClient after(server_port(), queue);
    ASSERT_TRUE(after.send(idle_request()));
    EXPECT_EQ(after.lines(1), std::vector<std::string>{kIdleReply});
}

TEST_F(WireProtocol, APeerWithoutAnAcceptedRequestEndsAtTheIdleLimitAndHoldsNoDriver) {
    // What the holder sends: nothing, half a request, or a bad request each
    // time the waiting driver turns. Only a holder that has run a request
    // keeps the server, and only until it has idled for the limit.
    struct Case {
        const char* name;
        std::string first;
        std::string each_turn;
        bool driver_waits;
    } cases[] = {
        {"nothing", "", "", false},
        {"half a line", R"({"token":")" + std::string(kToken) + R"(","step":{"op")", "", false},
        {"bad requests", "", "{}\n", false},
        {"an accepted request, then nothing", idle_request(), "", true},
    };
    for (const Case& c : cases) {
        // Taken before the holder connects: the server counts the holder's
        // idle time from its connection, so no earlier moment can be seen.
        const auto began = std::chrono::steady_clock::now();
        // This callback does nothing, so the holder never runs the queue. The driver's callback
        // below runs it for both connections, including the holder's own accepted request.
        LoopbackClient holder(server_port(), [] {});
        ASSERT_TRUE(holder.connected()) << c.name;
        if (!c.first.empty()) {
            ASSERT_TRUE(holder.send(c.first)) << c.name;
        }
        LoopbackClient driver(server_port(), [&] {
            queue.run_ready();
            // The result is ignored, because the server may already have cut the holder while the
            // driver still waits.
            if (!c.each_turn.empty()) holder.send(c.each_turn);
        });
        ASSERT_TRUE(driver.send(idle_request())) << c.name;
        EXPECT_EQ(driver.lines(1), std::vector<std::string>{kIdleReply}) << c.name;
        const auto answered = std::chrono::steady_clock::now() - began;
        if (c.driver_waits) {
            // The holder has run a request and keeps the server for its full 1500 ms, so the
            // driver's answer cannot come sooner.
            EXPECT_GE(answered, kIdleLimit) << c.name;
        } else {
            EXPECT_LT(answered, kIdleLimit) << c.name;
        }
        EXPECT_TRUE(holder.closed_by_server()) << c.name;
        // The holder must not be cut early either, even when the driver was answered long before.
        EXPECT_GE(std::chrono::steady_clock::now() - began, kIdleLimit) << c.name;
    }
}

TEST_F(WireProtocol, NoCrowdOfPeersWithoutTheTokenDelaysADriver) {
    // Idle peers beyond any bound on what the server holds, then one that
    // streams bad requests without pause while it reads the replies.
    std::vector<std::unique_ptr<LoopbackClient>> idle;
    for (int i = 0; i < 40; ++i) {
        // The vector keeps all 40 connections open until the test ends; a client that went out of
        // scope would no longer crowd the server.
        idle.push_back(std::make_unique<LoopbackClient>(server_port(), [] {}));
        ASSERT_TRUE(idle.back()->connected());
    }
    std::atomic<bool> stop{false};
    std::atomic<bool> cut{false};
    // The flooder waits for its own replies on a second thread. Its empty callback leaves the
    // queue to the test's thread.
    std::thread flooder([&] {
        LoopbackClient peer(server_port(), [] {});
        const std::string lines = [] {
            std::string out;
            // Even turns lack the step and odd ones are empty lines. Both are bad requests with a
            // reply of their own, so 64 lines must bring 64 replies.
            for (int i = 0; i < 64; ++i) out += i % 2 == 0 ? "{\"token\":\"x\"}\n" : "\n";
            return out;
        }();
        while (!stop.load()) {
            // A failed send or a short count means the server has cut the peer, which ends the
            // flood before the stop flag does.
            if (!peer.send(lines) || peer.lines(64, std::chrono::seconds(5)).size() < 64) break;
        }
        // When the flag ended the loop early, this waits up to five seconds, well beyond the 1500
        // ms limit, for the cut.
        cut = peer.closed_by_server(std::chrono::seconds(5));
    });
    LoopbackClient driver(server_port(), queue);
    ASSERT_TRUE(driver.send(idle_request()));
    const auto began = std::chrono::steady_clock::now();
    // The long wait lets a late reply still arrive, so that slowness shows in the time check below
    // and not as a missing line.
    EXPECT_EQ(driver.lines(1, std::chrono::seconds(20)), std::vector<std::string>{kIdleReply});
    EXPECT_LT(std::chrono::steady_clock::now() - began, kIdleLimit);
    stop = true;
    // Joining first makes sure the flooder has stored its result before it is read.
    flooder.join();
    EXPECT_TRUE(cut.load()) << "the flooder was cut at its idle limit";
}

TEST_F(WireProtocol, AnIdleDriverKeepsItsConnectionWhileNobodyWaits) {
    // Before its first request as well as after it.
    for (const bool first_request_at_once : {false, true}) {
        LoopbackClient client(server_port(), queue);
        if (first_request_at_once) {
            ASSERT_TRUE(client.send(idle_request()));
            ASSERT_EQ(client.lines(1), std::vector<std::string>{kIdleReply});
        }
        // Waits 3000 ms, twice the limit, with no other peer connected: the idle limit alone does
        // not end a session.
        EXPECT_FALSE(client.closed_by_server(kIdleLimit * 2)) << first_request_at_once;
        ASSERT_TRUE(client.send(idle_request()));
        EXPECT_EQ(client.lines(1), std::vector<std::string>{kIdleReply}) << first_request_at_once;
    }
}

TEST_F(WireProtocol, ASecondDriverWaitsUntilTheFirstDisconnects) {
    const std::string idle = idle_request();
    auto first = std::make_unique<LoopbackClient>(server_port(), queue);
    ASSERT_TRUE(first->send(idle));
    ASSERT_EQ(first->lines(1).size(), 1u);
    LoopbackClient second(server_port(), queue);
    ASSERT_TRUE(second.send(idle));
    // 300 ms is long enough to see that no reply comes, yet far below the idle limit, after which
    // the idle first driver would lose the server anyway.
    EXPECT_TRUE(second.lines(1, std::chrono::milliseconds(300)).empty());
    // Destroying the client disconnects it. The second request was sent before that and is
    // answered without being sent again.
    first.reset();
    EXPECT_EQ(second.lines(1), std::vector<std::string>{kIdleReply});
}

TEST_F(WireProtocol, ALineOverTheCapOrNotUtf8EndsTheConnectionWithoutReply) {
    {
        LoopbackClient client(server_port(), queue);
        // Apart from the byte 0xff this is well-formed JSON, so the encoding alone ends the
        // connection, where a merely malformed request would get a reply.
        ASSERT_TRUE(client.send("[\"\xff\"]\n"));
        EXPECT_TRUE(client.closed_by_server());
        EXPECT_TRUE(client.lines(1, std::chrono::milliseconds(0)).empty());
    }
    {
        LoopbackClient client(server_port(), queue);
        // One byte over the cap and no line end, so the server has to give up before a line is
        // complete. The result of the send is ignored, since the connection may close while bytes
        // are still going out.
        client.send(std::string(qev_script::kMaxRequestLine + 1, ' '));
        EXPECT_TRUE(client.closed_by_server());
    }
    // A fresh connection shows that both cuts ended only their own session and the server still
    // accepts drivers.
    LoopbackClient after(server_port(), queue);
    ASSERT_TRUE(after.send(std::string(R"({"token":")") + kToken +
                           R"(","step":{"op":"wait_idle"}})"
                           "\n"));
    EXPECT_EQ(after.lines(1), std::vector<std::string>{kIdleReply});
}

}  // namespace
