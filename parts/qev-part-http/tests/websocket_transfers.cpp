// WebSocket connections through the client and the libcurl worker, against
// the test server on 127.0.0.1. They need a libcurl with WebSocket (8.11 or
// later): this binary runs with the one scripts/install-deps.sh unpacks.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>

#include "linux/libcurl.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_http/client.hpp"

using namespace qev_part_http;
using namespace std::chrono_literals;
using qev_http_test::ServerExchange;
using qev_http_test::TestServer;

namespace {

// Collects events on the thread that calls the observer while the test thread waits and reads, so
// the vector may only be touched with the mutex held.
struct Events {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WebSocketEvent> events;

    // The callback owns a share of the Events object, so an event that comes after the test body
    // has returned still finds it alive.
    static WebSocketObserver observer(const std::shared_ptr<Events>& self) {
        return [self](WebSocketEvent e) {
            {
                std::lock_guard lock(self->mutex);
                self->events.push_back(std::move(e));
            }
            // Called after the inner block has released the mutex, so a woken waiter can take it
            // at once.
            self->changed.notify_all();
        };
    }
    template <class Pred>
    bool wait(Pred pred) {
        // The predicate runs with the mutex held. It must work on the vector it is given and not
        // call messages() or last(), which would lock the same mutex again. The result is false if
        // 20 seconds pass first.
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 20s, [&] { return pred(events); });
    }
    bool wait_final() {
        return wait([](const auto& es) {
            return !es.empty() && (std::holds_alternative<ws_event::Closed>(es.back()) ||
                                   std::holds_alternative<ws_event::Error>(es.back()));
        });
    }
    bool wait_messages(size_t n) {
        return wait([n](const auto& es) { return count(es) >= n; });
    }
    // Takes no lock, because wait_messages calls it from inside a wait that already holds the
    // mutex.
    static size_t count(const std::vector<WebSocketEvent>& es) {
        return static_cast<size_t>(std::count_if(es.begin(), es.end(), [](const WebSocketEvent& e) {
            return std::holds_alternative<ws_event::Message>(e);
        }));
    }
    std::vector<WebSocketMessage> messages() {
        std::lock_guard lock(mutex);
        std::vector<WebSocketMessage> out;
        for (const auto& e : events)
            if (const auto* m = std::get_if<ws_event::Message>(&e)) out.push_back(m->message);
        return out;
    }
    // Needs at least one event; the tests call it after wait_final has succeeded.
    WebSocketEvent last() {
        std::lock_guard lock(mutex);
        return events.back();
    }
};

// Opcodes are those of the WebSocket protocol: 0 continues a message, 1 is text, 2 binary, 8
// close, 9 ping and 10 pong. A false fin says that more fragments follow.
struct Frame {
    uint8_t opcode;
    std::string payload;
    bool fin = true;
};

// Accepts the upgrade, sends `frames`, then echoes until the client closes.
TestServer::Handler scripted(std::vector<Frame> frames, std::optional<std::string> protocol = {}) {
    // Captured by copy, since the handler runs later on the server's side, when the arguments of
    // scripted are gone.
    return [frames, protocol](ServerExchange& e) {
        if (!e.accept_websocket(protocol)) return;
        for (const Frame& f : frames) e.send_frame(f.opcode, f.payload, f.fin);
        while (auto frame = e.read_frame(20s)) {
            // The close frame is echoed before the return, so a client that closes gets its own
            // code and reason back.
            e.send_frame(frame->opcode, frame->payload, frame->fin);
            if (frame->opcode == 8) return;
        }
    };
}

std::string ws_url(const TestServer& server, std::string_view path) {
    return "ws://127.0.0.1:" + std::to_string(server.port()) + std::string(path);
}

class WebSocketTransfers : public ::testing::Test {
  protected:
    void SetUp() override {
        // Whether WebSocket is available depends on the library loaded at run time, so the tests
        // are skipped, not failed, without it.
        if (!libcurl().capabilities.has(TransportCapabilities::kWebSocket))
            GTEST_SKIP() << "the libcurl loaded here has no WebSocket support (8.11 or later with "
                            "\"ws\"); scripts/install-deps.sh fetches one from bookworm-backports "
                            "into build/backports-curl/lib, which this test binary loads";
    }

    std::shared_ptr<WebSocketControl> open(const std::string& url,
                                           const std::shared_ptr<Events>& events,
                                           std::vector<std::string> protocols = {}) {
        HttpRequest request = HttpRequest::get(url);
        request.ws_protocols = std::move(protocols);
        return HttpClient::shared().websocket(std::move(request), Events::observer(events));
    }

    // The framework builds a new fixture for each test, so handlers registered in one test are not
    // seen by another.
    TestServer server;
};

}  // namespace

TEST_F(WebSocketTransfers, FragmentsMakeOneMessageAndACloseIsAnswered) {
    // Pings and pongs may come between fragments; they are no part of the
    // message.
    const struct {
        std::vector<Frame> frames;
        WebSocketMessage message;
    } cases[] = {
        {{{1, "a", false}, {0, "b", false}, {0, "c", true}}, ws_message::Text{"abc"}},
        {{{2, "abc", false}, {9, "pp"}, {0, "def", true}}, ws_message::Binary{"abcdef"}},
        {{{1, "a", false}, {10, "q"}, {0, "b", false}, {9, ""}, {0, "c", true}},
         ws_message::Text{"abc"}},
    };
    for (const auto& c : cases) {
        // The offset of c in the array is its index, giving /f0, /f1 and /f2, so each case has its
        // own handler.
        const std::string path = "/f" + std::to_string(&c - cases);
        SCOPED_TRACE(path);
        server.on(path, scripted(c.frames));
        auto events = std::make_shared<Events>();
        auto control = open(ws_url(server, path), events);
        // More than the message needs: reading the peer's close frame takes a credit as well.
        control->grant(5);
        ASSERT_TRUE(events->wait_messages(1));
        // Sent only after the message has arrived. The server echoes the close, so the Closed
        // event must carry this same code and reason.
        control->close(1000, "done");
        ASSERT_TRUE(events->wait_final());
        EXPECT_EQ(events->messages(), (std::vector<WebSocketMessage>{c.message}));
        const auto closed = std::get<ws_event::Closed>(events->last());
        EXPECT_EQ(closed.code, 1000);
        EXPECT_EQ(closed.reason, "done");
    }
}

TEST_F(WebSocketTransfers, ThePeersCloseFrameEndsTheConnection) {
    struct Case {
        std::string payload;
        uint16_t code;
        std::string reason;
    };
    // A close frame without a payload has no code, and the protocol reserves 1005 to report that.
    // In the second payload the bytes 03 E9 are 1001, followed by the reason.
    const Case cases[] = {{"", 1005, ""},
                          {"\x03\xe9"
                           "bye",
                           1001, "bye"}};
    for (const Case& c : cases) {
        // Registering the path again replaces the handler of the previous case.
        server.on("/c", scripted({{8, c.payload}}));
        auto events = std::make_shared<Events>();
        auto control = open(ws_url(server, "/c"), events);
        control->grant(1);
        ASSERT_TRUE(events->wait_final());
        const auto closed = std::get<ws_event::Closed>(events->last());
        EXPECT_EQ(closed.code, c.code);
        EXPECT_EQ(closed.reason, c.reason);
        // The connection is gone: a send now fails.
        std::promise<std::expected<void, HttpError>> sent;
        // The send must still be answered through its callback. That callback refers to the local
        // promise, so the test waits for the outcome before the promise goes out of scope.
        control->send(ws_message::Text{"late"}, [&](auto r) { sent.set_value(r); });
        auto outcome = sent.get_future();
        ASSERT_EQ(outcome.wait_for(20s), std::future_status::ready);
        EXPECT_EQ(outcome.get(), std::unexpected(HttpError::Io("the WebSocket is closed")));
    }
}

TEST_F(WebSocketTransfers, CreditsLetExactlyThatManyMessagesThrough) {
    // Set by the server when the probe reaches it. A promise takes one value only, so the test
    // must send "probe" just once.
    std::promise<void> probed;
    server.on("/k", [&](ServerExchange& e) {
        if (!e.accept_websocket()) return;
        for (const char* m : {"1", "2", "3"}) e.send_frame(1, m);
        while (auto frame = e.read_frame(20s)) {
            if (frame->payload == "probe") probed.set_value();
            e.send_frame(frame->opcode, frame->payload);
            if (frame->opcode == 8) return;
        }
    });
    auto events = std::make_shared<Events>();
    auto control = open(ws_url(server, "/k"), events);
    // Two credits for three messages that are sent at once: "3" has to wait.
    control->grant(2);
    ASSERT_TRUE(events->wait_messages(2));
    // A round trip through the worker and the server while the third
    // message waits: it stays undelivered.
    std::promise<std::expected<void, HttpError>> sent;
    // Sending must work while receiving is paused for want of credits; if the two blocked each
    // other, this would time out.
    control->send(ws_message::Text{"probe"}, [&](auto r) { sent.set_value(r); });
    ASSERT_EQ(sent.get_future().wait_for(20s), std::future_status::ready);
    ASSERT_EQ(probed.get_future().wait_for(20s), std::future_status::ready);
    EXPECT_EQ(events->messages().size(), 2u);
    // Spent on the waiting "3" and the echo of the probe, which makes four messages and leaves no
    // credit for the close frame.
    control->grant(2);
    ASSERT_TRUE(events->wait_messages(4));
    control->close(1000, "");
    control->grant(1);  // the peer's close frame is read like a message
    ASSERT_TRUE(events->wait_final());
    EXPECT_EQ(events->messages(),
              (std::vector<WebSocketMessage>{ws_message::Text{"1"}, ws_message::Text{"2"},
                                             ws_message::Text{"3"}, ws_message::Text{"probe"}}));
}

TEST_F(WebSocketTransfers, SendsQueuedBeforeOpenGoOutInOrderWithTheSubProtocol) {
    std::promise<std::string> offered;
    auto handler = scripted({{1,
                              "a\xff"
                              "b"}},
                            "chat");
    // Wraps the scripted handler to note the offered protocols before the upgrade is accepted. The
    // handler is copied in, while the promise is used by reference.
    server.on("/e", [&, handler](ServerExchange& e) {
        offered.set_value(e.request().header("sec-websocket-protocol").value_or(""));
        handler(e);
    });
    auto events = std::make_shared<Events>();
    auto control = open(ws_url(server, "/e"), events, {"chat", "superchat"});
    std::mutex mutex;
    std::vector<std::expected<void, HttpError>> outcomes;
    // The callbacks run outside the test thread, so the outcomes need their own lock.
    const auto record = [&](std::expected<void, HttpError> r) {
        std::lock_guard lock(mutex);
        outcomes.push_back(r);
    };
    control->send(ws_message::Text{"one"}, record);
    // The length is given because the first byte is zero; without it the literal would be read as
    // an empty string.
    control->send(ws_message::Binary{std::string("\x00\x01", 2)}, record);
    control->send(ws_message::Text{"three"}, record);
    control->grant(5);
    // One message from the server's script and the echoes of the three sends. The scripted one
    // comes first, as the server sends it before it starts to echo.
    ASSERT_TRUE(events->wait_messages(4));
    control->close(1000, "");
    ASSERT_TRUE(events->wait_final());
    EXPECT_EQ(offered.get_future().get(), "chat, superchat");
    {
        std::lock_guard lock(events->mutex);
        ASSERT_FALSE(events->events.empty());
        // Open must come before any message, and it names the one protocol the server chose from
        // the two offered.
        EXPECT_EQ(std::get<ws_event::Open>(events->events.front()).protocol, "chat");
    }
    EXPECT_EQ(events->messages(),
              (std::vector<WebSocketMessage>{ws_message::Text{"a\xef\xbf\xbd"
                                                              "b"},
                                             ws_message::Text{"one"},
                                             ws_message::Binary{std::string("\x00\x01", 2)},
                                             ws_message::Text{"three"}}));
    std::lock_guard lock(mutex);
    // A default-constructed expected<void> holds success, so this compares with three successful
    // sends.
    EXPECT_EQ(outcomes, (std::vector<std::expected<void, HttpError>>(3)));
}

TEST_F(WebSocketTransfers, AnUpgradeAnsweredWithoutSwitchingFails) {
    server.respond("/no", 200, {}, "plain");
    auto events = std::make_shared<Events>();
    auto control = open(ws_url(server, "/no"), events);
    // No credit was granted: a failed upgrade is reported all the same.
    ASSERT_TRUE(events->wait_final());
    EXPECT_EQ(std::get<ws_event::Error>(events->last()).error,
              HttpError::Io("the server answered 200 to the upgrade"));
}

TEST_F(WebSocketTransfers, TheRequestsBodyLimitBoundsAMessage) {
    // With the limit of 8 set below, "abcd" and "efgh" just fit; the third fragment would bring
    // the message to 12 bytes. No single frame is too long, so the limit must apply to the sum.
    server.on("/big", scripted({{2, "abcd", false}, {0, "efgh", false}, {0, "ijkl", true}}));
    server.on("/fits", scripted({{2, "abcd", false}, {0, "efgh", true}}));
    const struct {
        std::string path;
        // Empty means the message is to be delivered; otherwise this holds the error that must end
        // the connection.
        std::optional<WebSocketEvent> expected;
    } cases[] = {
        {"/fits", std::nullopt},
        {"/big",
         ws_event::Error{HttpError::Io("a WebSocket message exceeds the limit of 8 bytes")}},
    };
    for (const auto& c : cases) {
        auto events = std::make_shared<Events>();
        HttpRequest request = HttpRequest::get(ws_url(server, c.path));
        request.max_body_bytes = 8;
        auto control = HttpClient::shared().websocket(std::move(request), Events::observer(events));
        control->grant(5);
        if (c.expected) {
            ASSERT_TRUE(events->wait_final());
            EXPECT_EQ(std::get<ws_event::Error>(events->last()).error,
                      std::get<ws_event::Error>(*c.expected).error);
            // The fragments within the limit must not have been delivered as a message of their
            // own.
            EXPECT_TRUE(events->messages().empty());
        } else {
            ASSERT_TRUE(events->wait_messages(1));
            EXPECT_EQ(events->messages(),
                      (std::vector<WebSocketMessage>{ws_message::Binary{"abcdefgh"}}));
            control->close(1000, "");
            ASSERT_TRUE(events->wait_final());
        }
    }
}
