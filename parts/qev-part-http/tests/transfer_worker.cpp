// Transfers on the real worker thread against the in-process server.
#include <dirent.h>
#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "event_recorder.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_http/curl_engine.hpp"

using namespace qev_part_http;
using namespace std::chrono_literals;
using http_test::EventRecorder;
using qev_http_test::ServerExchange;
using qev_http_test::TestServer;
namespace ev = transfer_event;

namespace {

// Fills only what a plain GET needs; tests that upload change the method and body afterwards. The
// timeout bounds more than the connect phase: FailuresMapToTheirErrors passes 1000ms for paths
// that connect at once and then stand still, and expects a Timeout.
PreparedRequest get(std::string url, std::chrono::nanoseconds connect = 10s) {
    PreparedRequest r;
    r.method = "GET";
    r.url = std::move(url);
    r.connect_timeout = connect;
    return r;
}

// The function-local static is built on the first call, and the language makes threads that arrive
// together wait for that one construction. The first test depends on this, since its four threads
// may all get here at once.
const CurlEngine& engine() {
    static const CurlEngine e(std::nullopt, std::nullopt);
    return e;
}

// Linux lists each thread of the process as a directory under /proc/self/task, with the thread's
// name in its comm file. The kernel keeps at most 15 characters of a name, so a longer argument
// could not match; "qev-http-curl" has 13.
size_t threads_named(const std::string& name) {
    size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // A thread can exit between readdir and this open. The read then fails, line stays empty
        // and the entry is not counted.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        n += line == name;
    }
    closedir(dir);
    return n;
}

}  // namespace

// First in this file: concurrent first transfers start one worker.
TEST(TransferWorker, ConcurrentFirstStartsMakeOneWorkerThread) {
    TestServer server;
    server.respond("/", 200, {}, "ok");
    // Created at full size before any thread starts, so no element moves while a thread holds a
    // reference to it.
    std::vector<EventRecorder> recorders(4);
    std::vector<std::thread> threads;
    for (auto& r : recorders) {
        threads.emplace_back([&] {
            // The control is dropped when the lambda returns, with the transfer possibly still
            // running. Letting go of a control does not cancel anything, which is why the
            // recorders are waited for separately after the joins.
            auto control = engine().start(get(server.url("/")), r.observer());
            control->grant(8);
        });
    }
    for (auto& t : threads) t.join();
    for (auto& r : recorders) ASSERT_TRUE(r.wait_for_end());
    // Counted after the transfers have ended, so a result of 1 also requires the worker to outlive
    // the transfers it ran.
    EXPECT_EQ(threads_named("qev-http-curl"), 1u);
}

TEST(TransferWorker, GetDeliversHeadChunksFinishedAndDone) {
    TestServer server;
    server.respond("/a", 200, {{"X-Thing", "  padded  "}}, "hello");
    EventRecorder r;
    // The route is registered as "/a" and the request adds "?q=1": the server picks the handler by
    // path alone, while the reported head must keep the query.
    engine().start(get(server.url("/a?q=1")), r.observer())->grant(4);
    ASSERT_TRUE(r.wait_for_end());
    const auto events = r.events();
    // Four is the least possible: Head, one Chunk, Finished, Done. The body may arrive in more
    // pieces, so the count has no upper bound and the chunks are joined before they are compared.
    ASSERT_GE(events.size(), 4u);
    const auto& head = std::get<ev::Head>(events[0]);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.url, server.url("/a?q=1"));
    EXPECT_EQ(head.content_length, 5u);
    // The server was told to send the value with two spaces on either side; the parser has to
    // strip them.
    EXPECT_EQ(head.headers[0], (Header{"X-Thing", "padded"}));
    std::string body;
    for (const auto& c : r.of<ev::Chunk>()) body += c.bytes;
    EXPECT_EQ(body, "hello");
    const auto finished = r.of<ev::Finished>();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].metrics.http_version, "http/1.1");
    EXPECT_EQ(finished[0].metrics.remote_address, "127.0.0.1");
    EXPECT_EQ(finished[0].metrics.bytes_received, 5u);
    EXPECT_TRUE(finished[0].metrics.total_time);
    EXPECT_TRUE(std::holds_alternative<ev::Done>(events.back()));
}

TEST(TransferWorker, RawHeadsAreParsedAsTheServerSentThem) {
    TestServer server;
    // Two heads reach the client in one write. Only the final one may be reported, so the 100
    // response and its X-Early header must leave no trace in the Head event.
    server.on("/continue", [](ServerExchange& e) {
        e.send(
            "HTTP/1.1 100 Continue\r\nX-Early: 1\r\n\r\n"
            "HTTP/1.1 200 OK\r\nX-Late: 2\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    });
    // The ten body bytes are no gzip stream, so only the head of this transfer is checked. Its
    // Content-Length counts encoded bytes, which says nothing about the decoded size, and the head
    // must therefore report no length.
    server.on("/gzip", [](ServerExchange& e) {
        e.send(
            "HTTP/1.1 200 OK\r\nContent-Encoding: gzip\r\nContent-Length: 10\r\n"
            "Connection: close\r\n\r\n0123456789");
    });
    // The trailer field follows the last chunk, long after the head was delivered, and must not
    // turn up among the head's headers.
    server.on("/trailer", [](ServerExchange& e) {
        e.send_chunked_head(200);
        e.send_chunk("abc");
        e.end_chunks("X-Trailer: t\r\n");
    });
    // Status lines libcurl takes without regard to case: the version's name,
    // and an alias of 200.
    const struct {
        const char* path;
        const char* status_line;
    } dialects[] = {{"/lower", "http/1.1 200 OK"}, {"/icy", "Icy 200 OK"}, {"/ICY", "icy 200 ok"}};
    for (const auto& d : dialects)
        server.on(d.path, [&d](ServerExchange& e) {
            e.send(std::string(d.status_line) +
                   "\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
        });
    // These three transfers are started without waiting, so they share the worker with the dialect
    // transfers run in the loop below.
    EventRecorder a, b, c;
    engine().start(get(server.url("/continue")), a.observer())->grant(4);
    engine().start(get(server.url("/gzip")), b.observer())->grant(4);
    engine().start(get(server.url("/trailer")), c.observer())->grant(4);
    for (const auto& d : dialects) {
        SCOPED_TRACE(d.status_line);
        PreparedRequest request = get(server.url(d.path), 2s);
        // One alias covers both spellings, "Icy 200 OK" and "icy 200 ok", because the comparison
        // ignores case. The "/lower" request carries it too, where it has no part in the match.
        request.status_aliases = {"ICY 200 OK"};
        EventRecorder r;
        engine().start(std::move(request), r.observer())->grant(4);
        ASSERT_TRUE(r.wait_for_end());
        ASSERT_EQ(r.of<ev::Head>().size(), 1u);
        EXPECT_EQ(r.of<ev::Head>()[0].status, 200);
        ASSERT_EQ(r.of<ev::Chunk>().size(), 1u);
        EXPECT_EQ(r.of<ev::Chunk>()[0].bytes, "ok");
        EXPECT_EQ(r.of<ev::Done>().size(), 1u);
    }
    ASSERT_TRUE(a.wait_for_end() && b.wait_for_end() && c.wait_for_end());
    ASSERT_EQ(a.of<ev::Head>().size(), 1u);
    EXPECT_EQ(a.of<ev::Head>()[0].status, 200);
    EXPECT_EQ(a.of<ev::Head>()[0].headers[0], (Header{"X-Late", "2"}));
    // X-Late, Content-Length and Connection make three; a fourth would mean a header of the 100
    // response had leaked in.
    EXPECT_EQ(a.of<ev::Head>()[0].headers.size(), 3u);
    EXPECT_EQ(b.of<ev::Head>()[0].content_length, std::nullopt);
    const auto trailer_head = c.of<ev::Head>()[0];
    EXPECT_FALSE(find_header(trailer_head.headers, "x-trailer"));
    EXPECT_EQ(c.of<ev::Chunk>()[0].bytes, "abc");
}

TEST(TransferWorker, CreditsPauseAndResumeOneChunkAtATime) {
    TestServer server;
    server.on("/big", [](ServerExchange& e) {
        e.send_chunked_head(200);
        const std::string piece(16384, 'b');
        // send_chunk returns false once the client is gone, which ends the loop early instead of
        // writing all 64 pieces to a dead connection.
        for (int i = 0; i < 64 && e.send_chunk(piece); ++i) {
        }
        e.end_chunks();
    });
    EventRecorder r;
    auto control = engine().start(get(server.url("/big")), r.observer());
    // Nothing has been granted yet, so this also shows that the head costs no credit.
    ASSERT_TRUE(r.wait([](const auto& ev) { return http_test::count_of<ev::Head>(ev) == 1; }));
    // Absence cannot be waited for, so the test leaves 100ms in which a chunk sent without credit
    // would show up. The same pause follows the single grant below.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.of<ev::Chunk>().size(), 0u);
    control->grant(1);
    ASSERT_TRUE(r.wait([](const auto& ev) { return http_test::count_of<ev::Chunk>(ev) == 1; }));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(r.of<ev::Chunk>().size(), 1u);
    // A credit pays for one chunk whatever its size. The total is 64 * 16384 = 1048576 bytes, and
    // 1000 credits are ample for what remains, so the transfer does not pause again.
    control->grant(1000);
    ASSERT_TRUE(r.wait_for_end());
    size_t bytes = 0;
    for (const auto& c : r.of<ev::Chunk>()) bytes += c.bytes.size();
    EXPECT_EQ(bytes, 64u * 16384u);
    EXPECT_EQ(r.of<ev::Finished>().size(), 1u);
}

TEST(TransferWorker, UploadSendsEveryByteAndReportsProgress) {
    TestServer server;
    // Answers with the size of the body it received, so the response text "100000" proves the
    // count from the server's side.
    server.on("/up", [](ServerExchange& e) {
        e.respond(200, {}, std::to_string(e.request().body.size()));
    });
    std::string payload(100000, '\0');
    // The pattern repeats every 26 bytes, so most lost, doubled or shifted blocks break the later
    // comparison: index 0 and 26 give 'a', and the last index, 99999, gives 'd' (99999 % 26 = 3).
    for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>('a' + i % 26);
    for (const char* method : {"POST", "PUT"}) {
        PreparedRequest request = get(server.url("/up"));
        request.method = method;
        request.body = prepared::Bytes{std::make_shared<const std::string>(payload)};
        EventRecorder r;
        engine().start(std::move(request), r.observer())->grant(4);
        ASSERT_TRUE(r.wait_for_end());
        ASSERT_EQ(r.of<ev::Chunk>().size(), 1u) << method;
        EXPECT_EQ(r.of<ev::Chunk>()[0].bytes, "100000");
        const auto progress = r.of<ev::UploadProgress>();
        ASSERT_FALSE(progress.empty());
        // Earlier events may report partial counts; only the last one must have reached the total.
        EXPECT_EQ(progress.back().sent, 100000u);
        EXPECT_EQ(progress.back().total, 100000u);
    }
    // The order is fixed because each transfer has ended before the next one starts.
    const auto received = server.received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].body, payload);
    EXPECT_EQ(received[1].method, "PUT");
    EXPECT_EQ(received[1].body, payload);
}

TEST(TransferWorker, StreamOfUnknownLengthIsSentChunked) {
    TestServer server;
    server.on("/up", qev_http_test::echo);
    PreparedRequest request = get(server.url("/up"));
    request.method = "POST";
    struct Counting : BodyReader {
        int left = 3;
        // Gives one byte per call and then 0, which marks the end of the body and is not an error.
        // With left at 3, calls one to three yield "xxx" and the fourth returns 0; further calls
        // would return 0 as well.
        std::expected<size_t, std::string> read(std::span<char> buf) override {
            if (left-- <= 0) return 0;
            buf[0] = 'x';
            return 1;
        }
    };
    auto slot = std::make_shared<BodyStreamSlot>();
    slot->reader = std::make_unique<Counting>();
    // The nullopt is the missing length. Without one there is no Content-Length to send, so an
    // HTTP/1.1 upload has to use chunked encoding.
    request.body = prepared::Stream{std::nullopt, slot};
    EventRecorder r;
    engine().start(std::move(request), r.observer())->grant(4);
    ASSERT_TRUE(r.wait_for_end());
    const auto received = server.received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_TRUE(received[0].chunked);
    EXPECT_EQ(received[0].body, "xxx");
}

TEST(TransferWorker, FailuresMapToTheirErrors) {
    TestServer server;
    // Promises 100 bytes and sends none, so the connection is healthy but makes no progress until
    // the limit strikes.
    server.on("/stall", [](ServerExchange& e) {
        e.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
        e.hold();
    });
    server.on("/abc", [](ServerExchange& e) { e.send("HTTP/1.1 abc\r\nA: b\r\n\r\nbody"); });
    server.on("/endless", [](ServerExchange& e) {
        e.send_chunked_head(200);
        while (!e.stopping() && e.send_chunk(std::string(4096, 'e'))) {
        }
    });

    EventRecorder closed, stalled, garbage, ungranted;
    engine().start(get("http://127.0.0.1:" + std::to_string(TestServer::closed_port()) + "/"),
                   closed.observer());
    // Taken before both time-limited transfers. They run side by side, so the elapsed time is
    // about one limit of 1000ms and not the sum of two; the lower bound of 900ms leaves some slack
    // for timers.
    const auto started = std::chrono::steady_clock::now();
    engine().start(get(server.url("/stall"), 1000ms), stalled.observer())->grant(4);
    engine().start(get(server.url("/abc")), garbage.observer())->grant(4);
    // Paused for want of credits, the transfer still ends at its stall limit.
    engine().start(get(server.url("/endless"), 1000ms), ungranted.observer());
    ASSERT_TRUE(closed.wait_for_end() && garbage.wait_for_end() && stalled.wait_for_end() &&
                ungranted.wait_for_end());
    EXPECT_EQ(closed.of<ev::Failed>().at(0).error, HttpError::Connect());
    // libcurl itself refuses a status line without a number, before the
    // header callback sees it; the callback's own rule is tested directly.
    EXPECT_EQ(garbage.of<ev::Failed>().at(0).error.kind, HttpError::Kind::Io);
    EXPECT_TRUE(garbage.of<ev::Head>().empty());
    EXPECT_EQ(stalled.of<ev::Failed>().at(0).error, HttpError::Timeout());
    // The head arrives without credits, then the endless body stays paused until the Timeout
    // below.
    EXPECT_EQ(ungranted.of<ev::Head>().size(), 1u);
    EXPECT_EQ(ungranted.of<ev::Failed>().at(0).error, HttpError::Timeout());
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 900ms);
    EXPECT_LT(took, 8s);  // the time limit, well before the recorder's
}

TEST(TransferWorker, CancelReportsCancelledOnceAndNothingAfter) {
    TestServer server;
    server.on("/slow", [](ServerExchange& e) {
        e.send_chunked_head(200);
        while (!e.stopping() && e.send_chunk("tick")) std::this_thread::sleep_for(5ms);
    });
    EventRecorder r;
    auto control = engine().start(get(server.url("/slow")), r.observer());
    // Enough credits that the transfer is still delivering when it is cancelled, not paused.
    control->grant(1000000);
    ASSERT_TRUE(r.wait([](const auto& ev) { return http_test::count_of<ev::Chunk>(ev) >= 2; }));
    control->cancel();
    // The second call must add no event; the count of ends below would otherwise be 2.
    control->cancel();
    ASSERT_TRUE(r.wait_for_end());
    // Snapshot taken after the end event. The server was sending every 5ms, so a chunk slipping
    // through after the cancel would change the count during the pause that follows.
    const size_t count = r.events().size();
    std::this_thread::sleep_for(100ms);
    const auto events = r.events();
    EXPECT_EQ(events.size(), count);
    EXPECT_EQ(EventRecorder::ends(events), 1u);
    EXPECT_EQ(std::get<ev::Failed>(events.back()).error, HttpError::Cancelled());
    control->grant(1);  // a control of an ended transfer is ignored
}
