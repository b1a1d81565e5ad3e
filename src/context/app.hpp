// The application's two context values.
//
// - `App`: one per main thread, held by the reactive root owner and created
//   by whichever caller fetches it first; every signal in it belongs to the
//   root owner and outlives all windows. Copies share the same handles.
// - `Scene`: the selection state of one window, created by the window root
//   under its owner; the pages of that window find it as an ambient value.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/browse_route.hpp"
#include "catalog/catalog.hpp"
#include "context/player.hpp"
#include "qev_reactive/signal.hpp"
#include "sync/catalog_sync.hpp"

namespace qevapp {

inline constexpr std::string_view app_log_target = "qevapp";

struct App {
    Catalog catalog;
    CatalogSync sync;
    Player player;

    // The thread's `App`, created under the root owner on the first call.
    static App fetch();
    // Opens "lirra.db" in the data directory (in memory when that fails,
    // with the reason in the container's last error), makes the catalog
    // synchroniser and the player; only `fetch` calls it.
    static App create();
};

// The window's sections, by their stored value.
enum class Section : uint8_t { Browse = 0, Search = 1, Playing = 2, Library = 3, Settings = 4 };

// "browse", "search", "playing", "library" or "settings"; any other value
// is "browse".
std::string_view section_key(Section section);

struct Scene {
    qev_reactive::Signal<Section> section;
    // The catalog row id of the selected station.
    qev_reactive::Signal<std::optional<int64_t>> selected_station;
    // The uuids of every row of the list the selection came from, in order.
    qev_reactive::Signal<std::vector<Bytes>> list_context;
    qev_reactive::Signal<bool> station_open;
    // 0 Top, 1 Countries, 2 Genres, 3 Languages.
    qev_reactive::Signal<uint64_t> browse_tab;
    qev_reactive::Signal<std::vector<BrowseRoute>> browse_path;
    qev_reactive::Signal<std::string> search_text;
    // 0 Favorites, 1 Recents (the index of the Library page's picker).
    qev_reactive::Signal<int64_t> library_segment;
    // 0 all tags, k the k-th of the listener's tags (the tag picker's index).
    qev_reactive::Signal<int64_t> library_tag;
    qev_reactive::Signal<std::string> tag_entry;
    // A selection made together with a section change, which the section
    // reset leaves alone.
    std::shared_ptr<std::optional<int64_t>> spared;

    // The signals under the current owner, in this order.
    static Scene create();
    // The scene of the window being built: the nearest one on the current
    // owner or its ancestors. A programming error when there is none.
    static Scene fetch();

    // With a key: the list context, the selected station and the open flag,
    // in that order. Without: only the selected station is cleared.
    void select(std::vector<Bytes> list, std::optional<int64_t> station) const;
    // Switches to the section and selects the station there: the section
    // reset of this turn keeps the selection.
    void select_in_section(Section to, std::vector<Bytes> list, int64_t station) const;
};

// The effects that keep a scene consistent, under the current owner; each
// acts only on changes after its first run. A section change clears the
// selection and closes the station page, except for a selection made in the
// same turn; closing the page clears the selection; a tab change empties the
// Browse path; another catalog copy clears the selection.
void create_scene_resets(const Scene& scene, const Catalog& catalog);

}  // namespace qevapp
