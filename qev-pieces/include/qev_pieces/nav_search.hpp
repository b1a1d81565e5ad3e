// The search of a split navigation: a search entry at the end of the header
// bar, or, where the toolkit has no toolbars, a field in the page.
//
// The search text lives in the navigation's search-text signal; the shared
// text cell holds the text last shown, so that what the user types is not
// sent back to the field and a text the application writes is.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_pieces {

// The texts offered below the search field for a search text.
using SearchSuggestions = qev::SharedFn<std::vector<std::string>(const std::string&)>;

// The search field a split navigation's piece value may ask for.
struct NavSearch {
    std::optional<std::string> initial_text;
    std::string placeholder;
    uint8_t placement = 0;  // 0 automatic, 1 header bar, 2 in the page
    // Its value is sent to the navigation node as the navigation's title.
    std::optional<qev_reactive::Signal<std::string>> value;
    std::optional<SearchSuggestions> suggestions;
};

// The search as a navigation installs it: the piece value's settings with
// the placement resolved (1 or 2) and the text cell its handlers share.
struct NavSearchSettings {
    std::optional<std::string> initial_text;
    std::string placeholder;
    uint8_t placement = 1;
    std::optional<qev_reactive::Signal<std::string>> value;
    std::optional<SearchSuggestions> suggestions;
    std::shared_ptr<qev::BorrowCell<std::string>> text;
};

// The id of the header-bar search entry.
inline constexpr const char* kNavSearchId = "qev.search";

// Copies the settings out of the piece value's search and resolves an
// automatic placement: the page when the toolkit has no toolbars, else the
// header bar. The text cell starts with the initial text (empty without).
NavSearchSettings nav_search_settings(const NavSearch& search);

// Sets up the search of the navigation node `nav` under the current owner:
// in the header bar, an entry "qev.search" registered for the current
// toolbar scope whose typing is written to `search_text`; in the page, the
// text the navigation node reports. The entry (or field) follows later
// writes of `search_text`; a value signal is sent to the node as the title
// on each change; a suggestions provider is asked on each new search text
// and the entry given its list when it differs from the last, starting with
// `initial_list`. Everything goes with the current owner.
void install_nav_search(const NavSearchSettings& settings, NodeId nav,
                        qev_reactive::Signal<std::string> search_text,
                        std::vector<std::string> initial_list);

}  // namespace qev_pieces
