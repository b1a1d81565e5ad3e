// Version gates, protocol checks and entry points decide the transport's
// capabilities; a missing libcurl leaves every flag off.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "linux/libcurl.hpp"
#include "linux/worker.hpp"
#include "qev_part_http/client.hpp"
#include "qev_part_http/curl_engine.hpp"

using namespace qev_part_http;

namespace {

// A fake library: which names open, which symbols exist, what it reports.
struct FakeCurl {
    // The single name that opens; the fake loader answers null for other names.
    std::string opens_as = "libcurl.so.4";
    // One byte each for major, minor and patch, so 0x080B00 is 8.11.0.
    unsigned version_num = 0x080B00;
    // libcurl ends this array with a null pointer, so a list given here must do so too. An empty
    // vector is reported as a null array instead.
    std::vector<const char*> protocols = {"http", "https", "ws", "wss", nullptr};
    // Symbols whose lookup gives null, as in a library built without them.
    std::set<std::string> missing;
    int global_init_result = 0;
    // Library names in the order the loader asked for them, whether or not they opened.
    std::vector<std::string> tried;

    // Kept inside the fake because fake_version_info hands out its address, which must stay valid
    // after the call returns.
    curl::VersionInfo info{};
};

// The C entry points carry no user pointer, so they reach the active fake through this global. It
// has to be set before loading starts, and it is valid only while that fake lives.
FakeCurl* current = nullptr;

extern "C" curl::Code fake_global_init(long) {
    return current->global_init_result;
}
// Fills the answer anew from the fake's fields at each call, so a test sets version and protocols
// before it calls load().
extern "C" curl::VersionInfo* fake_version_info(int) {
    current->info.age = curl::kVersionFourth;
    current->info.version_num = current->version_num;
    current->info.protocols = current->protocols.empty() ? nullptr : current->protocols.data();
    return &current->info;
}
// Gives the remaining symbols a non-null address. Its signature does not match theirs, so it
// serves to show presence and is not meant to be called.
extern "C" void fake_entry() {}

// Runs the real loading code against the fake: the first function opens a library by name, the
// second looks up a symbol in it. The fake must outlive the call because both lambdas hold a
// reference to it.
LoadedCurl load(FakeCurl& fake) {
    current = &fake;
    return load_libcurl(LibraryLoader{
        [&fake](const char* name) -> void* {
            fake.tried.push_back(name);
            // The handle just has to be non-null; the symbol lookup below ignores it.
            return fake.opens_as == name ? &fake : nullptr;
        },
        [&fake](void*, const char* symbol) -> void* {
            // Checked before the two special names, so a test can also take away curl_global_init
            // or curl_version_info.
            if (fake.missing.contains(symbol)) return nullptr;
            // These two need working functions because their results decide whether loading
            // succeeds and which capabilities it reports.
            if (std::string(symbol) == "curl_global_init")
                return reinterpret_cast<void*>(&fake_global_init);
            if (std::string(symbol) == "curl_version_info")
                return reinterpret_cast<void*>(&fake_version_info);
            return reinterpret_cast<void*>(&fake_entry);
        },
    });
}

// Returns the WebSocket flag and also checks that the messages flag agrees with it, since the two
// must be switched together.
bool websocket(const LoadedCurl& l) {
    EXPECT_EQ(l.capabilities.has(TransportCapabilities::kWebSocket),
              l.capabilities.has(TransportCapabilities::kWebSocketMessages));
    return l.capabilities.has(TransportCapabilities::kWebSocket);
}

}  // namespace

// The third case is 8.10.9, just below the gate. "wss" without "ws" does not count, the protocol
// name is compared with its case, and a null protocol array means no support.
TEST(LibcurlLoading, WebSocketNeeds8_11AndWsAndBothEntryPoints) {
    const struct {
        unsigned version;
        std::vector<const char*> protocols;
        std::set<std::string> missing;
        bool websocket;
    } cases[] = {
        {0x080B00, {"http", "ws", nullptr}, {}, true},
        {0x080C01, {"ws", nullptr}, {}, true},
        {0x080A09, {"http", "ws", nullptr}, {}, false},
        {0x080B00, {"http", "wss", nullptr}, {}, false},
        {0x080B00, {"WS", nullptr}, {}, false},
        {0x080B00, {}, {}, false},
        {0x080B00, {"ws", nullptr}, {"curl_ws_recv"}, false},
        {0x080B00, {"ws", nullptr}, {"curl_ws_send"}, false},
    };
    for (const auto& c : cases) {
        FakeCurl fake;
        fake.version_num = c.version;
        fake.protocols = c.protocols;
        fake.missing = c.missing;
        const LoadedCurl loaded = load(fake);
        // The library stays usable in each of these cases: a missing curl_ws_recv or curl_ws_send
        // costs the WebSocket capability but not the table.
        ASSERT_TRUE(loaded.table);
        EXPECT_EQ(websocket(loaded), c.websocket) << std::hex << c.version;
    }
}

// The versions sit on both sides of the gate: 0x07460F is 7.70.15 and still too old, 0x074700 is
// 7.71.0 and the first to qualify.
TEST(LibcurlLoading, ClientCertificateFromMemoryNeeds7_71) {
    for (const auto& [version, expected] : std::vector<std::pair<unsigned, bool>>{
             {0x074600, false}, {0x07460F, false}, {0x074700, true}, {0x075801, true}}) {
        FakeCurl fake;
        fake.version_num = version;
        const auto loaded = load(fake);
        EXPECT_EQ(loaded.capabilities.has(TransportCapabilities::kClientCertificateFromMemory),
                  expected)
            << std::hex << version;
        // The fixed flags do not depend on the version.
        const auto& f = loaded.capabilities.flags;
        // Positions 7, 11 and 13 are not asserted here.
        EXPECT_TRUE(f[0] && f[1] && f[2] && f[3] && f[10]);
        EXPECT_FALSE(f[4] || f[5] || f[6] || f[8] || f[9] || f[12] || f[14]);
    }
}

// The search stops at the first name that opens: the third succeeds, so the fourth known name is
// never asked for.
TEST(LibcurlLoading, NamesAreTriedInOrder) {
    FakeCurl fake;
    fake.opens_as = "libcurl.so";
    EXPECT_TRUE(load(fake).table);
    EXPECT_EQ(fake.tried,
              (std::vector<std::string>{"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"}));
}

TEST(LibcurlLoading, UnavailableLeavesEveryFlagOff) {
    const auto unavailable = [](FakeCurl& fake) {
        const auto loaded = load(fake);
        EXPECT_FALSE(loaded.table);
        EXPECT_EQ(loaded.capabilities, TransportCapabilities{});
    };
    FakeCurl none;
    none.opens_as = "nothing";
    unavailable(none);
    // Four names are tried in total before loading gives up.
    EXPECT_EQ(none.tried.size(), 4u);
    FakeCurl failing_init;
    // A nonzero result from curl_global_init counts as no libcurl at all, although the library
    // opened and its symbols were found.
    failing_init.global_init_result = 2;
    unavailable(failing_init);
    // One missing required symbol rejects the whole library, in contrast to the optional curl_ws
    // functions.
    for (const char* symbol : {"curl_global_init", "curl_version_info", "curl_easy_setopt",
                               "curl_multi_wakeup", "curl_slist_free_all"}) {
        FakeCurl fake;
        fake.missing = {symbol};
        unavailable(fake);
    }
}

TEST(LibcurlLoading, WithoutLibcurlEveryStartFailsAtOnceOnTheCallingThread) {
    FakeCurl none;
    none.opens_as = "nothing";
    const LoadedCurl loaded = load(none);
    // Without a table there is nothing for a worker to drive, so the channel is null;
    // start_on_channel has to accept that null below.
    WorkerChannel* channel = make_worker_channel(loaded);
    EXPECT_EQ(channel, nullptr);
    // The second round shows that a failed start leaves nothing behind that changes the next one.
    for (int i = 0; i < 2; ++i) {
        std::vector<TransferEvent> events;
        std::thread::id ran_on;
        PreparedRequest request;
        request.method = "GET";
        request.url = "http://h/";
        // The observer refers to locals of this round. That holds because the failure is delivered
        // before start_on_channel returns.
        auto control = start_on_channel(channel, request, TransferObserver([&](TransferEvent e) {
                                            ran_on = std::this_thread::get_id();
                                            events.push_back(std::move(e));
                                        }),
                                        std::nullopt, std::nullopt);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<transfer_event::Failed>(events[0]).error, HttpError::Unsupported());
        EXPECT_EQ(ran_on, std::this_thread::get_id());
        control->grant(4);  // ignored
        control->cancel();
        // The failure is the final event: neither a grant nor a cancel after it may produce
        // another.
        EXPECT_EQ(events.size(), 1u);
    }
}

TEST(LibcurlLoading, ThisMachinesLibcurlLoads) {
    const LoadedCurl& loaded = libcurl();
    ASSERT_TRUE(loaded.table) << "libcurl4 is a declared runtime dependency";
    EXPECT_TRUE(loaded.capabilities.has(TransportCapabilities::kClientFollowsRedirects));
    // The installed 7.88 has no WebSocket support.
    if (loaded.table->version_num < 0x080B00) {
        EXPECT_FALSE(websocket(loaded));
    }
    EXPECT_EQ(CurlEngine(std::nullopt, std::nullopt).capabilities(), loaded.capabilities);
}

TEST(LibcurlLoading, WebSocketWithoutSupportFailsOnTheCallingThread) {
    using Start =
        std::function<std::shared_ptr<WebSocketControl>(PreparedRequest, WebSocketObserver)>;
    // The null channel can be tested on any machine. The engine is added only where the installed
    // library lacks WebSocket support, since otherwise it would really try to connect.
    std::vector<Start> starts = {[](PreparedRequest r, WebSocketObserver o) {  // no libcurl
        return start_websocket_on_channel(nullptr, std::move(r), std::move(o), std::nullopt);
    }};
    if (!libcurl().capabilities.has(TransportCapabilities::kWebSocket)) {  // this machine's 7.88
        starts.push_back([](PreparedRequest r, WebSocketObserver o) {
            return CurlEngine(std::nullopt, std::nullopt)
                .start_websocket(std::move(r), std::move(o));
        });
    }
    for (const Start& start : starts) {
        std::vector<WebSocketEvent> events;
        std::thread::id ran_on;
        PreparedRequest request;
        request.url = "ws://127.0.0.1:1/";
        auto control = start(request, WebSocketObserver([&](WebSocketEvent e) {
                                 ran_on = std::this_thread::get_id();
                                 events.push_back(std::move(e));
                             }));
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(std::get<ws_event::Error>(events[0]).error, HttpError::Unsupported());
        EXPECT_EQ(ran_on, std::this_thread::get_id());
        // The outer optional tells whether the callback ran, the inner value what it reported.
        // Both are checked right after send(), so the callback has to run before send() returns.
        std::optional<std::expected<void, HttpError>> sent;
        control->send(ws_message::Text{"x"}, [&](std::expected<void, HttpError> r) { sent = r; });
        EXPECT_EQ(sent, std::unexpected(HttpError::Unsupported()));
        control->close(1000, "");
        control->grant(1);
        // Neither close() nor grant() may add an event after the error.
        EXPECT_EQ(events.size(), 1u);
    }
    // Through the client, a wrong scheme is refused before anything starts.
    std::vector<WebSocketEvent> events;
    HttpClient::shared().websocket(
        HttpRequest::get("http://127.0.0.1:1/"),
        WebSocketObserver([&](WebSocketEvent e) { events.push_back(std::move(e)); }));
    // The refusal arrives before websocket() returns, so the count can be checked without waiting.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<ws_event::Error>(events[0]).error, HttpError::BadUrl("http://127.0.0.1:1/"));
}
