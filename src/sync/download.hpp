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
//    0) the response's Content-Length. More bytes than a non-zero manifest
//    size end the transfer.
// 3. The outcome leaves running exactly once; a worker that cannot start is
//    a failed outcome at once.
// 4. The block's lock is held only for a few field copies, never across the
//    file, the hashing or the network.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "qev/digest.hpp"
#include "qev_part_http/client.hpp"

namespace qevapp {

enum class DownloadPhase : uint8_t { Running, Done, Failed };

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
    explicit DownloadState(uint64_t total) { progress_.total = total; }

    DownloadProgress snapshot() const;

    // The worker's side.
    void add_received(uint64_t bytes);
    // Takes a response length only while no total is known.
    void offer_total(uint64_t bytes);
    // The first outcome stays; later ones are ignored.
    void finish_done(std::string digest);
    void finish_failed(std::string text);

  private:
    mutable std::mutex mutex_;
    DownloadProgress progress_;
};

// The worker's stream handler: the open partial file, the running digest,
// and the shared block. Runs on the worker thread.
class DownloadSink final : public qev_part_http::HttpStreamHandler {
  public:
    // `size_limit`: the manifest's size; more bytes end the transfer (0: no
    // limit).
    DownloadSink(int fd, std::shared_ptr<DownloadState> state, uint64_t size_limit)
        : fd_(fd), state_(std::move(state)), size_limit_(size_limit) {}

    bool on_head(uint16_t status, const qev_part_http::Headers& headers) override;
    std::expected<void, qev_part_http::HttpError> on_chunk(std::string_view bytes) override;

    std::string finish_hex() const { return digest_.finish_hex(); }

  private:
    int fd_;
    std::shared_ptr<DownloadState> state_;
    uint64_t size_limit_;
    uint64_t written_ = 0;
    qev::Digest digest_{qev::DigestAlgorithm::sha256};
};

// Runs the download on the calling thread and stores its outcome. The
// request has a 600 s connect and stall limit and no total limit.
void download_artifact(std::string url, std::filesystem::path partial,
                       std::shared_ptr<DownloadState> state);

// Starts `job` on a thread nobody joins; throws std::system_error when no
// thread can be created.
using WorkerStart = std::function<void(std::function<void()> job)>;
void start_detached_thread(std::function<void()> job);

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
// into place) and digests them; the error is "{path}: {system error text}".
std::expected<WrittenDigest, std::string> write_and_digest(const std::filesystem::path& path,
                                                           std::string_view bytes);

}  // namespace qevapp
