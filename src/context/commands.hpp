// The playback and favourite commands: plain functions over a copy of the
// player's handles. They never talk to the media piece; they write the
// player's signals and fire its triggers. Menu items, toolbar items and
// buttons call the same functions. Main thread, inside event handlers,
// except `current_index` and `is_favorite`, which read tracked so that a
// control showing them follows the player.
//
// Firing a trigger only queues the effects that track it; they act at the
// next flush and read the player's signals then. Handlers run in a batch,
// so a command called from one returns before anything is acted on: the
// flush comes at the end of the handler's batch. A command therefore writes
// the station and the URL first and fires last. Where the firings are
// acted on:
//  - `load`, `play`, `pause`, `stop`: `media_piece` in
//    src/shell/window_root.cpp binds them to the media piece's triggers of
//    the same name (the main window's only); the piece's trigger effects
//    send the renderer one command each, `load` with the URL it reads then.
//    `stop` is also fired directly by the Stop menu item (app_entry.cpp),
//    the transport (transport.cpp) and the Now Playing page.
//  - `open_current_station` changes the scene's section and selection; the
//    scene's resets (`create_scene_resets`, src/context/app.cpp) run in the
//    same flush and keep that selection (see app.hpp).
//  - The favourite commands write the listener's store at once; the pages
//    follow it through their live queries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "context/app.hpp"

namespace qevapp {

// The address a stream plays from: its resolved address when the catalog
// gives one, else its listed one. A station's own stream and each of its
// variants follow this rule.
std::string stream_url(std::string_view url, std::string_view url_resolved);

// The stream a station plays: "url_resolved" when not empty, else "url".
std::string station_stream_url(const Station& station);

// Whether a URL from the catalog may be opened or fetched: absolute http or
// https with a host. Catalog data decides what the player and the links
// open, so nothing else passes.
bool is_web_url(std::string_view url);
// The stream URL the player is handed: the parsed URL serialised, when the
// text is an absolute http or https URL with a host whose serialised form is
// a valid URL (every "%" starts an escape, the user info decodes to UTF-8)
// that reads back to itself. What
// was checked is what plays: the raw text is never handed on.
std::optional<std::string> playable_url(std::string_view url);

// Logs, records the play, takes `list` as the play list when it is not
// empty, sets the station and the serialised URL and fires `load`. A URL
// that `playable_url` refuses plays nothing.
void play_station(const Player& player, const Station& station, std::string url,
                  std::vector<Bytes> list);

// Idle, Ended, Error: fires `load` for the current station (when there is
// one with a URL); Loading, Playing: fires `pause`; Paused: fires `play`.
void toggle_playback(const Player& player);

// Plays the neighbour `step` places away in the play list; no wrap, and
// nothing when the current station is not in the list or the catalog does
// not know the neighbour.
void play_adjacent(const Player& player, int64_t step);

// The first position of the current station in the play list (tracked).
std::optional<size_t> current_index(const Player& player);

// Whether the current station is a favourite (tracked).
bool is_favorite(const Player& player);

// Adds or removes the current station's favourite.
void toggle_current_favorite(const Player& player);

// Shows the current station's page in the Library section.
void open_current_station(const Player& player, const Catalog& catalog, const Scene& scene);

}  // namespace qevapp
