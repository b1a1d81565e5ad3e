// A navigation-state store in memory that keeps every write, in order.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_core/nav/nav_store.hpp"

namespace pieces_test {

// Reads see the newest value of a key, while writes keeps values without their keys, repeats
// included: setting the same key to "x" twice leaves one entry in values and two in writes.
struct MemoryStore final : qev_core::nav::NavStore {
    std::map<std::string, std::string> values;
    std::vector<std::string> writes;
    std::optional<std::string> get(std::string_view key) override {
        auto it = values.find(std::string(key));
        // A missing key gives nullopt, which differs from a stored empty string.
        return it == values.end() ? std::nullopt : std::optional(it->second);
    }
    void set(std::string_view key, std::string_view value) override {
        values[std::string(key)] = std::string(value);
        writes.push_back(std::string(value));
    }
};

}  // namespace pieces_test
