// The WebSocket send queue and receive pass over a scripted libcurl: the
// retry order when libcurl asks to wait, frame payloads, and what a pass
// delivers for the frames libcurl reports.
#include <gtest/gtest.h>

#include <deque>

#include "fake_libcurl.hpp"
#include "linux/worker.hpp"

using namespace qev_part_http;

namespace {

// What the fakes answer and what they saw. Results are used from the front, one per call; when
// they run out, a send succeeds and a receive reports kAgain, so a test scripts only the calls
// that matter.
struct Script {
    std::deque<curl::Code> send_results;
    std::vector<std::pair<std::string, unsigned>> sent;  // payload, flags, per call
    struct Receive {
        curl::Code code = 0;
        std::string bytes;
        int flags = 0;
        curl::off_t bytes_left = 0;
    };
    std::deque<Receive> receives;
    // Kept here and not in fake_ws_recv because that function hands out a pointer to it, which
    // must still be valid after the call returns. Each receive overwrites it.
    curl::WsFrame frame{};
};

// The fakes have libcurl's C signatures and are given no test object, so they find their script
// through this global. Only one Fixture may therefore exist at a time.
Script* script = nullptr;

extern "C" curl::Code fake_ws_send(curl::Easy*, const void* data, size_t length, size_t* sent,
                                   curl::off_t, unsigned flags) {
    // Logged before the result is looked up, so refused attempts are recorded too and a retry
    // appears as a second entry.
    script->sent.emplace_back(std::string(static_cast<const char*>(data), length), flags);
    const curl::Code code = script->send_results.empty() ? 0 : script->send_results.front();
    if (!script->send_results.empty()) script->send_results.pop_front();
    *sent = code == 0 ? length : 0;
    return code;
}

extern "C" curl::Code fake_ws_recv(curl::Easy*, void* buffer, size_t, size_t* received,
                                   const curl::WsFrame** meta) {
    // Returns without touching received or meta, so a caller must check the code before it reads
    // either.
    if (script->receives.empty()) return curl::kAgain;
    Script::Receive r = script->receives.front();
    script->receives.pop_front();
    // The buffer size passed in is ignored; scripted bytes have to be short enough for the
    // caller's buffer.
    std::copy(r.bytes.begin(), r.bytes.end(), static_cast<char*>(buffer));
    *received = r.bytes.size();
    script->frame = curl::WsFrame{0, r.flags, 0, r.bytes_left, r.bytes.size()};
    *meta = &script->frame;
    return r.code;
}

extern "C" const char* fake_strerror(curl::Code) {
    return "scripted";
}

struct Fixture {
    Script s;
    LibCurl lib = fake_curl::table();
    std::unique_ptr<CurlTransfer> t;
    std::vector<WebSocketEvent> events;

    Fixture() {
        script = &s;
        // The WebSocket entries of the table are untyped pointers, hence the casts;
        // curl_easy_strerror has a real function type and needs none.
        lib.curl_ws_send = reinterpret_cast<void*>(&fake_ws_send);
        lib.curl_ws_recv = reinterpret_cast<void*>(&fake_ws_recv);
        lib.curl_easy_strerror = &fake_strerror;
        t = std::make_unique<CurlTransfer>(lib, lib.curl_easy_init());
        // Puts the transfer in the state after a finished handshake, so tests can call the send
        // and receive functions directly, with no worker thread. The socket number is just a value
        // to recognise in fd, since the scripted calls do no I/O.
        t->websocket = true;
        t->open = true;
        t->socket = 7;
        t->ws_observer =
            WebSocketObserver([this](WebSocketEvent e) { events.push_back(std::move(e)); });
    }
    ~Fixture() { script = nullptr; }
};

}  // namespace

TEST(WebSocketFrames, AWaitingSendIsRetriedBeforeLaterOnes) {
    Fixture f;
    std::vector<std::string> done;
    const auto note = [&](std::string name) {
        return WebSocketSendDone([&done, name](std::expected<void, HttpError> r) {
            done.push_back(name + (r ? ":ok" : ":failed"));
        });
    };
    // One result per attempt: "one" goes out, "two" is told to wait and ends the first flush. The
    // second flush sends "two" again and then fails the close with 55.
    f.s.send_results = {0, curl::kAgain, 0, 55};
    f.t->send_queue.emplace_back(ws_message::Text{"one"}, note("one"));
    f.t->send_queue.emplace_back(ws_message::Binary{"two"}, note("two"));
    f.t->send_queue.emplace_back(ws_message::Close{1001, "bye"}, note("close"));
    flush_websocket_sends(*f.t);
    EXPECT_EQ(done, (std::vector<std::string>{"one:ok"}));
    // "two" and the close remain. The close was not tried, because overtaking a waiting frame
    // would break the order.
    EXPECT_EQ(f.t->send_queue.size(), 2u);
    flush_websocket_sends(*f.t);
    EXPECT_EQ(done, (std::vector<std::string>{"one:ok", "two:ok", "close:failed"}));
    // "two" appears twice, once per attempt. A close payload is the code as two big-endian bytes
    // and then the reason: 1001 is 0x03E9. The literal is split so that the "b" is not read as
    // part of the hex escape.
    EXPECT_EQ(f.s.sent, (std::vector<std::pair<std::string, unsigned>>{{"one", curl::ws::kText},
                                                                       {"two", curl::ws::kBinary},
                                                                       {"two", curl::ws::kBinary},
                                                                       {std::string("\x03\xe9"
                                                                                    "bye"),
                                                                        curl::ws::kClose}}));
}

TEST(WebSocketFrames, APassDeliversWholeMessagesAgainstCredits) {
    Fixture f;
    // The first three receives form "hello": the message goes on while kCont is set or bytes are
    // left in the frame, and ends with "lo", which has neither. The lone 0xff is invalid UTF-8 and
    // must arrive as U+FFFD.
    f.s.receives = {{0, "he", curl::ws::kText | curl::ws::kCont},
                    {0, "l", curl::ws::kCont, 1},
                    {0, "lo", 0},
                    {0, "", 16},  // a ping: no message, no credit
                    {0, "\xff", curl::ws::kText},
                    {0, "b", curl::ws::kBinary}};
    // Pays for "hello" and the replaced byte; the binary "b" stays unread until the next grant.
    f.t->credits = 2;
    curl::socket_t fd = -1;
    EXPECT_TRUE(websocket_pass(*f.t, fd));
    ASSERT_EQ(f.events.size(), 2u);
    EXPECT_EQ(std::get<ws_event::Message>(f.events[0]).message,
              WebSocketMessage(ws_message::Text{"hello"}));
    EXPECT_EQ(std::get<ws_event::Message>(f.events[1]).message,
              WebSocketMessage(ws_message::Text{"\xef\xbf\xbd"}));
    EXPECT_EQ(fd, -1);  // no credits left: nothing to wait for until a grant
    f.t->credits = 1;
    EXPECT_TRUE(websocket_pass(*f.t, fd));
    ASSERT_EQ(f.events.size(), 3u);
    EXPECT_EQ(fd, -1);
    // Now a credit is left but the script is empty, so the receive reports kAgain and the pass
    // hands back the socket to wait on.
    f.t->credits = 1;
    EXPECT_TRUE(websocket_pass(*f.t, fd));
    EXPECT_EQ(fd, 7);

    // A receive error is final; queued sends fail.
    f.s.receives = {{56, "", 0}};
    // The send has no callback, so failing the queue must cope with an empty one. The scripted
    // kAgain keeps it from going out.
    f.t->send_queue.emplace_back(ws_message::Text{"left"}, nullptr);
    f.s.send_results = {curl::kAgain};
    EXPECT_FALSE(websocket_pass(*f.t, fd));
    ASSERT_EQ(f.events.size(), 4u);
    EXPECT_EQ(std::get<ws_event::Error>(f.events[3]).error, HttpError::Io("scripted"));
    EXPECT_TRUE(f.t->send_queue.empty());
    // The observer is let go after the final error, so nothing can be reported after it.
    EXPECT_FALSE(f.t->ws_observer);
}

TEST(WebSocketFrames, AMessageLongerThanTheLimitEndsTheConnection) {
    struct Case {
        std::vector<std::string> fragments;
        bool delivered;
    };
    const Case cases[] = {
        {{"he", "llo"}, true},    // exactly the limit
        {{"he", "llo!"}, false},  // one byte past it, over two fragments
        {{"hello!"}, false},      // in one frame
    };
    for (const Case& c : cases) {
        Fixture f;
        f.t->max_message_bytes = 5;
        for (size_t i = 0; i < c.fragments.size(); ++i) {
            const bool last = i + 1 == c.fragments.size();
            // The first fragment carries the text flag and all but the last carry kCont: "he",
            // "llo" gets kText with kCont and then 0, while a single frame gets kText alone.
            f.s.receives.push_back({0, c.fragments[i],
                                    static_cast<int>((i == 0 ? curl::ws::kText : 0u) |
                                                     (last ? 0u : curl::ws::kCont))});
        }
        f.t->credits = 1;
        curl::socket_t fd = -1;
        // The pass returns true while the connection lives on and false when it has ended, so the
        // result matches whether the message was delivered.
        EXPECT_EQ(websocket_pass(*f.t, fd), c.delivered) << c.fragments.back();
        // One event in either case: an oversized message yields the error alone, with no partial
        // text before it.
        ASSERT_EQ(f.events.size(), 1u);
        if (c.delivered) {
            EXPECT_EQ(std::get<ws_event::Message>(f.events[0]).message,
                      WebSocketMessage(ws_message::Text{"hello"}));
        } else {
            EXPECT_EQ(std::get<ws_event::Error>(f.events[0]).error,
                      HttpError::Io("a WebSocket message exceeds the limit of 5 bytes"));
            EXPECT_TRUE(f.t->frame_buffer.empty());
            EXPECT_FALSE(f.t->ws_observer);
        }
    }
}
