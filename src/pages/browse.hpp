// The Browse pane: the catalog cut four ways, chosen with a segmented
// control in the window's toolbar: Top (a station list), Countries, Genres
// and Languages (lists of catalog groups with their station counts).
// Choosing a group pushes that group's station list onto a navigation stack
// whose path lives in the window's scene, so a pushed page survives the
// pane's rebuilds. Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/toolbar_items.hpp"
#include "qev_reactive/signal.hpp"

namespace qevapp {

// The Browse section's content: the stack with the tab control as its
// page's toolbar (re-listed when the tab or the path changes).
qev_pieces::Piece browse_pane(Scene scene);

// The navigation stack over the scene's Browse path ("browse-stack"); its
// root page shows the list of the scene's Browse tab.
qev_pieces::Piece browse_stack(Scene scene);

// The segmented control "tb-cut" over the tab, or nothing while a page is
// pushed (tracked read of the path).
std::vector<qev_pieces::ToolbarItem> browse_tabs(
    qev_reactive::Signal<uint64_t> tab, qev_reactive::Signal<std::vector<BrowseRoute>> path);

// Which catalog groups a group list shows.
enum class BrowseGroups : uint8_t { Countries, Genres, Languages };

// A list of catalog groups; choosing one replaces the Browse path with that
// group's route.
qev_pieces::Piece browse_catalog_list(Scene scene, BrowseGroups kind,
                                      qev_reactive::Signal<std::vector<CatalogFacet>> groups,
                                      std::string element_id);

// The page of a pushed route: its station list ("browse-list"), whose
// query belongs to the owner current when it is made.
qev_pieces::Piece browse_route_page(Scene scene, const BrowseRoute& route);

// The name a group row shows: flag and short name for a country, the genre
// or language label for a slug.
std::string browse_group_name(BrowseGroups kind, const CatalogFacet& group);

}  // namespace qevapp
