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

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "catalog/browse_route.hpp"
#include "catalog/catalog.hpp"
#include "context/player.hpp"
#include "qev/rgba.hpp"
#include "qev_pieces/nav_sections.hpp"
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

// Whether the program is quitting with changes to the listener's library
// that could not be stored: one signal of the thread under the root owner,
// made on the first call; false until `say_unsaved_changes_at_quit` sets it.
qev_reactive::Signal<bool> quitting_unsaved();

// At quit: tries the library's queued writes once more and, when they still
// cannot be stored, logs that they are lost with the cause and sets
// `quitting_unsaved`, so that a window still shown says so. `App::create`
// runs it when the program is about to terminate.
void say_unsaved_changes_at_quit(ModelContainer& container);

// The window's sections, by their stored value; `sections` below describes
// each one.
enum class Section : uint8_t { Browse = 0, Search = 1, Playing = 2, Library = 3, Settings = 4 };

// What a section shows beside the sidebar.
enum class SectionPage : uint8_t {
    StationPane,  // the station pane, with the content column beside it
    NowPlaying,
    Settings,
};

// Where a section has a sidebar row: always, or only where the toolkit has
// no window toolbars (elsewhere the page is reached as a preferences window).
enum class SectionRow : uint8_t { Always, WithoutWindowToolbars };

// One section of the window: its route key (stored as the selected section),
// the message key of its title, its sidebar icon and tint, and its page.
struct SectionInfo {
    Section section;
    std::string_view key;
    std::string_view title;
    std::string_view icon;
    qev::Rgba tint;
    SectionPage page;
    SectionRow row = SectionRow::Always;
};

// An opaque colour from 8-bit channels.
constexpr qev::Rgba opaque_rgb(int red, int green, int blue) {
    return qev::Rgba{red / 255.0, green / 255.0, blue / 255.0, 1.0};
}

// The sections in sidebar order, each at the index of its stored value; a new
// section is a value of `Section` and a row here.
inline constexpr std::array sections{
    SectionInfo{Section::Browse, "browse", "nav_browse", "nav_browse", opaque_rgb(59, 130, 246),
                SectionPage::StationPane},
    SectionInfo{Section::Search, "search", "nav_search", "nav_search", opaque_rgb(139, 92, 246),
                SectionPage::StationPane},
    SectionInfo{Section::Playing, "playing", "nav_playing", "nav_playing", opaque_rgb(16, 185, 129),
                SectionPage::NowPlaying},
    SectionInfo{Section::Library, "library", "nav_library", "nav_library", opaque_rgb(239, 68, 68),
                SectionPage::StationPane},
    SectionInfo{Section::Settings, "settings", "nav_settings", "tab_settings",
                opaque_rgb(107, 114, 128), SectionPage::Settings,
                SectionRow::WithoutWindowToolbars},
};

// The section's row of `sections`; null for a value that names no section.
const SectionInfo* section_info(Section section);

// The section's route key; "browse" for a value that names no section.
std::string_view section_key(Section section);

// The Browse section's tabs, by their index in its tab control.
enum class BrowseTab : uint64_t { Top = 0, Countries = 1, Genres = 2, Languages = 3 };

// The Library section's two lists, by their index in its picker.
enum class LibraryList : uint8_t { Favorites = 0, Recents = 1 };

// The list the Library picker's index shows: 0 Favorites, any other index
// Recents.
LibraryList library_list_at(int64_t index);

// The station that the next section reset keeps selected. Copies share the
// one slot; reading it subscribes nothing.
class SparedSelection {
  public:
    SparedSelection() : station_(std::make_shared<std::optional<int64_t>>()) {}

    // Replaces what is spared.
    void spare(int64_t station) const { *station_ = station; }
    // What is spared, leaving nothing spared.
    std::optional<int64_t> take() const { return std::exchange(*station_, std::nullopt); }

  private:
    std::shared_ptr<std::optional<int64_t>> station_;
};

struct Scene {
    qev_reactive::Signal<Section> section;
    // The catalog row id of the selected station.
    qev_reactive::Signal<std::optional<int64_t>> selected_station;
    // The uuids of every row of the list the selection came from, in order.
    qev_reactive::Signal<std::vector<Bytes>> list_context;
    qev_reactive::Signal<bool> station_open;
    // The index of a `BrowseTab`, as the tab control writes it.
    qev_reactive::Signal<uint64_t> browse_tab;
    qev_reactive::Signal<std::vector<BrowseRoute>> browse_path;
    qev_reactive::Signal<std::string> search_text;
    // The Library picker's index, as the picker writes it; `library_list_at`
    // names the list it shows.
    qev_reactive::Signal<int64_t> library_segment;
    // 0 all tags, k the k-th of the listener's tags (the tag picker's index).
    qev_reactive::Signal<int64_t> library_tag;
    qev_reactive::Signal<std::string> tag_entry;
    // A selection made together with a section change, which the section
    // reset leaves alone.
    SparedSelection spared;

    // The signals under the current owner, in this order, and a slot of its
    // own for the spared selection.
    static Scene create();
    // The scene of the window being built: the nearest one on the current
    // owner or its ancestors. A programming error when there is none.
    static Scene fetch();

    // With a key: the list context, the selected station and the open flag,
    // in that order. Without: only the selected station is cleared.
    void select(std::vector<Bytes> list, std::optional<int64_t> station) const;
    // Switches to the section and selects the station there, in one batch:
    // when the section changes, the station is spared, so the section reset
    // of the flush that ends the batch keeps the selection.
    void select_in_section(Section to, std::vector<Bytes> list, int64_t station) const;
};

// The resets that keep a scene consistent, made under the current owner.
// Each is a `watch`: it skips its first run, then acts on every write of its
// source (an equal value included) or every firing of its trigger.
//
//   source                 effect                               clears
//   ---------------------  -----------------------------------  ---------------------
//   `section`              `selected_station` none,             the selection and the
//                          `station_open` false, unless the     station page
//                          spared station is still selected
//   `station_open` false   `selected_station` none              the selection
//   `browse_tab`           `browse_path` empty, written only    the pushed Browse
//                          when it is not                       pages
//   `catalog.changed`      `selected_station` none              the selection
//   (each attachment of
//   a catalog copy)
//
// Priority: all four are `structural_priority` effects of the window's
// owner, so a flush runs them after the bindings queued with them, before
// the pages' effects of that priority (deeper owners), and in the order of
// the table (their creation order). The section reset's closing of the
// page runs the `station_open` reset after it in the same flush.
//
// The turn rule of a spared selection: the section reset takes the spared
// station on every run, so it spares for one run only, the one in the flush
// that ends the batch of `select_in_section`. It keeps the selection only
// when the selected station is still the spared one then; the next section
// change clears as usual.
void create_scene_resets(const Scene& scene, const Catalog& catalog);

}  // namespace qevapp

// The navigation names a section by its route key, so a scene's `section`
// serves it as the selection.
template <>
struct qev_pieces::NavSectionKeys<qevapp::Section> {
    static std::string key(qevapp::Section section) {
        return std::string(qevapp::section_key(section));
    }
    static std::optional<qevapp::Section> from_key(const std::string& key);
};
