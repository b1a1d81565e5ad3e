/*
 * Builds the root of a window: a sidebar beside the content of the selected section, with the
 * transport toolbar attached and, in the main window, the media piece. app_root creates the Scene
 * and stores it with the current owner before it builds the pieces. A picked row changes the
 * navigation selection, a pair of watches keeps that selection and the scene's section equal, and
 * section_switch follows the section. The window title is bound separately, to the player's state
 * and station.
 */
#include "lib/window_root.hpp"

#include <memory>
#include <utility>

#include "lib/strings.hpp"
#include "lib/transport.hpp"
#include "pages/content_switch.hpp"
#include "pages/now_playing.hpp"
#include "pages/settings_page.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_fluent/tr_message.hpp"
#include "qev_piece_media/media.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/list/keyed_switch.hpp"
#include "qev_pieces/nav_menu.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/watch.hpp"

namespace qevapp {

namespace {

using qev_pieces::NavEntry;
using qev_pieces::NavSectionEntry;

constexpr double sidebar_width = 220.0;

// Takes channels of 0..255 and scales them to 0..1 with full opacity; 59 becomes about 0.23. The
// floating-point divisor matters, since an integer one would turn every value below 255 into 0.
qev::Rgba rgb(int r, int g, int b) {
    return qev::Rgba{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

NavSectionEntry<NavKey> entry(Section section, std::string_view title, std::string icon,
                              std::optional<qev::Rgba> tint) {
    NavSectionEntry<NavKey> e;
    e.section = NavKey{section};
    e.label = qev_pieces::TextSource(qev_fluent::TrMessage::make(title).into_text());
    e.icon = std::move(icon);
    e.tint = tint;
    // The page is built when the constructor is called, not here; it captures the section by value
    // because the parameter is gone by then.
    e.page = qev_pieces::PageConstructor([section] { return section_content(section); });
    return e;
}

// Sets the window's title to the playing station's name while it loads or
// plays, else to the application title; only when the text changes.
void bind_window_title(const Player& player, qev_core::NodeId window) {
    // Starts as the application title, so the effect's first run sets nothing when no station
    // plays; this takes the window to bear that title already. It lives behind a shared pointer so
    // that copies of the effect's function compare against the same text.
    auto last =
        std::make_shared<std::string>(qev_reactive::untracked([] { return text_of("app_title"); }));
    qev_reactive::create_effect(qev::SharedFn<void()>([player, window, last] {
        const bool busy = is_loading_or_playing(player.state.get());
        // The result is empty when there is no station, when the player is not busy, or when the
        // station's name is itself empty; the next line gives all three the application title.
        std::string title = player.station.with(
            [&](const std::optional<Station>& s) { return s && busy ? s->name : std::string(); });
        if (title.empty()) title = text_of("app_title");
        if (title == *last) return;
        *last = title;
        // Untracked, so that nothing read while the title is set becomes a dependency of this
        // effect.
        qev_reactive::untracked([&] { qev_core::tree::set_window_title(window, title); });
    }));
}

// The sidebar: one row per entry; picking a row selects its section.
qev_pieces::BoxedPiece sidebar(const std::vector<NavEntry<NavKey>>& entries,
                               const qev_reactive::Signal<NavKey>& selection) {
    using TitleList = std::vector<std::optional<std::string>>;
    // Collected once and untracked: signals that an entry's provider reads do not become
    // dependencies of whatever is building the sidebar.
    qev_pieces::NavRows<NavKey> rows =
        qev_reactive::untracked([&] { return qev_pieces::collect_entries(entries); });
    TitleList titles(rows.labels.begin(), rows.labels.end());
    qev_pieces::NavMenu<NavKey> menu{
        rows, std::make_shared<qev::BorrowCell<qev_core::NodeId>>("the sidebar's node"),
        std::make_shared<qev::BorrowCell<std::vector<NavKey>>>("the sidebar's sections",
                                                               rows.sections),
        std::make_shared<qev::BorrowCell<TitleList>>("the sidebar's titles", std::move(titles)),
        selection};
    return qev_pieces::box(qev_pieces::Container::column(0.0, std::move(menu))
                               .frame(sidebar_width, std::nullopt)
                               .expand(false, true));
}

// The selected section's content, rebuilt when the section changes to one
// of another layout: the sections with a content column share theirs, whose
// content switch follows the section itself.
qev_pieces::BoxedPiece section_switch(const Scene& scene) {
    using Switch = qev_pieces::Stack<Section, uint64_t>;
    // Browse, Search and Library map to the one key Browse. Going from Browse to Library thus
    // leaves the key as it was and the content column stays alive, while going to Playing changes
    // the key and replaces the content.
    const auto layout = [](Section s) { return has_content_column(s) ? Section::Browse : s; };
    // A keyed list that holds one item at a time, the layout of the current section.
    return qev_pieces::box(Switch([section = scene.section,
                                   layout] { return std::vector<Section>{layout(section.get())}; },
                                  [](const Section& s) { return static_cast<uint64_t>(s); },
                                  [](qev_pieces::RowSignals<Section, uint64_t> row) {
                                      // Read untracked, since a change of layout arrives as a new
                                      // key and needs no dependency here.
                                      return section_content(row.item.get_untracked());
                                  })
                               .expand(true, true));
}

// The media piece bound to the player; it takes no space.
qev_pieces::BoxedPiece media_piece(const Player& player) {
    qev_piece_media::Media media;
    media.url = qev_pieces::TextSource(player.stream_url);
    media.volume = qev_pieces::NumberSource(player.volume);
    media.play = player.resume;
    media.pause = player.pause;
    media.stop = player.stop;
    media.load = player.play;
    media.state = player.state;
    media.metadata = player.metadata;
    media.audio_only = true;
    return qev_pieces::box(std::move(media).id("player"));
}

// The navigation's selection follows the scene's section and back; the
// main window also restores and stores it.
qev_reactive::Signal<NavKey> nav_selection(const Scene& scene, bool main_window,
                                           const std::vector<NavEntry<NavKey>>& entries) {
    // Starts from the scene's section, so the two agree before the watches link them.
    const auto selection =
        qev_reactive::Signal<NavKey>::create(NavKey{scene.section.get_untracked()});
    if (main_window) {
        // The stored selection is restored against the sections on offer, providers' rows
        // included.
        const std::vector<NavKey> sections =
            qev_reactive::untracked([&] { return qev_pieces::collect_entries(entries).sections; });
        qev_pieces::keep_selection(std::string(section_pref_key), sections, selection);
        // Carries the restored selection over to the scene before the watches exist. They act on
        // later changes, so without this line the sidebar could show one section and the content
        // another.
        scene.section.set(selection.get_untracked().section);
    }
    constexpr uint8_t priority = qev_reactive::structural_priority;
    // The comparison stops the two watches from answering each other. If the selection moves to
    // Library, this one sets the section; the other then finds the selection already at Library
    // and does nothing.
    qev_reactive::watch([selection] { return selection.get().section; },
                        [section = scene.section](Section s) {
                            if (section.get_untracked() != s) section.set(s);
                        },
                        priority);
    qev_reactive::watch([section = scene.section] { return section.get(); },
                        [selection](Section s) {
                            if (selection.get_untracked().section != s) selection.set(NavKey{s});
                        },
                        priority);
    return selection;
}

}  // namespace

// The inverse of section_key, found by trying each listed section. A section left out of the list
// could not be read back from its key, and an unknown key gives no value.
std::optional<NavKey> NavKey::from_key(const std::string& key) {
    for (Section s :
         {Section::Browse, Section::Search, Section::Playing, Section::Library, Section::Settings})
        if (section_key(s) == key) return NavKey{s};
    return std::nullopt;
}

bool has_content_column(Section section) {
    return section == Section::Browse || section == Section::Search || section == Section::Library;
}

std::vector<NavSectionEntry<NavKey>> settings_nav_entries() {
    // The opposite test to the one in transport_toolbar: the settings row appears just where that
    // function returns no items.
    if (qev_core::tree::native_capability(toolbar_capability) !=
        qev_core::tree::Capability::Unavailable)
        return {};
    NavSectionEntry<NavKey> settings =
        entry(Section::Settings, "nav_settings", "tab_settings", rgb(107, 114, 128));
    // The navigation gives a provider's rows its fallback page.
    settings.page = {};
    return {std::move(settings)};
}

std::vector<NavEntry<NavKey>> nav_entries() {
    std::vector<NavEntry<NavKey>> entries;
    entries.emplace_back(entry(Section::Browse, "nav_browse", "nav_browse", rgb(59, 130, 246)));
    entries.emplace_back(entry(Section::Search, "nav_search", "nav_search", rgb(139, 92, 246)));
    entries.emplace_back(entry(Section::Playing, "nav_playing", "nav_playing", rgb(16, 185, 129)));
    entries.emplace_back(entry(Section::Library, "nav_library", "nav_library", rgb(239, 68, 68)));
    // A provider instead of a fixed entry, so the capability is asked when the entries are
    // collected and the row can be absent. It comes last, which puts settings at the bottom.
    entries.emplace_back(qev_pieces::NavProvider<NavKey>([] { return settings_nav_entries(); }));
    return entries;
}

qev_pieces::BoxedPiece section_content(Section section) {
    using namespace qev_pieces;
    // The three sections of this layout get the same pieces here, whichever of them is passed; the
    // list column has a fixed width and the station pane stands beside it.
    if (has_content_column(section)) {
        return box(Grid::row(0.0,
                             Decorated<BoxedPiece>(content_switch())
                                 .frame(content_column_width, std::nullopt)
                                 .expand(false, true),
                             station_pane())
                       .expand(true, true));
    }
    // The pages of their own scroll when the window is lower than they are.
    if (section == Section::Playing) return box(Scroll(now_playing_page()));
    // Reached by Settings, the one section left after the tests above.
    return box(Scroll(settings_page()));
}

// A selected station names the page; otherwise the section does. A selected key that the catalog
// does not know falls through to the section, and Playing and Settings share the default title
// with Browse.
std::string page_title(const Scene& scene) {
    const App app = App::fetch();
    if (const std::optional<int64_t> selected = scene.selected_station.get()) {
        if (const std::optional<Station> station = station_with_key(app.catalog, *selected))
            return station->name;
    }
    switch (scene.section.get()) {
        case Section::Search:
            return text_of("nav_search");
        case Section::Library:
            return text_of("nav_library");
        default:
            return text_of("nav_browse");
    }
}

qev_core::NodeId app_root(bool main_window, qev_core::NodeId parent) {
    using namespace qev_pieces;
    const Scene scene = Scene::create();
    // Done before any piece is built, so that code running under this owner can find the scene.
    qev_reactive::Owner::insert_value(qev_reactive::current_owner(), scene);
    const App app = App::fetch();
    create_scene_resets(scene, app.catalog);
    // The parent node doubles as the window whose title is set, so callers must pass the window's
    // own node.
    bind_window_title(app.player, parent);

    const std::vector<NavEntry<NavKey>> entries = nav_entries();
    // Created before the sidebar, which then starts with the restored selection in the main
    // window.
    const qev_reactive::Signal<NavKey> selection = nav_selection(scene, main_window, entries);
    // The media piece takes no space: in the main window it ends the row.
    Children row = children(sidebar(entries, selection), section_switch(scene));
    // Other windows get no media piece from here, so they add no second writer of the player's
    // state and metadata.
    if (main_window) row.push_back(media_piece(app.player));
    Grid nav(GridMode::Inline, std::move(row));
    // The toolbar takes a function rather than a finished list, because the signals read inside
    // transport_toolbar are what makes the items follow the player.
    return std::move(nav)
        .id("nav")
        .toolbar(toolbar_items(
            ToolbarItemsFn([player = app.player, app] { return transport_toolbar(player, app); })))
        .expand(true, true)
        .build(parent);
}

}  // namespace qevapp
