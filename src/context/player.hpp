// The playback block of the application context: what is playing, the play
// list that previous and next walk, the volume, and the triggers through
// which the commands ask the media piece to load the stream, play, pause and
// stop; they carry the media piece's names and are bound to its triggers of
// the same name.
// The media piece is the only writer of `state` and `metadata`.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev_model/app_records/records.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_piece_media/media.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"

namespace qevapp {

// The states the media piece reports and what the stream announces are the
// media piece's own types.
namespace player_state = qev_piece_media::state;
using PlayerState = qev_piece_media::MediaState;
using qev_piece_media::IcyMetadata;

// The volume when "app.volume" is absent or unreadable.
inline constexpr double default_volume = 0.85;

// A copyable bundle of handles; copies name the same signals.
struct Player {
    qev_reactive::Signal<std::optional<qev_model::Station>> station;
    qev_reactive::Signal<std::string> stream_url;
    qev_reactive::Signal<PlayerState> state;
    qev_reactive::Signal<std::optional<IcyMetadata>> metadata;
    // Station uuids in list order.
    qev_reactive::Signal<std::vector<qev_model::Bytes>> play_list;
    // 0..1.
    qev_reactive::Signal<double> volume;
    // Resumes a paused stream.
    qev_reactive::Trigger play;
    qev_reactive::Trigger pause;
    qev_reactive::Trigger stop;
    // Opens `stream_url` afresh and plays it.
    qev_reactive::Trigger load;

    // The signals and triggers under the current owner, in this order.
    static Player create(double volume);
};

// Loading or Playing: the states in which play shows as pause and the
// window is titled after the station.
bool is_loading_or_playing(const PlayerState& state);

// The stored volume: absent or not a decimal number gives 0.85 (NaN
// included), anything else is clamped to 0..1.
double volume_from_pref(const std::optional<std::string>& stored);
// The shortest decimal text that reads back as the same number ("0.5",
// "1", "0"), always with a full stop.
std::string volume_text(double volume);

// Stores "app.volume" on every change of the player's volume after the
// first run; created under the current owner.
void watch_volume(const Player& player);

}  // namespace qevapp
