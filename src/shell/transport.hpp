// The window's transport toolbar: the status text saying what is playing,
// then previous, play or pause, next, stop and favourite. The toolbar
// decorator re-runs `transport_toolbar` whenever a signal it read changes,
// so labels, icons and enabled states follow the player. Main thread only.
#pragma once

#include <string>
#include <vector>

#include "context/app.hpp"
#include "qev_pieces/toolbar_items.hpp"

namespace qevapp {

// Nothing without a current station; the name, then " · " and the state
// while connecting ("Connecting…") or after an error ("Offline"), or the
// announced title while there is one (tracked).
std::string now_playing_status(const App& app);

// The six items, the status text among them (tracked).
std::vector<qev_pieces::ToolbarItem> transport_items(const Player& player, const App& app);

// The six items, or none where the toolkit has no toolbars (tracked).
std::vector<qev_pieces::ToolbarItem> transport_toolbar(const Player& player, const App& app);

}  // namespace qevapp
