/*
 * Turns raw station fields into the short strings shown to the user. The functions for a single
 * value, such as stream_label and flagged_name, answer an empty string when there is nothing to
 * show; station_subtitle and place_line test for that before they hand their parts to
 * join_details. No state is kept between calls. Genre and stream texts go through tr_now and so
 * follow the locale, while country names, language labels and digit grouping come out the same in
 * all locales.
 */
#include "pages/station_text.hpp"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <utility>

#include "catalog/catalog.hpp"
#include "context/strings.hpp"
#include "qev/utf8.hpp"
#include "qev_pieces/tr.hpp"

namespace qevapp {

namespace {

// Keys are compared exactly, case included, after short_country_name has cut a leading "The ", so
// a key that began with "The " would never match. "The Russian Federation" is looked up as
// "Russian Federation" and shown as "Russia".
constexpr std::array<std::pair<std::string_view, std::string_view>, 18> short_names{{
    {"United States Of America", "United States"},
    {"United Kingdom Of Great Britain And Northern Ireland", "United Kingdom"},
    {"Islamic Republic Of Iran", "Iran"},
    {"Czech Republic", "Czechia"},
    {"Viet Nam", "Vietnam"},
    {"Republic Of Korea", "South Korea"},
    {"Democratic People's Republic Of Korea", "North Korea"},
    {"Russian Federation", "Russia"},
    {"Republic Of Moldova", "Moldova"},
    {"Syrian Arab Republic", "Syria"},
    {"Taiwan, Republic Of China", "Taiwan"},
    {"Netherlands Kingdom Of The", "Netherlands"},
    {"Kingdom Of The Netherlands", "Netherlands"},
    {"United Republic Of Tanzania", "Tanzania"},
    {"Plurinational State Of Bolivia", "Bolivia"},
    {"Bolivarian Republic Of Venezuela", "Venezuela"},
    {"Lao People's Democratic Republic", "Laos"},
    {"Democratic Republic Of The Congo", "DR Congo"},
}};

std::string replace_all(std::string_view text, char from, char to) {
    std::string out(text);
    std::ranges::replace(out, from, to);
    return out;
}

}  // namespace

// Callers leave empty parts out: an empty one after the first text would still get its separator
// and show as a gap.
std::string join_details(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += detail_separator;
        out += part;
    }
    return out;
}

std::string short_country_name(std::string_view name) {
    if (name.starts_with("The ")) name.remove_prefix(4);
    for (const auto& [official, shown] : short_names)
        if (name == official) return std::string(shown);
    return std::string(name);
}

std::string language_label(std::string_view slug) {
    if (slug.empty()) return {};
    if (slug.size() == 2) {
        std::string out(slug);
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    // len receives the byte length of the first character, so the rest of the slug can be appended
    // untouched even when that character takes several bytes: "spanish" gives "S" and "panish". A
    // slug that does not decode comes back unchanged.
    size_t len = 0;
    const std::optional<char32_t> first = qev::utf8::decode_at(slug, 0, &len);
    if (!first) return std::string(slug);
    // Full case mapping: one letter may become several (ß gives SS).
    icu::UnicodeString upper(static_cast<UChar32>(*first));
    // The root locale keeps the result independent of the user's language; under Turkish rules "i"
    // would become a dotted capital.
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    upper.toUTF8String(out);
    out.append(slug.substr(len));
    return out;
}

std::string genre_label(std::string_view slug) {
    // "hip-hop" is looked up as "tag_hip_hop"; when that is no genre key, the label is "hip hop".
    // The check comes first so that tr_now is not asked for a key outside the genre messages.
    const std::string key = "tag_" + replace_all(slug, '-', '_');
    if (is_genre_key(key)) return qev_pieces::tr_now(key);
    return replace_all(slug, '-', ' ');
}

std::string stream_label(std::string_view codec, int64_t bitrate, bool hls) {
    std::vector<std::string> parts;
    if (hls) parts.push_back(qev_pieces::tr_now("station_hls"));
    if (!codec.empty() && codec != "UNKNOWN") parts.emplace_back(codec);
    if (bitrate > 0) {
        parts.push_back(qev_pieces::tr_now("station_bitrate", {{"kbps", bitrate}}));
    }
    return join_details(parts);
}

std::string flagged_name(std::string_view countrycode, std::string_view name) {
    // The space is added unconditionally and trimmed afterwards, so a missing flag or an empty
    // name leaves no stray blank, and with both missing the result is empty.
    const std::string text = country_flag(countrycode) + " " + std::string(name);
    return std::string(qev::utf8::trim_white_space(text));
}

std::string country_part(std::string_view countrycode, std::string_view country) {
    if (country.empty()) return {};
    return flagged_name(countrycode, short_country_name(country));
}

std::string station_subtitle(const qev_model::Station& station) {
    std::vector<std::string> parts;
    if (std::string c = country_part(station.countrycode, station.country); !c.empty())
        parts.push_back(std::move(c));
    if (std::string s = stream_label(station.codec, station.bitrate, station.hls); !s.empty())
        parts.push_back(std::move(s));
    return join_details(parts);
}

std::string format_votes(int64_t count) {
    // The magnitude in unsigned arithmetic, so the lowest count has one too.
    const uint64_t magnitude =
        count < 0 ? uint64_t{0} - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
    const std::string digits = std::to_string(magnitude);
    std::string out = count < 0 ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits still to come, this one included, are a
        // multiple of three: in "12345" that is at i = 2, giving "12,345". The test on i keeps
        // "123" from starting with a comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string place_line(const Station& station) {
    std::vector<std::string> parts;
    // The flag stands before its country, as in the station rows; without a
    // country it stands alone.
    const std::string country =
        station.country.empty() ? std::string() : short_country_name(station.country);
    if (std::string c = flagged_name(station.countrycode, country); !c.empty())
        parts.push_back(std::move(c));
    if (!station.state.empty()) parts.push_back(station.state);
    return join_details(parts);
}

std::string languages_line(std::string_view codes) {
    std::string out;
    while (true) {
        // Without a further comma, substr takes the whole rest, which makes the last code pass
        // through the same steps before the loop ends. "en, ,spanish" gives "EN, Spanish".
        const size_t comma = codes.find(',');
        const std::string_view part = qev::utf8::trim_white_space(codes.substr(0, comma));
        if (!part.empty()) {
            const std::string label = language_label(part);
            if (label.empty()) break;
            if (!out.empty()) out += ", ";
            out += label;
        }
        if (comma == std::string_view::npos) break;
        codes.remove_prefix(comma + 1);
    }
    return out;
}

}  // namespace qevapp
