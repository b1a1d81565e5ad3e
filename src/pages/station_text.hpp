// Display texts made from catalog values, shared by the station rows and
// the pages: short country names, language and genre labels, the stream
// facts, and a station's detail, place and languages lines. Texts shown
// together are joined with " · ". Texts that come from the catalog read the
// current locale tracked.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "qev_model/app_records/records.hpp"

namespace qevapp {

inline constexpr std::string_view detail_separator = " · ";

// The parts joined with " · ".
std::string join_details(const std::vector<std::string>& parts);

// Without a leading "The ", then the usual short form of a long official
// name ("United Kingdom Of Great Britain And Northern Ireland" is "United
// Kingdom"); other names as they are.
std::string short_country_name(std::string_view name);

// Two-letter slugs upper-cased ("EN"); longer ones with a capital first
// letter ("Spanish").
std::string language_label(std::string_view slug);

// The genre message of the slug ("-" read as "_") when the catalog has one,
// else the slug with spaces for "-".
std::string genre_label(std::string_view slug);

// HLS, the codec (unless exactly "UNKNOWN") and the bitrate (when above 0).
std::string stream_label(std::string_view codec, int64_t bitrate, bool hls);

// The flag of the code, a space and the name, trimmed: no flag and no
// leading space for a code that is not two letters.
std::string flagged_name(std::string_view countrycode, std::string_view name);

// Flag and short country name, when there is a country.
std::string country_part(std::string_view countrycode, std::string_view country);

// The country part and the stream label; no genres.
std::string station_subtitle(const qev_model::Station& station);

// The country with its flag before it ("🇩🇪 Germany", the flag alone
// without a country name) and the state, each when not empty, joined with
// " · ".
std::string place_line(const qev_model::Station& station);

// The display labels of the comma-separated language codes (each trimmed,
// empty ones skipped), joined with ", "; the list ends at the first code
// that has no label.
std::string languages_line(std::string_view codes);

// The digits of the count's magnitude in groups of three separated by ",",
// with one leading "-" for a negative count ("12,345", "-1,500"): vote and
// station counts.
std::string format_votes(int64_t count);

}  // namespace qevapp
