// The Now Playing page: what the player holds (artwork, name, announced
// title and artist), the transport, the favourite star, the volume, the
// station's facts and Stop. Every part follows the player's signals; the
// artwork is rebuilt only when the current station changes. Main thread
// only.
#pragma once

#include <string>

#include "context/app.hpp"
#include "qev_pieces/piece.hpp"

namespace qevapp {

// The page of the window being built; it fetches the window's Scene and the
// App itself.
qev_pieces::Piece now_playing_page();

// The state's text in the current locale (tracked): "Stopped", "Connecting…",
// "Live", "Paused", "Stream ended" or "Could not play: {reason}".
std::string player_state_text(const PlayerState& state);

// The artwork of the station the signal holds now (read untracked): its
// favicon as a remote image when that is an http(s) URL, else the tile.
qev_pieces::Piece playing_art(qev_reactive::Signal<std::optional<Station>> station);

// The live texts of the page, read tracked.
std::string now_playing_name_text(const Player& player);
std::string now_playing_track_text(const Player& player);
std::string now_playing_artist_text(const Player& player);
std::string now_playing_meta_text(const Player& player);

}  // namespace qevapp
