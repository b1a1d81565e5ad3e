// What fills a window's content area for the sections with a station list
// (Browse, Search and Library): the content switch shows the catalog state
// page until a catalog is attached, then the section's page; the station
// pane beside it shows the station page of the selected station, or a
// prompt while there is none. Both read the window's `Scene` where they are
// built (a programming error without one) and the application's `App`.
// A page is built when its section is chosen and disposed when another is:
// what must survive lives in the scene. Main thread only.
#pragma once

#include "qev_pieces/piece.hpp"

namespace qevapp {

qev_pieces::Piece content_switch();

qev_pieces::Piece station_pane();

}  // namespace qevapp
