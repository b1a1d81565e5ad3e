// Header pairs and the ASCII case-insensitive name comparison HTTP uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qev_part_http {

struct Header {
    std::string name;
    std::string value;
    bool operator==(const Header&) const = default;
};

using Headers = std::vector<Header>;

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept;

// The value of the first header with that name (ASCII case-insensitive).
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

}  // namespace qev_part_http
