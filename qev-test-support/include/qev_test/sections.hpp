// A section type for navigation tests: named by its key, parsing the five
// keys of the radio's sections.
#pragma once

#include <optional>
#include <string>

namespace qev_test {

struct Section {
    std::string name;
    std::string key() const { return name; }
    static std::optional<Section> from_key(const std::string& k) {
        for (const char* known : {"browse", "search", "playing", "library", "settings"})
            if (k == known) return Section{k};
        return std::nullopt;
    }
};

}  // namespace qev_test
