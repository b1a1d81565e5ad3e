#include "shell/window_root.hpp"

#include <utility>

#include "context/strings.hpp"
#include "pages/content_switch.hpp"
#include "pages/now_playing.hpp"
#include "pages/settings_page.hpp"
#include "qev/log.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_piece_media/media.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/keyed_switch.hpp"
#include "qev_pieces/nav_menu.hpp"
#include "qev_pieces/nav_split.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/watch.hpp"
#include "shell/transport.hpp"

namespace qevapp {

namespace {

using qev_pieces::NavEntry;
using qev_pieces::NavSectionEntry;

constexpr double sidebar_width = 220.0;
// A warm tint behind the message about changes that are not stored.
constexpr qev::Rgba unsaved_background{0.96, 0.62, 0.04, 0.18};

NavSectionEntry<Section> entry(const SectionInfo& info) {
    NavSectionEntry<Section> e;
    e.section = info.section;
    e.label = qev_pieces::tr(info.title);
    e.icon = std::string(info.icon);
    e.tint = info.tint;
    e.page =
        qev_pieces::PageConstructor([section = info.section] { return section_content(section); });
    return e;
}

// Sets the window's title to the playing station's name while it loads or
// plays, else to the application title; only when the text changes.
void bind_window_title(const Player& player, qev_core::NodeId window) {
    // The window is built with the application title.
    qev_reactive::watch_changes(
        [player] {
            const bool busy = is_loading_or_playing(player.state.get());
            std::string title = player.station.with([&](const std::optional<Station>& s) {
                return s && busy ? s->name : std::string();
            });
            return title.empty() ? qev_pieces::tr_now("app_title") : title;
        },
        qev_pieces::tr("app_title").get(),
        [window](const std::string& title) { qev_core::tree::set_window_title(window, title); },
        qev_reactive::structural_priority);
}

// Writes each failure of playback to the log with its whole reason, which
// the pages show only in part.
void log_playback_failures(const Player& player) {
    qev_reactive::watch_changes(
        [state = player.state] {
            return state.with([](const PlayerState& s) {
                const auto* error = std::get_if<player_state::Error>(&s);
                return error ? std::optional(error->message) : std::nullopt;
            });
        },
        std::optional<std::string>(),
        [url = player.stream_url](const std::optional<std::string>& reason) {
            if (!reason) return;
            // The reason may quote the stream's URL, whose credentials stay
            // out of the log.
            std::string logged = *reason;
            const std::string quoted = url.get();
            const std::string shown = qev_piece_media::icy::redact_url(quoted);
            for (size_t at = 0;
                 !quoted.empty() && (at = logged.find(quoted, at)) != std::string::npos;
                 at += shown.size())
                logged.replace(at, quoted.size(), shown);
            QEV_WARN(app_log_target, "could not play: {}", logged);
        },
        qev_reactive::structural_priority);
}

// The media piece bound to the player; it takes no space.
qev_pieces::Piece media_piece(const Player& player) {
    qev_piece_media::Media media;
    media.url = player.stream_url;
    media.volume = player.volume;
    media.load = player.load;
    media.play = player.play;
    media.pause = player.pause;
    media.stop = player.stop;
    media.state = player.state;
    media.metadata = player.metadata;
    media.audio_only = true;
    return std::move(media).id("player");
}

// While the library's writes cannot be stored, a row above the window's
// content says so and why; at quit, that what was not stored is lost.
qev_pieces::Piece unsaved_changes_row(const App& app) {
    using namespace qev_pieces;
    const qev_reactive::Signal<std::optional<std::string>> failure =
        app.catalog.container->write_failure_signal();
    return Show([failure] { return failure.with([](const auto& f) { return f.has_value(); }); },
                [failure, quitting = quitting_unsaved()] {
                    return Label([failure, quitting] {
                               const std::string reason = failure.get().value_or(std::string());
                               return tr_now(
                                   quitting.get() ? "library_unsaved_at_quit" : "library_unsaved",
                                   {{"reason", reason}});
                           })
                        .style(TextStyle::Strong)
                        .id("unsaved-changes")
                        .padding(8.0, 16.0)
                        .expand(Expand::Width)
                        .background(unsaved_background);
                });
}

}  // namespace

bool has_content_column(Section section) {
    const SectionInfo* info = section_info(section);
    return info && info->page == SectionPage::StationPane;
}

std::vector<NavSectionEntry<Section>> settings_nav_entries() {
    if (qev_core::tree::native_capability(qev_core::tree::NativeCapability::WindowToolbars) !=
        qev_core::tree::Capability::Unavailable)
        return {};
    std::vector<NavSectionEntry<Section>> entries;
    for (const SectionInfo& info : sections) {
        if (info.row != SectionRow::WithoutWindowToolbars) continue;
        NavSectionEntry<Section> e = entry(info);
        // The navigation gives a provider's rows its fallback page.
        e.page = {};
        entries.push_back(std::move(e));
    }
    return entries;
}

std::vector<NavEntry<Section>> nav_entries() {
    std::vector<NavEntry<Section>> entries;
    for (const SectionInfo& info : sections)
        if (info.row == SectionRow::Always) entries.emplace_back(entry(info));
    entries.emplace_back(qev_pieces::NavProvider<Section>([] { return settings_nav_entries(); }));
    return entries;
}

qev_pieces::Piece section_content(Section section) {
    using namespace qev_pieces;
    // The pages of their own scroll when the window is lower than they are.
    const SectionInfo* info = section_info(section);
    switch (info ? info->page : SectionPage::Settings) {
        case SectionPage::StationPane:
            return station_pane();
        case SectionPage::NowPlaying:
            return Scroll(now_playing_page());
        case SectionPage::Settings:
            break;
    }
    return Scroll(settings_page());
}

std::string page_title(const Scene& scene) {
    const App app = App::fetch();
    if (const std::optional<int64_t> selected = scene.selected_station.get()) {
        if (const std::optional<Station> station = station_with_key(app.catalog, *selected))
            return station->name;
    }
    // A section without the content column is titled as Browse.
    const Section shown = scene.section.get();
    return qev_pieces::tr_now(
        section_info(has_content_column(shown) ? shown : Section::Browse)->title);
}

qev_core::NodeId app_root(bool main_window, qev_core::NodeId parent) {
    using namespace qev_pieces;
    const Scene scene = Scene::create();
    qev_reactive::Owner::insert_value(qev_reactive::current_owner(), scene);
    const App app = App::fetch();
    create_scene_resets(scene, app.catalog);
    bind_window_title(app.player, parent);

    // The main window's navigation restores and stores the scene's section.
    const std::vector<NavEntry<Section>> entries = nav_entries();
    NavSplit<Section> nav(scene.section);
    for (const NavEntry<Section>& e : entries) {
        if (const auto* section = std::get_if<NavSectionEntry<Section>>(&e)) {
            nav = std::move(nav).entry(section->section, section->label, section->icon,
                                       section->page);
            if (section->tint) nav = std::move(nav).tint(*section->tint);
        } else {
            nav = std::move(nav).provider(std::get<NavProvider<Section>>(e));
        }
    }
    nav = std::move(nav)
              .sidebar_title(tr("app_title"))
              .content_page(PageConstructor([] { return content_switch(); }))
              .content_title([scene] { return page_title(scene); })
              .gate([](const Section& section) { return has_content_column(section); })
              .content_width(content_column_width)
              .fallback_page([](const Section&) { return section_content(Section::Settings); });
    if (main_window) nav = std::move(nav).persist_key(std::string(section_pref_key));
    auto root = Piece(std::move(nav).id("nav").expand(Expand::Both))
                    .toolbar(toolbar_items(ToolbarItemsFn(
                        [player = app.player, app] { return transport_toolbar(player, app); })));
    // The media piece takes no space: in the main window it follows the
    // navigation.
    Children column{unsaved_changes_row(app), std::move(root).expand(Expand::Both)};
    if (main_window) {
        log_playback_failures(app.player);
        column.push_back(media_piece(app.player));
    }
    return Container::column(0.0, std::move(column)).expand(Expand::Both).build(parent);
}

}  // namespace qevapp
