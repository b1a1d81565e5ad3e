// The media piece: one stream played by whatever renderer the toolkit has
// for the kind "qev.piece.media".
//
// Terms and invariants:
//  1. The piece never touches the toolkit. It mounts a leaf whose props are a
//     `MediaProps`, sends `MediaCommand`s to the node's renderer as prop
//     updates, and turns the renderer's "media:state" custom events into
//     writes of its state signal.
//  2. Trigger effects act only on runs after their first: `play`, `pause`
//     and `stop` send one command each; `load` reads the URL then, restarts
//     the title probe and sends `Load`. A change of the URL alone reloads
//     nothing.
//  3. The state and metadata signals are written only when the new value
//     differs from the one they hold.
//  4. The probe handle lives with the stop and load effects; when the last
//     goes, the running probe is cancelled.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"

namespace qev_piece_media {

using qev_core::NodeId;

inline constexpr std::string_view kMediaKind = "qev.piece.media";
// The name of the renderer's state reports.
inline constexpr std::string_view kStateEvent = "media:state";

// The props record of a "qev.piece.media" node.
struct MediaProps {
    std::string url;
    double volume = 1.0;  // already in [0, 1]
    bool autoplay = false;
    bool loop = false;
    bool muted = false;
    bool audio_only = false;
    friend bool operator==(const MediaProps&, const MediaProps&) = default;
};

namespace command {
struct Play {
    friend bool operator==(Play, Play) = default;
};
struct Pause {
    friend bool operator==(Pause, Pause) = default;
};
struct Stop {
    friend bool operator==(Stop, Stop) = default;
};
struct SetVolume {
    double volume = 1.0;
    friend bool operator==(SetVolume, SetVolume) = default;
};
struct Load {
    std::string url;
    friend bool operator==(const Load&, const Load&) = default;
};
}  // namespace command

// What the piece sends to its renderer.
using MediaCommand =
    std::variant<command::Play, command::Pause, command::Stop, command::SetVolume, command::Load>;

namespace state {
struct Idle {
    friend bool operator==(Idle, Idle) = default;
};
struct Loading {
    friend bool operator==(Loading, Loading) = default;
};
struct Playing {
    friend bool operator==(Playing, Playing) = default;
};
struct Paused {
    friend bool operator==(Paused, Paused) = default;
};
struct Ended {
    friend bool operator==(Ended, Ended) = default;
};
struct Error {
    std::string message;
    friend bool operator==(const Error&, const Error&) = default;
};
}  // namespace state

// The playback state.
using MediaState = std::variant<state::Idle, state::Loading, state::Playing, state::Paused,
                                state::Ended, state::Error>;

// The codes a "media:state" report carries in its number.
enum class StateCode : int32_t {
    Stopped = 0,
    Loading = 1,
    Playing = 2,
    Paused = 3,
    Ended = 4,
    Error = 5,
    Title = 6,
};

// The code of a report's number: truncated toward zero, saturated to the
// 32-bit range, NaN as 0.
int32_t state_code(double number) noexcept;
// The state of a code (other than 6); unknown codes are Idle.
MediaState state_for_code(int32_t code, std::string_view message);

// The piece value; the build consumes it.
struct Media : qev_pieces::Decoratable<Media> {
    std::optional<qev_pieces::NumberSource> volume;
    qev_pieces::TextSource url;
    std::optional<qev_reactive::Trigger> play;
    std::optional<qev_reactive::Trigger> pause;
    std::optional<qev_reactive::Trigger> stop;
    std::optional<qev_reactive::Trigger> load;
    std::optional<qev_reactive::Signal<MediaState>> state;
    std::optional<MetadataSignal> metadata;
    bool autoplay = false;
    bool loop = false;
    bool muted = false;
    bool audio_only = false;

    NodeId build(NodeId parent) &&;
};

// The build of a `Media` value under the parent.
NodeId build(Media media, NodeId parent);

// The handler the build registers on its node: custom events are state
// reports; everything else is ignored.
void on_node_event(const qev_core::tree::NodeEvent& event,
                   const std::optional<qev_reactive::Signal<MediaState>>& state,
                   const std::optional<MetadataSignal>& metadata);
void on_state_event(const qev_core::tree::events::Custom& report,
                    const std::optional<qev_reactive::Signal<MediaState>>& state,
                    const std::optional<MetadataSignal>& metadata);

}  // namespace qev_piece_media
