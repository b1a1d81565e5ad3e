// The download sink and worker: what reaches the partial file is what is
// hashed, lengths and sizes as the block records them, and what a failed
// transfer leaves.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "publisher.hpp"
#include "qev_http_test/test_server.hpp"
#include "sync/download.hpp"

using namespace lirra_test;
using qevapp::DownloadPhase;
using qevapp::DownloadSink;
using qevapp::DownloadState;

namespace {

class DownloadTest : public ::testing::Test {
  protected:
    ~DownloadTest() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    int open_partial() {
        const int fd = ::open(partial_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        return fd;
    }

    // Runs the worker on this thread against the test server's path.
    qevapp::DownloadProgress download(std::string_view path, uint64_t manifest_size) {
        auto state = std::make_shared<DownloadState>(manifest_size);
        qevapp::download_artifact(server_.url(path), partial_, state);
        return state->snapshot();
    }

    fs::path dir_ = make_temp_dir();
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
        DownloadSink sink(fd, state, 0);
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
    const Case cases[] = {
        {0, "123", 123},      {0, " +42 ", 42}, {0, "0", 0},
        {0, std::nullopt, 0}, {0, "12a", 0},    {0, "+", 0},
        {0, "-5", 0},         {0, "", 0},       {0, "99999999999999999999", 0},
        {500, "123", 500},    {500, "x", 500},
    };
    for (const Case& c : cases) {
        auto state = std::make_shared<DownloadState>(c.manifest_size);
        DownloadSink sink(-1, state, c.manifest_size);
        qev_part_http::Headers headers{{"Content-Type", "application/octet-stream"}};
        if (c.content_length) headers.push_back({"content-LENGTH", *c.content_length});
        EXPECT_TRUE(sink.on_head(200, headers));
        EXPECT_EQ(state->snapshot().total, c.total) << c.content_length.value_or("(none)");
    }
    auto state = std::make_shared<DownloadState>(0);
    DownloadSink refusing(-1, state, 0);
    EXPECT_FALSE(refusing.on_head(404, {{"Content-Length", "10"}}));
    EXPECT_EQ(state->snapshot().total, 0u);
}

TEST_F(DownloadTest, WriteFailuresAndExcessBytesEndTheTransfer) {
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    DownloadSink disk_full(full, std::make_shared<DownloadState>(0), 0);
    EXPECT_EQ(disk_full.on_chunk("bytes"),
              std::unexpected(qev_part_http::HttpError::Io("No space left on device")));
    ::close(full);

    const int fd = open_partial();
    auto state = std::make_shared<DownloadState>(5);
    DownloadSink capped(fd, state, 5);
    EXPECT_TRUE(capped.on_chunk("abc"));
    EXPECT_TRUE(capped.on_chunk("de"));
    EXPECT_EQ(
        capped.on_chunk("f"),
        std::unexpected(qev_part_http::HttpError::Io("more bytes than the manifest's size of 5")));
    ::close(fd);
    EXPECT_EQ(state->snapshot().received, 5u);
}

TEST_F(DownloadTest, WorkerKeepsACompleteBodyAndRemovesAFailedOne) {
    server_.respond("/ok", 200, {}, "abc");
    auto done = download("/ok", 0);
    EXPECT_EQ(done.phase, DownloadPhase::Done) << done.failure;
    EXPECT_EQ(done.digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(done.received, 3u);
    EXPECT_EQ(done.total, 3u);
    EXPECT_EQ(file_bytes(partial_), "abc");

    server_.respond("/missing", 404, {}, "not here");
    auto refused = download("/missing", 3);
    EXPECT_EQ(refused.phase, DownloadPhase::Failed);
    EXPECT_EQ(refused.failure, "Io(\"aborted\")");
    EXPECT_FALSE(fs::exists(partial_));

    auto unopenable = std::make_shared<DownloadState>(0);
    qevapp::download_artifact(server_.url("/ok"), dir_ / "no-dir" / "x.part", unopenable);
    EXPECT_EQ(unopenable->snapshot().failure,
              (dir_ / "no-dir" / "x.part").string() + ": No such file or directory");
}
