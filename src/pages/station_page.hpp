// The station page: one station of the attached catalog with its play
// controls (one button, or one per distinct stream variant), the favourite
// button, the homepage link, its facts and genres, and the listener's own
// note and tags. The page reads the station once, when it is built; only
// the playback-state line, the favourite label, the note and the tag chips
// follow later changes. Main thread only.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "context/app.hpp"
#include "qev_pieces/piece.hpp"

namespace qevapp {

// The page of the catalog station with this row id; an empty column when
// the catalog has no such station. Built inside an untracked run under the
// owner that disposes the page.
qev_pieces::Piece station_page(const App& app, const Scene& scene, int64_t key);

// "Remove from Favorites" while the station is a favourite, else "Add to
// Favorites", in the current locale (tracked: the favourites query and the
// locale).
std::string favorite_button_label(std::span<const uint8_t> uuid, const Catalog& catalog);

// The variants that differ in codec, bitrate or HLS flag, the first of each
// kind kept, in their order.
std::vector<StreamVariant> distinct_variants(std::vector<StreamVariant> variants);

// The element id of a user-tag chip: "station-user-tag-" and the tag with
// every space turned into "-".
std::string user_tag_chip_id(std::string_view tag);

}  // namespace qevapp
