// The catalog download worker: streams the artifact from an HTTP publisher
// into the partial file on a thread of its own, hashing every chunk as it is
// written, and reports progress and outcome through one small block shared
// with the check that polls it. Also the digest of the local sources, whose
// bytes are already in memory.
//
// Invariants:
// 1. The partial file holds exactly the bytes hashed: every write is checked,
//    and the file is synced and closed before the outcome turns done. Any
//    failure, a refused status included, removes the partial file.
// 2. `received` only grows; `total` is the manifest's size, or (when that is
//    0) the response's Content-Length. More bytes than the manifest's size
//    end the transfer; a manifest without a size still bounds the artifact
//    by the block's unsized limit, so an endless body never fills the disk.
// 3. The outcome leaves running exactly once; a worker that cannot start is
//    a failed outcome at once.
// 4. The block's lock is held only for a few field copies, never across the
//    file, the hashing or the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "qev/digest.hpp"
#include "qev_core/present/worker_result.hpp"
#include "qev_part_http/client.hpp"

namespace qevapp {

enum class DownloadPhase : uint8_t { Running, Done, Failed };

// The most an artifact whose manifest gives no size may have.
inline constexpr uint64_t kUnsizedArtifactLimit = uint64_t{1} << 30;

// How long the manifest's exchange and the artifact's may each go without a
// byte before they fail: 30 s, or the whole seconds of
// LIRRA_CATALOG_STALL_SECS when that is set (at most an hour; tests shorten
// it to see a stalled publisher fail quickly).
std::chrono::seconds catalog_stall_limit();

// A copy of the shared block, taken under its lock.
struct DownloadProgress {
    DownloadPhase phase = DownloadPhase::Running;
    std::string failure;  // the worker's text when Failed
    std::string digest;   // 64 lower-case hex digits when Done
    uint64_t received = 0;
    uint64_t total = 0;
};

class DownloadState {
  public:
    // `total`: the manifest's artifact size, 0 when it gives none.
    // `unsized_limit`: the most bytes taken when there is no such size.
    explicit DownloadState(uint64_t total, uint64_t unsized_limit = kUnsizedArtifactLimit)
        : unsized_limit_(unsized_limit) {
        progress_.total = total;
    }

    DownloadProgress snapshot() const;
    uint64_t unsized_limit() const noexcept { return unsized_limit_; }

    // The worker's side.
    void add_received(uint64_t bytes);
    // Takes a response length only while no total is known.
    void offer_total(uint64_t bytes);
    // The first outcome stays; later ones are ignored.
    void finish_done(std::string digest);
    void finish_failed(std::string text);

  private:
    const uint64_t unsized_limit_;
    mutable std::mutex mutex_;
    DownloadProgress progress_;
};

// How many bytes a sink takes, and where that number came from (it names
// the cause when a body goes past it).
struct ArtifactLimit {
    enum class Source : uint8_t { Manifest, Unsized };
    uint64_t bytes = 0;
    Source source = Source::Manifest;

    // The manifest's size, or the unsized limit when the manifest gives 0.
    static ArtifactLimit for_size(uint64_t manifest_size, uint64_t unsized_limit) {
        if (manifest_size != 0) return {manifest_size, Source::Manifest};
        return {unsized_limit, Source::Unsized};
    }
};

// The worker's stream handler: the open partial file, the running digest,
// and the shared block. Runs on the worker thread.
class DownloadSink final : public qev_part_http::HttpStreamHandler {
  public:
    // More bytes than `limit` end the transfer.
    DownloadSink(int fd, std::shared_ptr<DownloadState> state, ArtifactLimit limit)
        : fd_(fd), state_(std::move(state)), limit_(limit) {}

    // Refuses any status but 200, and remembers the refused one.
    bool on_head(uint16_t status, const qev_part_http::Headers& headers) override;
    std::expected<void, qev_part_http::HttpError> on_chunk(std::string_view bytes) override;

    std::string finish_hex() const { return digest_.finish_hex(); }
    const std::optional<uint16_t>& refused_status() const noexcept { return refused_status_; }

  private:
    int fd_;
    std::shared_ptr<DownloadState> state_;
    ArtifactLimit limit_;
    std::optional<uint16_t> refused_status_;
    uint64_t written_ = 0;
    qev::Digest digest_{qev::DigestAlgorithm::sha256};
};

// Runs the download on the calling thread and stores its outcome. The
// request has `catalog_stall_limit` as its connect and stall limit and no
// total limit, so a slow download goes on while bytes arrive; a stall fails
// as "{artifact name}: nothing arrived for {seconds} s". A status other than
// 200 fails as "{artifact name}: HTTP {status}", the name being the URL's
// last path segment, decoded.
void download_artifact(std::string url, std::filesystem::path partial,
                       std::shared_ptr<DownloadState> state);

// How the catalog's workers start: the executor's worker start.
using qev_core::present::start_detached_thread;
using qev_core::present::WorkerStart;

// Runs `download_artifact` on a worker started by `start`. When the worker
// cannot start, the outcome is failed with "failed to spawn thread: {}".
void spawn_download_worker(std::string url, std::filesystem::path partial,
                           std::shared_ptr<DownloadState> state,
                           const WorkerStart& start = start_detached_thread);

struct WrittenDigest {
    std::string digest;  // 64 lower-case hex digits
    uint64_t size = 0;
};

// Writes `bytes` to `path` through the one atomic writer (synced, renamed
// into place) and digests them; the error is "{file name}: {system error
// text}".
std::expected<WrittenDigest, std::string> write_and_digest(const std::filesystem::path& path,
                                                           std::string_view bytes);

}  // namespace qevapp
