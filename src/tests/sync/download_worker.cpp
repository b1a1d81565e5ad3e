// The download sink and worker: what reaches the partial file is what is
// hashed, lengths and sizes as the block records them, and what a failed
// transfer leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "publisher.hpp"
#include "qev_http_test/test_server.hpp"
#include "sync/download.hpp"
#include "sync_fixture.hpp"

using namespace lirra_test;
using qevapp::ArtifactLimit;
using qevapp::DownloadPhase;
using qevapp::DownloadSink;
using qevapp::DownloadState;

namespace {

// Fixture giving each test its own temporary directory, partial file path and HTTP server. The
// path names no file at first: a test creates it through open_partial, or the worker does.
class DownloadTest : public ::testing::Test {
  protected:
    ~DownloadTest() override {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int open_partial() {
        // O_TRUNC lets the cases of one test share the path: each starts from an empty file,
        // whatever the case before it wrote. The caller closes the descriptor.
        const int fd = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // Runs the worker on this thread against the test server's path.
    qevapp::DownloadProgress download(std::string_view path, uint64_t manifest_size) {
        // A manifest_size of 0 means the manifest gives no size. The worker reports through this
        // shared state, so the snapshot taken after it returns is the outcome.
        auto state = std::make_shared<DownloadState>(manifest_size);
        qevapp::download_artifact(server_.url(path), partial_, state);
        return state->snapshot();
    }

    fs::path dir_ = qev_test::make_temp_dir("lirra-test");
    // Built from dir_, so it must stay declared after it: members are initialised in declaration
    // order.
    fs::path partial_ = dir_ / "stations.sqlite.part";
    qev_http_test::TestServer server_;
};

}  // namespace

TEST_F(DownloadTest, ChunksAreWrittenAndHashedAsOne) {
    std::string long_input;
    for (int i = 0; i < 200; ++i) long_input.push_back(static_cast<char>('a' + i % 26));
    struct Case {
        std::vector<std::string_view> chunks;
        std::string digest;
    };
    const std::string_view whole = long_input;
    // The two "abc" rows share a digest, so neither the split nor an empty chunk may change the
    // hash. The last row cuts 200 bytes into 63, 2, 70 and 65: the second piece covers bytes 63
    // and 64 and so crosses the first block boundary, the third crosses byte 128 and the fourth
    // byte 192.
    const Case cases[] = {
        {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {{"abc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {{"a", "", "bc"}, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        // Pieces that straddle the 64-byte blocks.
        {{whole.substr(0, 63), whole.substr(63, 2), whole.substr(65, 70), whole.substr(135)},
         sha256_hex(long_input)},
    };
    for (const Case& c : cases) {
        const int fd = open_partial();
        auto state = std::make_shared<DownloadState>(0);
        // With no manifest size the bound is the 1000 given here, well above the longest input of
        // 200 bytes, so no case meets it.
        DownloadSink sink(fd, state, ArtifactLimit::for_size(0, 1000));
        std::string fed;
        for (std::string_view chunk : c.chunks) {
            ASSERT_TRUE(sink.on_chunk(chunk));
            fed += chunk;
        }
        ::close(fd);
        EXPECT_EQ(sink.finish_hex(), c.digest) << fed;
        EXPECT_EQ(file_bytes(partial_), fed);
        EXPECT_EQ(state->snapshot().received, fed.size());
    }
}

TEST_F(DownloadTest, ResponseLengthFillsOnlyAnUnknownTotal) {
    struct Case {
        uint64_t manifest_size;
        std::optional<std::string> content_length;
        uint64_t total;
    };
    // Blanks around the number and a leading plus are accepted. Text that is not wholly a number,
    // a negative one, or one too large for 64 bits (the twenty nines) leaves the total unknown at
    // 0. A manifest size of 500 stands whatever the header says.
    const Case cases[] = {
        {0, "123", 123},      {0, " +42 ", 42}, {0, "0", 0},
        {0, std::nullopt, 0}, {0, "12a", 0},    {0, "+", 0},
        {0, "-5", 0},         {0, "", 0},       {0, "99999999999999999999", 0},
        {500, "123", 500},    {500, "x", 500},
    };
    for (const Case& c : cases) {
        auto state = std::make_shared<DownloadState>(c.manifest_size);
        // No chunk is fed here, so the sink needs no real descriptor.
        DownloadSink sink(-1, state, ArtifactLimit::for_size(c.manifest_size, 1000));
        qev_part_http::Headers headers{{"Content-Type", "application/octet-stream"}};
        // The odd capitals check that the header is found whatever its case.
        if (c.content_length) headers.push_back({"content-LENGTH", *c.content_length});
        EXPECT_TRUE(sink.on_head(200, headers));
        EXPECT_EQ(state->snapshot().total, c.total) << c.content_length.value_or("(none)");
    }
    auto state = std::make_shared<DownloadState>(0);
    DownloadSink refusing(-1, state, ArtifactLimit::for_size(0, 1000));
    // A refused status makes on_head return false before the length counts: the total stays 0
    // although the header says 10. The status is kept for the failure text.
    EXPECT_FALSE(refusing.on_head(404, {{"Content-Length", "10"}}));
    EXPECT_EQ(state->snapshot().total, 0u);
    EXPECT_EQ(refusing.refused_status(), 404);
}

TEST_F(DownloadTest, WriteFailuresAndExcessBytesEndTheTransfer) {
    // This Linux device opens normally and fails every write with ENOSPC, so the error comes from
    // the write itself.
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    DownloadSink disk_full(full, std::make_shared<DownloadState>(0),
                           ArtifactLimit::for_size(0, 1000));
    EXPECT_EQ(disk_full.on_chunk("bytes"),
              std::unexpected(qev_part_http::HttpError::Io("No space left on device")));
    ::close(full);

    // A manifest's size bounds the body; without one the unsized limit does.
    struct Case {
        uint64_t manifest_size;
        std::string reason;
    };
    const Case cases[] = {
        {5, "more bytes than the manifest's size of 5"},
        {0, "more bytes than the limit of 5 for an artifact the manifest gives no size"},
    };
    for (const Case& c : cases) {
        const int fd = open_partial();
        // Both bounds are 5 in both cases, so only the reason tells which one applied. "abc" and
        // "de" reach exactly 5 and are accepted; the sixth byte is refused and not counted.
        auto state = std::make_shared<DownloadState>(c.manifest_size, 5);
        DownloadSink capped(fd, state, ArtifactLimit::for_size(c.manifest_size, 5));
        EXPECT_TRUE(capped.on_chunk("abc"));
        EXPECT_TRUE(capped.on_chunk("de"));
        EXPECT_EQ(capped.on_chunk("f"), std::unexpected(qev_part_http::HttpError::Io(c.reason)));
        ::close(fd);
        EXPECT_EQ(state->snapshot().received, 5u);
    }
}

TEST_F(DownloadTest, AnEndlessArtifactWithoutASizeStopsAtTheLimitAndLeavesNothing) {
    // A publisher that streams for as long as the client reads (bounded, so
    // the test ends by itself even when the client never stops).
    server_.on("/endless", [](qev_http_test::ServerExchange& e) {
        if (!e.send_chunked_head(200, {{"Content-Type", "application/octet-stream"}})) return;
        const std::string piece(4096, 'x');
        // Up to 20000 pieces of 4096 bytes, about 82 MB, against a limit that 16 pieces fill. The
        // chunked response states no length, so only the count of bytes received can end it.
        for (int i = 0; i < 20000 && !e.stopping(); ++i) {
            if (!e.send_chunk(piece)) return;
        }
        e.end_chunks();
    });
    constexpr uint64_t limit = 64 * 1024;
    auto state = std::make_shared<DownloadState>(0, limit);
    qevapp::download_artifact(server_.url("/endless"), partial_, state);
    const auto ended = state->snapshot();
    EXPECT_EQ(ended.phase, DownloadPhase::Failed);
    EXPECT_EQ(ended.failure,
              "Io(\"more bytes than the limit of 65536 for an artifact the manifest gives no "
              "size\")");
    EXPECT_LE(ended.received, limit);
    EXPECT_FALSE(fs::exists(partial_));
    // A state made without a limit of its own gets 1 GiB.
    EXPECT_EQ(DownloadState(0).unsized_limit(), uint64_t{1} << 30)
        << "the limit a catalog check uses";
}

TEST_F(DownloadTest, WorkerKeepsACompleteBodyAndRemovesAFailedOne) {
    server_.respond("/ok", 200, {}, "abc");
    auto done = download("/ok", 0);
    EXPECT_EQ(done.phase, DownloadPhase::Done) << done.failure;
    EXPECT_EQ(done.digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(done.received, 3u);
    // The manifest size was 0, so this total comes from the response's length.
    EXPECT_EQ(done.total, 3u);
    EXPECT_EQ(file_bytes(partial_), "abc");

    // A refused status names the artifact and the status, as the manifest's
    // does; nothing of the refusal's body is kept.
    struct Refusal {
        std::string path;
        int status;
        std::string failure;
    };
    // The name is the last segment of the URL's path, percent-decoded: my%20stations.sqlite
    // becomes "my stations.sqlite".
    const Refusal refusals[] = {
        {"/stations.sqlite", 404, "stations.sqlite: HTTP 404"},
        {"/dir/my%20stations.sqlite", 503, "my stations.sqlite: HTTP 503"},
        {"/moved.sqlite", 301, "moved.sqlite: HTTP 301"},
    };
    for (const Refusal& r : refusals) {
        server_.respond(r.path, r.status, {}, "not here");
        // The 8-byte body is longer than the size of 3 given here, so a failure naming the status
        // shows that the status is judged before the body.
        auto refused = download(r.path, 3);
        EXPECT_EQ(refused.phase, DownloadPhase::Failed);
        EXPECT_EQ(refused.failure, r.failure);
        EXPECT_FALSE(fs::exists(partial_));
    }

    // The URL is one that succeeds above, so only opening the file can fail; the message then
    // names the partial file and not the artifact.
    auto unopenable = std::make_shared<DownloadState>(0);
    qevapp::download_artifact(server_.url("/ok"), dir_ / "no-dir" / "x.part", unopenable);
    EXPECT_EQ(unopenable->snapshot().failure, "x.part: No such file or directory");
}

// The artifact has the manifest's stall limit: a publisher that sends a few
// bytes and then nothing fails the download once that long has passed, with
// a reason that says so; one that keeps sending runs past that limit and
// completes, as it is no limit on the whole transfer.
TEST_F(DownloadTest, AStalledArtifactFailsAtTheStallLimitAndAMovingOneGoesOn) {
    using namespace std::chrono_literals;
    ScopedEnv stall_limit{"LIRRA_CATALOG_STALL_SECS", "1"};
    server_.on("/stalled.sqlite", [](qev_http_test::ServerExchange& e) {
        if (!e.send_chunked_head(200) || !e.send_chunk(std::string(1000, 's'))) return;
        // Holding the connection open for 30 s, past the 20 s bound below, means a download that
        // ended only when the server let go would fail the test.
        e.wait_for_close(30s);
    });
    const auto started = std::chrono::steady_clock::now();
    const auto stalled = download("/stalled.sqlite", 300'000);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_EQ(stalled.phase, DownloadPhase::Failed);
    EXPECT_EQ(stalled.failure, "stalled.sqlite: nothing arrived for 1 s");
    EXPECT_EQ(stalled.received, 1000u);
    EXPECT_FALSE(fs::exists(partial_));

    // Each byte goes out once the one before it has arrived, for three times
    // the stall limit.
    auto state = std::make_shared<DownloadState>(0);
    std::string sent;
    server_.on("/moving.sqlite", [&](qev_http_test::ServerExchange& e) {
        if (!e.send_chunked_head(200)) return;
        const auto until = std::chrono::steady_clock::now() + 3s;
        while (std::chrono::steady_clock::now() < until && !e.stopping()) {
            const char byte = static_cast<char>('a' + sent.size() % 26);
            if (!e.send_chunk(std::string_view(&byte, 1))) return;
            sent.push_back(byte);
            // Waiting for the client's count to catch up keeps the bytes from being sent in a
            // burst, so data keeps arriving throughout the 3 s. This is why the test holds the
            // state itself and does not use download().
            while (state->snapshot().received < sent.size() && !e.stopping()) {
                std::this_thread::yield();
            }
        }
        e.end_chunks();
    });
    const auto moving_since = std::chrono::steady_clock::now();
    qevapp::download_artifact(server_.url("/moving.sqlite"), partial_, state);
    const auto moved = state->snapshot();
    // The handler ends the body only after its own 3 s, which begin after moving_since, so a
    // completed transfer cannot be shorter.
    EXPECT_GE(std::chrono::steady_clock::now() - moving_since, 3s);
    EXPECT_EQ(moved.phase, DownloadPhase::Done) << moved.failure;
    EXPECT_EQ(moved.digest, sha256_hex(sent));
    EXPECT_EQ(file_bytes(partial_), sent);
}
