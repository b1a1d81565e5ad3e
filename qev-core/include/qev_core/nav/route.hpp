// Route text: a path of segments separated by "/", optionally followed by
// "?" and key-value pairs separated by "&".
//
// Parsing drops empty segments and empty pairs, splits a pair at its first
// "=" (a pair without one has the empty value) and percent-decodes every
// part byte-wise: "%" with two hexadecimal digits becomes that byte, any
// other "%" stays literal, "+" stays "+". The decoded bytes are read as UTF-8
// with every invalid sequence becoming U+FFFD. Parsing never fails.
//
// Formatting escapes exactly "%", "&", "/", "=" and "?" (upper-case hex), so a
// formatted route parses back to the same segments and pairs.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qev_core::nav {

struct QueryPair {
    std::string key;
    std::string value;
    friend bool operator==(const QueryPair&, const QueryPair&) = default;
};

struct Route {
    std::vector<std::string> segments;
    std::vector<QueryPair> query;
    friend bool operator==(const Route&, const Route&) = default;
};

Route parse_route(std::string_view text);

// Segments joined by "/" with no leading "/"; "?" and the pairs when there
// is at least one pair ("key=" for an empty value).
std::string format_route(const std::vector<std::string>& segments,
                         const std::vector<QueryPair>& query = {});

}  // namespace qev_core::nav
