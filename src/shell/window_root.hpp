// The root of one window: the window's `Scene` with its resets and the
// window-title binding, the section navigation (Browse, Search, Now Playing,
// Library, and Settings where the toolkit has no window toolbar) with the
// transport toolbar, and, in the main window only, the invisible media piece
// "player" that plays what the `Player` asks for.
//
// The main window restores and stores its section under "app.section"; a
// further window opens on Browse, stores nothing and plays nothing (it shows
// and controls the same `Player`). Main thread only.
#pragma once

#include <string>
#include <vector>

#include "context/app.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_pieces/nav_sections.hpp"
#include "qev_pieces/piece.hpp"

namespace qevapp {

inline constexpr std::string_view section_pref_key = "app.section";
// The fixed width of the content column beside a section's page.
inline constexpr double content_column_width = 360.0;

// Whether a section shows the content column: the sections whose page is the
// station pane (Browse, Search and Library).
bool has_content_column(Section section);

// The navigation's entries, from `sections`: the rows shown always with their
// titles, icons and tints, then a provider of the rows shown only where the
// toolkit has no window toolbars (Settings).
std::vector<qev_pieces::NavEntry<Section>> nav_entries();

// The rows of the sections shown only where the toolkit has no window
// toolbars; none where it has them.
std::vector<qev_pieces::NavSectionEntry<Section>> settings_nav_entries();

// The page of a section, as `sections` names it: the station pane for the
// sections with a content column (the content switch, which the navigation
// shows beside it), the Now Playing page, the Settings page.
qev_pieces::Piece section_content(Section section);

// The title of the content column: the selected station's name, else the
// title of the section (Browse's for the sections without a column).
std::string page_title(const Scene& scene);

// Builds one window's tree under `parent` and answers its root node.
qev_core::NodeId app_root(bool main_window, qev_core::NodeId parent);

}  // namespace qevapp
