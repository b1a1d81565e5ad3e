// The answer to a presented modal: a chosen button, an entered text, chosen
// paths, or no answer at all (the modal was dismissed or cancelled).
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace qev_core {

// The alert's response id as given: button indices count from 0; a negative
// choice is passed on unchanged for the presenter to interpret.
struct ChosenButton {
    int64_t index = 0;
    friend bool operator==(const ChosenButton&, const ChosenButton&) = default;
};
struct EnteredText {
    std::string text;
    friend bool operator==(const EnteredText&, const EnteredText&) = default;
};
struct ChosenPaths {
    std::vector<std::string> paths;
    friend bool operator==(const ChosenPaths&, const ChosenPaths&) = default;
};
struct Dismissed {
    friend bool operator==(const Dismissed&, const Dismissed&) = default;
};

using PresentResponse = std::variant<ChosenButton, EnteredText, ChosenPaths, Dismissed>;

}  // namespace qev_core
