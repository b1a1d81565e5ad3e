// The Library page: the listener's favourites (newest first) or recently
// played stations (most recent first), chosen with a segmented control and
// optionally narrowed to the stations carrying one of the listener's tags.
// A row is keyed by the station's record id in the listener's database, so
// a station that left the installed catalog keeps its row, marked missing.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "context/app.hpp"
#include "qev_pieces/piece.hpp"

namespace qevapp {

// The page's live queries and effects belong to the owner current when it
// is made.
qev_pieces::Piece library_page(Scene scene);

// The tag chooser's options: "All tags", then the tags in their order.
std::vector<std::string> library_tag_options(const std::vector<std::string>& tags);

// The catalog station of a Library row: the favourite with that key, else
// the recent, looked up in the attached catalog; none when neither record
// exists or the catalog lacks the station. Tracks the record's station
// field and the attachment of another catalog copy.
std::optional<Station> library_station(const App& app, uint64_t key);

// The station uuid a Library row stands for, without the catalog lookup.
std::optional<Bytes> library_station_uuid(const App& app, uint64_t key);

}  // namespace qevapp
