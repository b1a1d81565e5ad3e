/*
 * Fetches an artifact over HTTP into a partial file and publishes how that went.
 * `spawn_download_worker` runs `download_artifact` on a worker; the HTTP client hands the response
 * to `DownloadSink`, first the head and then the chunks, and the sink writes, hashes and counts
 * them against a limit fixed before the request. `PartialFile` owns the descriptor and the sink
 * only borrows it, so the file has to stay open until the transfer has ended. Progress and outcome
 * pass through the mutex-guarded `DownloadState`. `write_and_digest` serves bytes that need no
 * transfer.
 */
#include "sync/download.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <utility>

#include "qev/atomic_file.hpp"
#include "qev/numbers.hpp"
#include "qev/utf8.hpp"
#include "qev_part_http/url.hpp"
#include "sync/catalog_paths.hpp"

namespace qevapp {

namespace fs = std::filesystem;
namespace http = qev_part_http;

namespace {

std::optional<uint64_t> parse_content_length(std::string_view value) {
    value = qev::utf8::trim_white_space(value);
    if (value.starts_with('+')) value.remove_prefix(1);
    // After one optional plus a digit has to follow: "+512" goes on to the parser as "512", while
    // "++512", "-1" and an empty value end here as no length.
    if (value.empty() || value.front() < '0' || value.front() > '9') return std::nullopt;
    return qev::parse_uint64(value);
}

// The last segment of the URL's path, decoded: the artifact's own name.
std::string artifact_name(std::string_view url) {
    const auto parsed = http::parse_url(url);
    // A URL that does not parse is searched as it stands, so an error text still gets a name.
    std::string_view path = parsed ? std::string_view(parsed->path) : url;
    if (const size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        path.remove_prefix(slash + 1);
    }
    // Decoded only after the split, so that an encoded slash (%2F) stays part of the name instead
    // of cutting it: "data/a%20b.sqlite" gives "a b.sqlite".
    return qev::utf8::decode_lossy(http::percent_decode(path));
}

// The partial file, created afresh (an earlier leftover is removed first, so
// O_EXCL never follows a link planted at its name) and closed exactly once.
class PartialFile {
  public:
    static std::expected<PartialFile, std::string> create(const fs::path& path) {
        if (::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(failure(path));
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) return std::unexpected(failure(path));
        return PartialFile(fd);
    }
    // The source is left with -1, which its destructor skips, so that one object alone closes the
    // descriptor.
    PartialFile(PartialFile&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    PartialFile& operator=(PartialFile&&) = delete;
    ~PartialFile() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const noexcept { return fd_; }

    // Syncs and closes; the error names the path and the cause.
    std::expected<void, std::string> sync_and_close(const fs::path& path) {
        // Given up before anything can fail, so the destructor does not close it again, even after
        // a failed close. Call this once: a second call would have no descriptor to sync.
        const int fd = std::exchange(fd_, -1);
        const bool synced = ::fsync(fd) == 0;
        // Kept before the close can overwrite errno. The file is closed even when the sync failed,
        // and the sync's error is then the one reported.
        const int sync_error = errno;
        const bool closed = ::close(fd) == 0;
        if (!synced) return std::unexpected(failure(path, sync_error));
        if (!closed) return std::unexpected(failure(path));
        return {};
    }

  private:
    explicit PartialFile(int fd) : fd_(fd) {}
    static std::string failure(const fs::path& path, int err = errno) {
        // The partial file alone: its directory is the program's.
        return system_failure(path.filename(), err);
    }
    int fd_;
};

}  // namespace

std::chrono::seconds catalog_stall_limit() {
    if (const char* env = std::getenv("LIRRA_CATALOG_STALL_SECS"); env != nullptr) {
        // Zero or text that is no number falls through to the 30 s below; 7200 is cut to 3600.
        if (const std::optional<uint64_t> secs = qev::parse_uint64(env); secs && *secs > 0)
            return std::chrono::seconds(std::min<uint64_t>(*secs, 3600));
    }
    return std::chrono::seconds(30);
}

// Phase, texts and counts are copied under one lock, so a reader that sees Done also sees the
// digest that belongs to it.
DownloadProgress DownloadState::snapshot() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

void DownloadState::add_received(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    progress_.received += bytes;
}

void DownloadState::offer_total(uint64_t bytes) {
    std::lock_guard lock(mutex_);
    // Zero stands for unknown here, so a size from the manifest, or an earlier offer, is not
    // replaced.
    if (progress_.total == 0) progress_.total = bytes;
}

void DownloadState::finish_done(std::string digest) {
    std::lock_guard lock(mutex_);
    // Leaving Running is final: a failure reported after Done changes neither the phase nor the
    // digest.
    if (progress_.phase != DownloadPhase::Running) return;
    progress_.digest = std::move(digest);
    progress_.phase = DownloadPhase::Done;
}

void DownloadState::finish_failed(std::string text) {
    std::lock_guard lock(mutex_);
    if (progress_.phase != DownloadPhase::Running) return;
    progress_.failure = std::move(text);
    progress_.phase = DownloadPhase::Failed;
}

bool DownloadSink::on_head(uint16_t status, const http::Headers& headers) {
    if (status != 200) {
        refused_status_ = status;
        return false;
    }
    if (auto length = http::find_header(headers, "content-length")) {
        // A missing or unreadable length just leaves the total unknown. The length serves progress
        // alone: the sink's limit was set when it was built and does not follow this header.
        if (auto bytes = parse_content_length(*length)) state_->offer_total(*bytes);
    }
    return true;
}

std::expected<void, http::HttpError> DownloadSink::on_chunk(std::string_view bytes) {
    // `written_` never passes the limit, so the subtraction cannot wrap. With a limit of 1000 and
    // 900 written, a chunk of 100 is taken and one of 101 is refused whole, before any of it
    // reaches the file.
    if (bytes.size() > limit_.bytes - written_) {
        return std::unexpected(http::HttpError::Io(
            limit_.source == ArtifactLimit::Source::Manifest
                ? fmt::format("more bytes than the manifest's size of {}", limit_.bytes)
                : fmt::format("more bytes than the limit of {} for an artifact the manifest "
                              "gives no size",
                              limit_.bytes)));
    }
    size_t done = 0;
    while (done < bytes.size()) {
        // A write may take fewer bytes than asked, so the loop goes on from `done`; a call
        // interrupted by a signal is repeated from the same place.
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(http::HttpError::Io(qev::error_text(errno)));
        }
        done += static_cast<size_t>(n);
    }
    // Count, digest and progress move only once the whole chunk is written; a chunk that fails
    // midway enters none of them, and its error ends the transfer.
    written_ += bytes.size();
    digest_.update(bytes);
    state_->add_received(bytes.size());
    return {};
}

void download_artifact(std::string url, fs::path partial, std::shared_ptr<DownloadState> state) {
    auto file = PartialFile::create(partial);
    if (!file) {
        state->finish_failed(std::move(file.error()));
        return;
    }
    auto remove_partial = [&] {
        std::error_code ignored;
        fs::remove(partial, ignored);
    };
    // The total is read before the request starts, when it can only be the manifest's size; a
    // later Content-Length therefore cannot become the limit.
    DownloadSink sink(file->fd(), state,
                      ArtifactLimit::for_size(state->snapshot().total, state->unsized_limit()));
    // The request takes the URL over by move, and the failure texts below still need it for the
    // artifact's name.
    const std::string url_text = url;
    http::HttpRequest request = http::HttpRequest::get(std::move(url));
    const std::chrono::seconds stall_limit = catalog_stall_limit();
    request.connect_timeout = stall_limit;
    auto streamed = http::HttpClient::shared().fetch_streaming(request, sink);
    // Closed whatever the transfer's result, so that the file is no longer open when it is
    // removed. If both failed, the transfer's error is the one told.
    auto closed = file->sync_and_close(partial);
    if (!streamed) {
        remove_partial();
        // A refused status is the publisher's answer, named as the manifest's
        // own is; the transfer's "aborted" would only hide it.
        const http::HttpError& error = streamed.error();
        if (sink.refused_status()) {
            state->finish_failed(
                fmt::format("{}: HTTP {}", artifact_name(url_text), *sink.refused_status()));
        } else if (error.kind == http::HttpError::Kind::Timeout) {
            state->finish_failed(fmt::format("{}: nothing arrived for {} s",
                                             artifact_name(url_text), stall_limit.count()));
        } else {
            state->finish_failed(http::to_string(error));
        }
        return;
    }
    if (!closed) {
        remove_partial();
        state->finish_failed(std::move(closed.error()));
        return;
    }
    // Reached only after the sync and close succeeded, so whoever sees Done can open the partial
    // file and find all its bytes there.
    state->finish_done(sink.finish_hex());
}

void spawn_download_worker(std::string url, fs::path partial, std::shared_ptr<DownloadState> state,
                           const WorkerStart& start) {
    // A failure inside the worker is the download's outcome.
    qev_core::present::run_on_worker(
        start,
        [url = std::move(url), partial = std::move(partial), state]() mutable {
            // `state` is copied into both callbacks, not moved, so each keeps the block alive for
            // itself and the failure callback can still report when this one never runs.
            download_artifact(std::move(url), std::move(partial), state);
        },
        [state](std::string text) { state->finish_failed(std::move(text)); });
}

std::expected<WrittenDigest, std::string> write_and_digest(const fs::path& path,
                                                           std::string_view bytes) {
    if (auto written = qev::write_file_atomically(path, bytes, {.mode = 0666}); !written) {
        return std::unexpected(system_failure(path.filename(), written.error().code));
    }
    // Computed from the bytes in memory, not read back from the file, and only once the write has
    // succeeded.
    return WrittenDigest{qev::digest_hex(qev::DigestAlgorithm::sha256, bytes), bytes.size()};
}

}  // namespace qevapp
