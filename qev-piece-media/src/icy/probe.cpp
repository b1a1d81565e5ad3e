// The probe handle and registry (main thread) and the probe thread.
#include <pthread.h>

#include <atomic>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>

#include "qev/log.hpp"
#include "qev/quoted.hpp"
#include "qev/utf8.hpp"
#include "qev_part_http/client.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_piece_media::icy {
namespace {

using qev_part_http::HttpError;

// The program's name and version, as the build gives them.
constexpr const char* kUserAgent = QEV_MEDIA_USER_AGENT;

// Ids count up and are not handed out again, so a title that arrives after its handle is gone
// finds no entry instead of another piece's signal.
std::atomic<uint64_t> next_handle_id{1};
std::atomic<int> live_threads{0};

// Handle id to the metadata signal of the piece that made the handle.
std::unordered_map<uint64_t, MetadataSignal>& registry() {
    // Each thread has its own map and there is no lock. Handles must therefore be made, used and
    // dropped on the one thread that also runs the posted titles.
    thread_local std::unordered_map<uint64_t, MetadataSignal> map;
    return map;
}

void set_flag(const std::optional<CancelFlag>& flag) {
    // The release store pairs with the acquire load in is_set. An empty optional or a null flag is
    // ignored.
    if (flag && *flag) (*flag)->store(true, std::memory_order_release);
}

bool is_set(const CancelFlag& flag) {
    return flag->load(std::memory_order_acquire);
}

bool probes_scheme(std::string_view url) {
    return (url.size() >= 7 && url.starts_with("http://")) ||
           (url.size() >= 8 && url.starts_with("https://"));
}

// Counts a probe thread from just before its spawn to its end.
struct ThreadCount {
    ~ThreadCount() { live_threads.fetch_sub(1); }
};

}  // namespace

// The registry is per thread, so the last share of a handle has to go on the thread that made it,
// or its entry would stay behind.
ProbeHandle::~ProbeHandle() {
    drop_handle(*this);
}

std::optional<CancelFlag> ProbeHandle::take_running() {
    // Leaves nothing behind, so a second cancel finds no flag and does nothing.
    return std::exchange(*running_.borrow_mut(), std::nullopt);
}

void ProbeHandle::set_running(CancelFlag flag) {
    *running_.borrow_mut() = std::move(flag);
}

SharedProbeHandle new_handle(MetadataSignal metadata) {
    const uint64_t id = next_handle_id.fetch_add(1);
    registry().insert_or_assign(id, metadata);
    return std::make_shared<ProbeHandle>(id);
}

// Only sets the flag and does not wait. The thread ends by itself at its next check: in the loop,
// during the pause, on a chunk, or when the HTTP client asks stopped().
void cancel_probe(ProbeHandle& handle) {
    set_flag(handle.take_running());
}

void clear_metadata(const ProbeHandle& handle) {
    const auto found = registry().find(handle.id());
    if (found == registry().end()) return;
    // The signal is copied out of the map before the write, so the write does not depend on the
    // entry if something it sets off changes the registry.
    const MetadataSignal signal = found->second;
    if (signal.get_untracked().has_value()) signal.set(std::nullopt);
}

void drop_handle(ProbeHandle& handle) {
    cancel_probe(handle);
    registry().erase(handle.id());
}

void deliver_title(uint64_t handle_id, std::optional<IcyMetadata> metadata) {
    const auto found = registry().find(handle_id);
    if (found == registry().end()) return;
    const MetadataSignal signal = found->second;
    if (signal.get_untracked() != metadata) signal.set(std::move(metadata));
}

void start_probe(ProbeHandle& handle, std::string url, ProbeSchedule schedule) {
    // Cancelling and clearing come before the scheme check, so a URL that cannot be probed still
    // ends the old probe and removes the old title.
    cancel_probe(handle);
    clear_metadata(handle);
    if (!probes_scheme(url)) return;
    // Every probe gets a flag of its own. Reusing the old one would mean clearing it, which could
    // revive a thread that has not yet seen its cancellation.
    CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
    handle.set_running(flag);
    QEV_INFO(kLogTarget, "qev-piece-media: ICY probe starting for {}", redact_url(url));
    // Counted before the spawn, so that live_probe_threads cannot miss a thread that exists but
    // has not begun. The catch below takes the count back when no thread starts.
    live_threads.fetch_add(1);
    try {
        std::thread thread(
            [url = std::move(url), flag = std::move(flag), id = handle.id(), schedule]() mutable {
                // Declared first, so it is destroyed after probe_loop has returned. The thread
                // holds the id and not the handle, which may be gone by then.
                const ThreadCount counted;
                probe_loop(std::move(url), std::move(flag), id, schedule);
            });
        // The name is set before the detach, because afterwards the thread object no longer refers
        // to the thread.
        pthread_setname_np(thread.native_handle(), "qev-media-icy");
        thread.detach();
    } catch (const std::system_error& error) {
        live_threads.fetch_sub(1);
        QEV_WARN(kLogTarget, "qev-piece-media: no thread for the ICY probe: {}", error.what());
    }
}

bool IcyStreamHandler::on_head(uint16_t status, const qev_part_http::Headers& headers) {
    // Returning false refuses the body; metaint_ then stays empty, which is how probe_loop
    // recognises a refused head.
    if (status != 200) return false;
    metaint_.reset();
    for (const qev_part_http::Header& header : headers) {
        if (qev_part_http::equals_ignoring_ascii_case(header.name, "icy-metaint")) {
            metaint_ = parse_metaint(header.value);
            break;
        }
    }
    QEV_DEBUG(kLogTarget, "qev-piece-media: ICY head {}, interval {}, {} header(s)", status,
              metaint_ ? fmt::format("Some({})", *metaint_) : std::string("None"), headers.size());
    return metaint_.has_value();
}

bool IcyStreamHandler::stopped() const {
    return is_set(flag_);
}

std::expected<void, HttpError> IcyStreamHandler::on_chunk(std::string_view bytes) {
    if (is_set(flag_)) return std::unexpected(HttpError::Io("cancelled"));
    buffer_.append(bytes);
    // The body starts with this many audio bytes, then one length byte, then the metadata block.
    // With an interval of 8192 and a length byte of 3, the block has 48 bytes and 8241 bytes must
    // have arrived. Chunks may split this anywhere, so everything is gathered in buffer_ first.
    const uint64_t audio = metaint_.value_or(0);
    if (buffer_.size() <= audio) return {};
    // The cast keeps length bytes above 127 from turning negative where char is signed; the
    // largest block is 16 × 255 = 4080 bytes.
    const uint64_t length = 16 * static_cast<uint8_t>(buffer_[audio]);
    if (buffer_.size() < audio + 1 + length) return {};
    std::string text = qev::utf8::decode_lossy(std::string_view(buffer_).substr(audio + 1, length));
    while (!text.empty() && text.back() == '\0') text.pop_back();
    title_ = stream_title(text);
    // An error is how the handler ends a request that would otherwise go on as long as the stream.
    // probe_loop looks at the title first and so does not take this for a failure.
    return std::unexpected(HttpError::Io("done"));
}

void probe_loop(std::string url, CancelFlag flag, uint64_t handle_id, ProbeSchedule schedule) {
    const std::string shown = redact_url(url);
    // Starts empty for each probe, so the first title is posted even when it is an empty string;
    // later ones only when they differ.
    std::optional<std::string> last_posted;
    while (!is_set(flag)) {
        QEV_DEBUG(kLogTarget, "qev-piece-media: ICY probe of {}", shown);
        // Servers behind content networks refuse a request that names no
        // client; older stream servers answer "ICY 200 OK" for 200.
        qev_part_http::HttpRequest request = qev_part_http::HttpRequest::get(url)
                                                 .header("Icy-MetaData", "1")
                                                 .header("Accept", "*/*")
                                                 .header("User-Agent", kUserAgent);
        request.connect_timeout = std::chrono::seconds(20);
        request.status_aliases = {"ICY 200 OK"};
        IcyStreamHandler handler(flag);
        const std::expected<qev_part_http::StreamSummary, HttpError> result =
            qev_part_http::HttpClient::shared().fetch_streaming(request, handler);

        // Tested before the result, since a probe that found its title also ends with an error.
        if (const std::optional<std::string>& title = handler.title()) {
            QEV_DEBUG(kLogTarget, "qev-piece-media: ICY StreamTitle {}", qev::debug_quoted(*title));
            if (is_set(flag)) return;
            if (last_posted != *title) {
                last_posted = *title;
                // The closure owns copies of the id and the text, because it may run after this
                // thread has ended.
                qev_reactive::post_to_main([id = handle_id, text = *title]() mutable {
                    on_probe_result(id, std::move(text));
                });
            }
        } else {
            const bool accepted = handler.metaint().has_value();
            std::optional<std::string> error;
            // Three outcomes are told apart. A refused head, or a request that ended without an
            // accepted head or an error, leaves error empty and ends the probe for good. A stream
            // that broke off before its block, or any other failure, is logged and tried again
            // after the pause.
            if (result.has_value()) {
                if (accepted) error = "the stream ended before its first metadata block";
            } else if (!accepted && result.error() == HttpError::Io("aborted")) {
                // refused head: no metadata
            } else {
                error = qev_part_http::to_string(result.error());
            }
            if (!error) {
                QEV_DEBUG(kLogTarget, "qev-piece-media: {} carries no ICY metadata", shown);
                return;
            }
            QEV_DEBUG(kLogTarget, "qev-piece-media: ICY probe of {}: {}", shown, *error);
        }
        // The pause is cut into ticks so that a cancelled thread ends within about one tick (250
        // ms by default) instead of the full 20 seconds.
        for (int i = 0; i < schedule.ticks; ++i) {
            if (is_set(flag)) return;
            std::this_thread::sleep_for(schedule.tick);
        }
    }
}

int live_probe_threads() noexcept {
    return live_threads.load();
}

}  // namespace qev_piece_media::icy

namespace qev_piece_media {

void on_probe_result(uint64_t handle_id, std::string title) {
    // An empty title parses to none, which clears the record in the signal.
    icy::deliver_title(handle_id, parse_title(title));
}

}  // namespace qev_piece_media
