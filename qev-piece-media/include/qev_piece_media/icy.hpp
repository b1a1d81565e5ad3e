// The stream-title probe: reads the title an ICY stream announces inside its
// body and keeps it in a metadata signal.
//
// Terms and invariants:
//  1. A `ProbeHandle` belongs to one media piece and names one metadata
//     signal through the per-thread probe registry; the registry entry lives
//     exactly as long as the handle.
//  2. At most one probe thread per handle has a clear `CancelFlag`; starting
//     a probe, cancelling, or dropping the last share of the handle sets the
//     flag of the running one. Flags are set once and never cleared.
//  3. A probe thread shares only its flag with the main thread; titles come
//     back through the main poster and are written only when they change.
//
// Where state moves: `start_probe` (main thread) cancels, clears the
// metadata and spawns "qev-media-icy"; `probe_loop` (probe thread) requests
// the stream every 20 seconds and posts changed titles; `deliver_title`
// (main thread) writes them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qev/borrow_cell.hpp"
#include "qev_part_http/client.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_piece_media {

// The now-playing record.
struct IcyMetadata {
    std::string title;
    std::string artist;
    std::string album;  // only in the unit-separator form
    std::string display;
    friend bool operator==(const IcyMetadata&, const IcyMetadata&) = default;
};

using MetadataSignal = qev_reactive::Signal<std::optional<IcyMetadata>>;

// "Artist - Song", "Title\x1FArtist\x1FAlbum" or a bare title; none when
// there is nothing to display.
std::optional<IcyMetadata> parse_title(std::string_view text);

// The body of a posted probe result, on the main thread.
void on_probe_result(uint64_t handle_id, std::string title);

namespace icy {

inline constexpr const char* kLogTarget = "qev_piece_media::icy::native";

// Asks one probe thread to end; shared by the handle and that thread.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

class ProbeHandle {
  public:
    explicit ProbeHandle(uint64_t id) : id_(id) {}
    ProbeHandle(const ProbeHandle&) = delete;
    ProbeHandle& operator=(const ProbeHandle&) = delete;
    // Cancels the running probe and leaves the registry (`drop_handle`).
    ~ProbeHandle();

    uint64_t id() const noexcept { return id_; }
    // Takes the running probe's flag out, if there is one.
    std::optional<CancelFlag> take_running();
    void set_running(CancelFlag flag);

  private:
    uint64_t id_;
    qev::BorrowCell<std::optional<CancelFlag>> running_{"the ICY probe handle's running probe"};
};

using SharedProbeHandle = std::shared_ptr<ProbeHandle>;

// A new handle registered with the signal; no probe runs yet.
SharedProbeHandle new_handle(MetadataSignal metadata);

// How long a probe waits between attempts: `ticks` checks of the flag, each
// followed by a sleep of `tick`. The system waits 80 × 250 ms.
struct ProbeSchedule {
    int ticks = 80;
    std::chrono::milliseconds tick{250};
};

// Cancels the running probe, clears the metadata, and starts a probe thread
// for an http:// or https:// URL (other URLs start nothing).
void start_probe(ProbeHandle& handle, std::string url, ProbeSchedule schedule = {});
// Cancels the running probe; the metadata keeps its value.
void cancel_probe(ProbeHandle& handle);
// Writes none to the handle's signal when it holds a record.
void clear_metadata(const ProbeHandle& handle);
// Cancels the running probe and removes the handle from the registry.
void drop_handle(ProbeHandle& handle);
// Writes the record to the signal registered for the id when it differs;
// an id that is no longer registered drops it.
void deliver_title(uint64_t handle_id, std::optional<IcyMetadata> metadata);

// The interval of an "icy-metaint" value: optional "+", decimal digits,
// 1 ..= 1048576 once trimmed; none otherwise.
std::optional<uint64_t> parse_metaint(std::string_view value);
// The StreamTitle field of a metadata block (padding already removed).
std::string stream_title(std::string_view block_text);
// The URL without its userinfo, query and fragment, for log lines.
std::string redact_url(std::string_view url);

// The probe's stream handler: one per request.
class IcyStreamHandler final : public qev_part_http::HttpStreamHandler {
  public:
    explicit IcyStreamHandler(CancelFlag flag) : flag_(std::move(flag)) {}
    bool on_head(uint16_t status, const qev_part_http::Headers& headers) override;
    std::expected<void, qev_part_http::HttpError> on_chunk(std::string_view bytes) override;
    // A cancelled probe stops its request whatever it waits for.
    bool stopped() const override;

    const std::optional<uint64_t>& metaint() const noexcept { return metaint_; }
    const std::optional<std::string>& title() const noexcept { return title_; }

  private:
    CancelFlag flag_;
    std::optional<uint64_t> metaint_;
    std::string buffer_;
    std::optional<std::string> title_;
};

// The probe thread's body.
void probe_loop(std::string url, CancelFlag flag, uint64_t handle_id, ProbeSchedule schedule = {});

// The number of probe threads that have not yet ended (for tests that wait
// for a thread to finish).
int live_probe_threads() noexcept;

}  // namespace icy
}  // namespace qev_piece_media
