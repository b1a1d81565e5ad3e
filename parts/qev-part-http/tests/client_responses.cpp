// Fetch, send and streamed fetch against the in-process server: statuses are
// outcomes, bodies arrive whole, failures keep their forms.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "client_support.hpp"
#include "qev_http_test/test_server.hpp"

using namespace qev_part_http;
using namespace std::chrono_literals;
using http_test::get;
using http_test::RecordingHandler;
using http_test::send_and_wait;
using qev_http_test::ServerExchange;
using qev_http_test::TestServer;

TEST(ClientResponses, StatusIsAnOutcomeWithItsBody) {
    TestServer server;
    server.respond("/missing", 404, {{"X-A", "1"}}, "not here");
    server.respond("/empty", 200);
    auto missing = get(server.url("/missing"));
    // A 404 still counts as success here: the error side of the result is for exchanges that
    // failed, so callers must look at the status themselves.
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->body, "not here");
    EXPECT_EQ(missing->url, server.url("/missing"));
    // The server sent X-A and the lookup uses x-a, so header names are matched without regard to
    // case.
    EXPECT_EQ(find_header(missing->headers, "x-a"), "1");
    ASSERT_TRUE(missing->metrics);
    EXPECT_EQ(missing->metrics->redirect_count, 0u);
    auto empty = get(server.url("/empty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->status, 200);
    EXPECT_TRUE(empty->body.empty());
    // A status line in lower case, as some servers send it: libcurl takes it,
    // and so does the collected fetch (a catalog manifest, say).
    server.on("/lower", [](ServerExchange& e) {
        // The bytes are written raw because the spelling of the status line is the point.
        // Content-Length must match the eight bytes of "manifest".
        e.send("http/1.1 200 OK\r\nContent-Length: 8\r\nConnection: close\r\n\r\nmanifest");
    });
    auto lower = get(server.url("/lower"));
    ASSERT_TRUE(lower) << lower.error();
    EXPECT_EQ(lower->status, 200);
    EXPECT_EQ(lower->body, "manifest");

    RecordingHandler handler;
    auto summary =
        HttpClient::shared().fetch_streaming(HttpRequest::get(server.url("/empty")), handler);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->bytes, 0u);
    // An empty body causes no on_chunk call at all, so a handler cannot count on a chunk to learn
    // that the response has ended; the returned summary tells it.
    EXPECT_EQ(handler.chunks, 0);
}

TEST(ClientResponses, BadUrlsFailWithTheirText) {
    // In turn: a scheme that is not supported, a missing host, no scheme, and spaces around and
    // within the text. The error carries the text exactly as given, so the spaces of the last one
    // must survive.
    for (const char* url : {"ftp://x", "http:///p", "nourl", " no url "}) {
        auto r = get(url);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), HttpError::BadUrl(url));
        RecordingHandler handler;
        EXPECT_EQ(HttpClient::shared().fetch_streaming(HttpRequest::get(url), handler).error(),
                  HttpError::BadUrl(url));
        // The URL is rejected before there is any response, so the handler is not called even for
        // a head.
        EXPECT_EQ(handler.heads, 0);
    }
}

TEST(ClientResponses, LargeBodiesArriveWholeThroughTheCreditWindow) {
    TestServer server;
    std::string body(3 * 1024 * 1024, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values before it repeats. Lost or
    // reordered pieces therefore tend to show up in the comparison, which a body of one repeated
    // byte would hide.
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7);
    server.on("/big", [&](ServerExchange& e) {
        e.send_chunked_head(200);
        // The 3145728 bytes go out as 31 chunks of 100000 and a last one of 45728, which substr
        // cuts short by itself. A failed send ends the handler early.
        for (size_t at = 0; at < body.size(); at += 100000)
            if (!e.send_chunk(std::string_view(body).substr(at, 100000))) return;
        e.end_chunks();
    });
    auto r = get(server.url("/big"));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, body);

    RecordingHandler handler;
    auto summary =
        HttpClient::shared().fetch_streaming(HttpRequest::get(server.url("/big")), handler);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->bytes, body.size());
    EXPECT_EQ(handler.body, body);
}

TEST(ClientResponses, StreamHandlerCanRefuseOrStop) {
    TestServer server;
    // Up to 200 chunks of 8192 bytes, about 1.6 MB, with a pause after each, so the body is still
    // under way when the client gives up. The loop ends once a send fails.
    server.on("/stream", [](ServerExchange& e) {
        e.send_chunked_head(200);
        for (int i = 0; i < 200 && e.send_chunk(std::string(8192, 's')); ++i)
            std::this_thread::sleep_for(1ms);
        e.end_chunks();
    });
    RecordingHandler refusing;
    refusing.accept = false;
    auto refused =
        HttpClient::shared().fetch_streaming(HttpRequest::get(server.url("/stream")), refusing);
    // Refusing at the head gives the fixed error "aborted", and no part of the body is handed
    // over.
    EXPECT_EQ(refused.error(), HttpError::Io("aborted"));
    EXPECT_EQ(refusing.heads, 1);
    EXPECT_EQ(refusing.chunks, 0);

    RecordingHandler stopping;
    stopping.fail_with = HttpError::Io("done");
    auto stopped =
        HttpClient::shared().fetch_streaming(HttpRequest::get(server.url("/stream")), stopping);
    // An error returned by on_chunk reaches the caller unchanged. The count of 1 shows that no
    // further chunk is delivered after it, although the server had more to send.
    EXPECT_EQ(stopped.error(), HttpError::Io("done"));
    EXPECT_EQ(stopping.chunks, 1);
}

TEST(ClientResponses, CollectedBodiesRespectTheirLimit) {
    TestServer server;
    server.respond("/fixed", 200, {}, std::string(100, 'x'));
    // Ten chunks of 40 bytes make 400, with no total given in advance. The limit of 64 can only be
    // noticed as data arrives: 40 bytes fit, and 80 do not.
    server.on("/chunked", [](ServerExchange& e) {
        e.send_chunked_head(200);
        for (int i = 0; i < 10 && e.send_chunk(std::string(40, 'y')); ++i) {
        }
        e.end_chunks();
    });
    const std::string limit_error = "the response body exceeds the limit of 64 bytes";
    for (const char* path : {"/fixed", "/chunked"}) {
        HttpRequest r = HttpRequest::get(server.url(path));
        r.max_body_bytes = 64;
        auto result = send_and_wait(HttpClient::shared(), r);
        ASSERT_FALSE(result) << path;
        EXPECT_EQ(result.error(), HttpError::Io(limit_error));
        // The new limit is above both bodies, 100 and 400 bytes, so the same request now succeeds.
        // This ties the earlier failure to the limit and not to the path.
        r.max_body_bytes = 1000;
        EXPECT_TRUE(send_and_wait(HttpClient::shared(), r)) << path;
    }
}

TEST(ClientResponses, AnEndlessBodyStopsAtTheDefaultCap) {
    TestServer server;
    server.on("/endless", [](ServerExchange& e) {
        e.send_chunked_head(200);
        const std::string chunk(256 * 1024, 'z');
        // Both conditions are needed: a failed send ends the loop when the client closes the
        // connection, and stopping() ends it when the server shuts down.
        while (!e.stopping() && e.send_chunk(chunk)) {
        }
    });
    auto result = send_and_wait(HttpClient::shared(), HttpRequest::get(server.url("/endless")));
    ASSERT_FALSE(result);
    // The request sets no limit of its own, so the default applies: 67108864 bytes are 256 chunks
    // of 256 KiB, and the next byte is too much.
    EXPECT_EQ(result.error(),
              HttpError::Io("the response body exceeds the limit of 67108864 bytes"));
}

TEST(ClientResponses, TotalTimeLimitEndsASilentExchangeAndClosesTheConnection) {
    TestServer server;
    std::atomic<bool> closed_by_client{false};
    // The handler sends nothing and records whether the client closed the connection. Its 30 s
    // wait is far longer than the request's limit of 1 s, so the two cannot be confused.
    server.on("/silent", [&](ServerExchange& e) { closed_by_client = e.wait_for_close(30s); });
    HttpRequest r = HttpRequest::get(server.url("/silent"));
    r.timeout = 1s;
    const auto started = std::chrono::steady_clock::now();
    auto result = send_and_wait(HttpClient::shared(), r);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(result.error(), HttpError::Timeout());
    EXPECT_GE(took, 950ms);
    EXPECT_LT(took, 15s);  // the limit ended it, not the server's wait
    // The server notices the close on its own side, possibly after the client already has its
    // result, so the flag is polled rather than read once.
    EXPECT_TRUE(http_test::eventually([&] { return closed_by_client.load(); }));
}

TEST(ClientResponses, TimeLimitAfterCompletionDoesNothing) {
    TestServer server;
    server.respond("/fast", 200, {}, "ok");
    // Counts completions, which send_and_wait does not expose. The count goes up before the
    // promise is set, because setting a promise twice throws and a second completion should still
    // be counted.
    std::atomic<int> completions{0};
    HttpRequest r = HttpRequest::get(server.url("/fast"));
    r.timeout = 200ms;
    auto promise = std::make_shared<std::promise<HttpResult>>();
    HttpClient::shared().send(r, [&completions, promise](HttpResult result) {
        ++completions;
        promise->set_value(std::move(result));
    });
    auto done = promise->get_future();
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    ASSERT_TRUE(done.get());
    std::this_thread::sleep_for(350ms);  // past the limit: nothing more may come
    EXPECT_EQ(completions.load(), 1);
}

TEST(ClientResponses, CancelAndReleaseOfHandles) {
    TestServer server;
    std::atomic<int> closes{0};
    // The bool is added as a number: 1 if the client closed the connection, 0 if the 5 s ran out.
    // A total of 2 therefore means that both held requests were dropped by the client.
    server.on("/hold", [&](ServerExchange& e) { closes += e.wait_for_close(5s); });
    server.respond("/fast", 200, {}, "ok");

    // A cancelled send never completes, and its connection goes away.
    std::atomic<int> cancelled_completions{0};
    RequestHandle handle = HttpClient::shared().send(HttpRequest::get(server.url("/hold")),
                                                     [&](HttpResult) { ++cancelled_completions; });
    // The request must have reached the server before it is cancelled; otherwise there might be no
    // connection yet whose closing could be counted.
    ASSERT_TRUE(http_test::eventually([&] { return !server.received().empty(); }));
    std::move(handle).cancel();

    // A released pending fetch cancels likewise.
    {
        PendingFetch pending = HttpClient::shared().fetch(HttpRequest::get(server.url("/hold")));
        // The held send was the first request, so a second record means that this fetch has
        // arrived. Only then may the scope end and release it.
        ASSERT_TRUE(http_test::eventually([&] { return server.received().size() >= 2; }));
    }
    EXPECT_TRUE(http_test::eventually([&] { return closes.load() >= 2; }));
    EXPECT_EQ(closes.load(), 2);
    EXPECT_EQ(cancelled_completions.load(), 0);

    // A released send handle does not cancel: the completion runs once.
    auto promise = std::make_shared<std::promise<HttpResult>>();
    std::atomic<int> runs{0};
    {
        (void)HttpClient::shared().send(HttpRequest::get(server.url("/fast")),
                                        [&, promise](HttpResult r) {
                                            // By now the handle has been discarded with the end of
                                            // the statement, so the completion does not depend on
                                            // the caller keeping it.
                                            ++runs;
                                            promise->set_value(std::move(r));
                                        });
    }
    auto done = promise->get_future();
    ASSERT_EQ(done.wait_for(20s), std::future_status::ready);
    EXPECT_EQ(done.get()->body, "ok");
    // Leaves time for an unwanted second completion to show before the count is checked.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(runs.load(), 1);
}

TEST(ClientResponses, PollingKeepsOnlyTheLatestWaker) {
    TestServer server;
    // The server holds its answer until the test lets go, so both polls below are sure to find the
    // fetch unfinished. The future is shared so that the handler can hold a copy.
    std::promise<void> release;
    auto released = release.get_future().share();
    server.on("/wait", [released](ServerExchange& e) {
        released.wait();
        e.respond(200, {}, "late");
    });
    PendingFetch pending = HttpClient::shared().fetch(HttpRequest::get(server.url("/wait")));
    const qev_async::Waker first, second;
    EXPECT_FALSE(pending.poll(first));
    // A poll that finds no result leaves its waker to be woken later, and this one takes the place
    // of the first.
    EXPECT_FALSE(pending.poll(second));
    release.set_value();
    EXPECT_TRUE(second.wait_for(10s));
    // Checked after the second waker has fired, without waiting: the result is there by then, and
    // the replaced waker was not told of it.
    EXPECT_FALSE(first.wait_for(0ns));
    auto result = pending.poll(second);
    // There are two layers: the optional says whether the fetch has finished, and the result
    // inside it whether it succeeded.
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)->body, "late");
    EXPECT_TRUE(pending.is_done());
}

TEST(ClientResponses, TimeLimitAfterTheHeadEndsTheBodyWithTimeout) {
    TestServer server;
    server.on("/half", [](ServerExchange& e) {
        // The head promises 100 bytes but only the five of "first" follow. The time limit thus
        // strikes in the middle of the body, after the head was accepted.
        e.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nfirst");
        e.wait_for_close(5s);
    });
    HttpRequest r = HttpRequest::get(server.url("/half"));
    r.timeout = 300ms;
    EXPECT_EQ(send_and_wait(HttpClient::shared(), r).error(), HttpError::Timeout());
    RecordingHandler handler;
    EXPECT_EQ(HttpClient::shared().fetch_streaming(r, handler).error(), HttpError::Timeout());
    // Bytes handed to the handler before the limit stay with it, so a streaming caller may hold
    // part of a body when the call fails. The collected form above returns only the error.
    EXPECT_EQ(handler.body, "first");
}

TEST(ClientResponses, UploadProgressReachesTheRequestCallback) {
    TestServer server;
    server.respond("/up", 200);
    std::mutex mutex;
    std::vector<std::pair<uint64_t, std::optional<uint64_t>>> reports;
    HttpRequest r = HttpRequest::put(server.url("/up"));
    r.body = bytes_body(std::string(50000, 'p'));
    r.on_upload_progress = UploadProgressFn([&](uint64_t sent, std::optional<uint64_t> total) {
        std::lock_guard lock(mutex);
        reports.emplace_back(sent, total);
    });
    ASSERT_TRUE(send_and_wait(HttpClient::shared(), r));
    std::lock_guard lock(mutex);
    ASSERT_FALSE(reports.empty());
    // The last report must cover the whole body, with the total known: 50000 of 50000.
    EXPECT_EQ(reports.back(), (std::pair<uint64_t, std::optional<uint64_t>>{50000, 50000}));
    // Pairs compare by the bytes sent first, so sorted reports mean that progress never went
    // backwards. Equal neighbours are allowed.
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
}
