// The window root, the transport toolbar and the application menus: the
// sections and what they show before a catalog, the stored section, the
// window title, the toolbar items by player state, and the menu layout.
#include <utility>

#include "app_fixture.hpp"
#include "catalog/library.hpp"
#include "piece_tree.hpp"
#include "qev_core/drive.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_part_prefs/prefs_nav_store.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_test/log_capture.hpp"
#include "shell/app_entry.hpp"
#include "shell/transport.hpp"
#include "shell/window_root.hpp"

using namespace lirra_test;
using namespace qevapp;
namespace ps = qevapp::player_state;
using qev_pieces::ToolbarItem;

namespace {

class WindowTest : public AppTest {
  protected:
    WindowTest() {
        attach({station(1, "One"), station(2, "Two"), station(3, "Three"), station(4, "Four")});
        for (uint8_t n = 1; n <= 4; ++n) stations_.push_back(*find_station(catalog_, uuid_of(n)));
        // The pages wait for their catalog: the fixture's reads as detached.
        catalog_.attached.set(false);
        qev_part_prefs::install_prefs_nav_store();
    }
    ~WindowTest() override { qev_core::nav::set_nav_store(nullptr); }

    void settle() {
        qev_core::tree::drain_events();
        qev_reactive::flush_effects();
    }
    // Builds a window root under the tree's root; answers its scene.
    Scene open(bool main_window) {
        Scene scene = qev_reactive::with_owner(tree.page, [&] {
            app_root(main_window, tree.root);
            return *qev_reactive::Owner::find_value<Scene>(tree.page);
        });
        settle();
        return scene;
    }
    bool exists(std::string_view id) { return qev_core::tree::find_by_id(id).valid(); }
    Station known(uint8_t n) { return stations_.at(n - 1); }
    const Player& player() const { return app_.player; }

    std::vector<Station> stations_;
    PieceTree tree;
};

TEST_F(WindowTest, TheMainWindowReopensOnTheStoredSectionAndPlays) {
    ASSERT_TRUE(qev_part_prefs::prefs_set("qev.nav.app.section", "library"));
    const Scene scene = open(true);
    EXPECT_EQ(scene.section.get_untracked(), Section::Library);
    EXPECT_TRUE(exists("nav"));
    EXPECT_TRUE(exists("player"));
    scene.section.set(Section::Search);
    settle();
    EXPECT_EQ(qev_part_prefs::prefs_get("qev.nav.app.section"), "search");
}

TEST_F(WindowTest, AFurtherWindowOpensOnBrowseStoresNothingAndHasNoPlayer) {
    ASSERT_TRUE(qev_part_prefs::prefs_set("qev.nav.app.section", "library"));
    const Scene scene = open(false);
    EXPECT_EQ(scene.section.get_untracked(), Section::Browse);
    EXPECT_TRUE(exists("nav"));
    EXPECT_FALSE(exists("player"));
    scene.section.set(Section::Search);
    settle();
    EXPECT_EQ(qev_part_prefs::prefs_get("qev.nav.app.section"), "library");
}

TEST_F(WindowTest, TheContentSectionsShowTheCatalogPageUntilACatalogIsAttached) {
    const Scene scene = open(true);
    for (Section s : {Section::Browse, Section::Search, Section::Library}) {
        scene.section.set(s);
        settle();
        EXPECT_TRUE(exists("catalog-title")) << section_key(s);
    }
    // Now Playing shows its own page; the navigation hides the content column.
    scene.section.set(Section::Playing);
    settle();
    EXPECT_TRUE(exists("playing-name"));
    scene.section.set(Section::Browse);
    catalog_.attached.set(true);
    settle();
    EXPECT_FALSE(exists("catalog-title"));
}

// While the library's writes cannot be stored (a database that may not
// grow, as on a full disk), each window says so and why; at quit it says they
// are lost, and the log does too; the message goes once a flush stores them.
TEST_F(WindowTest, TheWindowSaysWhileChangesCannotBeSavedUntilAFlushStoresThem) {
    open(true);
    open(false);
    const auto messages = [] {
        std::vector<qev_core::NodeId> rows;
        qev_core::tree::with_tree([&](qev_core::tree::NativeTree& t) {
            t.for_each_node([&](qev_core::NodeId n, const qev_core::tree::NodeRecord&) {
                if (t.element_id_of(n) == "unsaved-changes") rows.push_back(n);
            });
        });
        std::vector<std::string> out;
        for (qev_core::NodeId n : rows)
            out.push_back(
                qev_l10n::strip_isolation_marks(qev_core::drive::text(n).value_or("<no text>")));
        return out;
    };
    EXPECT_EQ(messages(), std::vector<std::string>{});
    const auto limit_pages = [&](std::string_view pages) {
        ASSERT_TRUE(catalog_.container->driver()->execute_batch("PRAGMA max_page_count = " +
                                                                std::string(pages)));
    };
    limit_pages("1");
    const uint64_t key = qev_model::station_record_id(uuid_of(1));
    catalog_.container->store<qev_model::Note>().insert(
        "create", qev_model::ChangeKind::Insert, key,
        qev_model::Note{key, uuid_of(1), std::string(256 * 1024, 'n')});
    qev_test::LogCapture log;
    ASSERT_FALSE(catalog_.container->flush());
    settle();
    const std::string reason = "database or disk is full";
    EXPECT_EQ(messages(),
              std::vector<std::string>(2, "Your changes are not being saved: " + reason));

    say_unsaved_changes_at_quit(*catalog_.container);
    settle();
    EXPECT_EQ(messages(),
              std::vector<std::string>(
                  2, "Quitting: your latest changes could not be saved and are lost: " + reason));
    const std::vector<std::string> logged = log.messages(std::string(app_log_target));
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_TRUE(
        logged[0].starts_with("quitting with changes to the library that could not be "
                              "saved: Driver: database or disk is full in `INSERT"))
        << logged[0];
    quitting_unsaved().set(false);

    limit_pages("1073741823");
    ASSERT_TRUE(catalog_.container->flush());
    settle();
    EXPECT_EQ(messages(), std::vector<std::string>{});
}

TEST_F(WindowTest, TheWindowTitleNamesTheStationWhileItLoadsOrPlays) {
    open(true);
    auto titles = [&] {
        std::vector<std::string> out = tree.fake.calls("set_window_title");
        tree.fake.clear_log();
        return out;
    };
    titles();
    player().station.set(known(1));
    settle();
    EXPECT_TRUE(titles().empty());  // stopped: still the application title
    for (auto [state, title] :
         std::vector<std::pair<PlayerState, const char*>>{{ps::Loading{}, "One"},
                                                          {ps::Playing{}, nullptr},
                                                          {ps::Paused{}, "Qev Lirra"},
                                                          {ps::Playing{}, "One"},
                                                          {ps::Error{"gone"}, "Qev Lirra"}}) {
        player().state.set(state);
        settle();
        const std::vector<std::string> set = titles();
        if (title == nullptr) {
            EXPECT_TRUE(set.empty());
        } else {
            ASSERT_EQ(set.size(), 1u);
            EXPECT_TRUE(set[0].ends_with(std::string(", ") + title + ")")) << set[0];
        }
    }
}

TEST_F(WindowTest, PageTitleIsTheSelectedStationElseTheSection) {
    const Scene scene = open(true);
    catalog_.attached.set(true);
    const struct {
        Section section;
        std::optional<int64_t> selected;
        const char* title;
    } cases[] = {
        {Section::Browse, std::nullopt, "Browse"},   {Section::Search, std::nullopt, "Search"},
        {Section::Library, std::nullopt, "Library"}, {Section::Playing, std::nullopt, "Browse"},
        {Section::Search, known(2).id, "Two"},       {Section::Browse, 999999, "Browse"},
    };
    for (const auto& c : cases) {
        scene.section.set(c.section);
        settle();
        scene.selected_station.set(c.selected);
        EXPECT_EQ(page_title(scene), c.title);
    }
}

qev::Rgba rgb(int r, int g, int b) {
    return qev::Rgba{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

TEST_F(WindowTest, WithToolbarsThereIsNoSettingsSection) {
    // The recording toolkit has window toolbars, as GTK does.
    EXPECT_EQ(transport_toolbar(player(), app_).size(), 6u);
    EXPECT_TRUE(settings_nav_entries().empty());
    const auto collected = qev_pieces::collect_entries(nav_entries());
    EXPECT_EQ(collected.labels,
              (std::vector<std::string>{"Browse", "Search", "Now Playing", "Library"}));
    EXPECT_EQ(collected.icons, (std::vector<std::optional<std::string>>{
                                   "nav_browse", "nav_search", "nav_playing", "nav_library"}));
    ASSERT_EQ(collected.tints.size(), 4u);
    EXPECT_EQ(collected.tints[0], rgb(59, 130, 246));
    EXPECT_EQ(collected.tints[1], rgb(139, 92, 246));
    EXPECT_EQ(collected.tints[2], rgb(16, 185, 129));
    EXPECT_EQ(collected.tints[3], rgb(239, 68, 68));
}

// A toolkit without window toolbars: no transport toolbar, and Settings
// becomes a section of its own at the end of the sidebar.
struct NoToolbarPasses : qev_core::frame::CorePasses {
    qev_core::tree::Capability capability(qev_core::tree::NativeTree& tree,
                                          uint8_t index) override {
        if (index == std::to_underlying(qev_core::tree::NativeCapability::WindowToolbars))
            return qev_core::tree::Capability::Unavailable;
        return CorePasses::capability(tree, index);
    }
};

class NoToolbarWindowTest : public AppTest {
  protected:
    PieceTree tree{std::make_unique<NoToolbarPasses>()};
};

TEST_F(NoToolbarWindowTest, SettingsIsTheLastSection) {
    EXPECT_TRUE(transport_toolbar(app_.player, app_).empty());
    ASSERT_EQ(settings_nav_entries().size(), 1u);
    const auto collected = qev_pieces::collect_entries(nav_entries());
    EXPECT_EQ(collected.labels,
              (std::vector<std::string>{"Browse", "Search", "Now Playing", "Library", "Settings"}));
    ASSERT_EQ(collected.icons.size(), 5u);
    EXPECT_EQ(collected.icons[4], std::optional<std::string>("tab_settings"));
    ASSERT_EQ(collected.tints.size(), 5u);
    EXPECT_EQ(collected.tints[4], rgb(107, 114, 128));
}

struct Shown {
    std::string id;
    std::string label;
    bool enabled;
    qev_core::menu::MenuIcon icon;
};

std::vector<Shown> shown_items(const std::vector<ToolbarItem>& items) {
    std::vector<Shown> out;
    for (const ToolbarItem& item : items) {
        const std::string label = item.label ? item.label->get() : std::string();
        if (item.id != "tb-now") {
            EXPECT_EQ(item.tooltip ? item.tooltip->get() : "", label) << item.id;
        }
        EXPECT_EQ(item.placement, item.id == "tb-now" ? 2 : 0) << item.id;
        out.push_back({item.id, label, item.enabled, item.icon});
    }
    return out;
}

TEST_F(WindowTest, TransportItemsWithoutAStation) {
    const std::vector<Shown> items = shown_items(transport_items(player(), app_));
    std::vector<std::string> ids;
    for (const Shown& s : items) ids.push_back(s.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"tb-now", "tb-previous", "tb-play", "tb-next",
                                             "tb-stop", "tb-favorite"}));
    EXPECT_EQ(items[0].label, "");
    EXPECT_TRUE(items[0].enabled);
    for (size_t i = 1; i < items.size(); ++i) EXPECT_FALSE(items[i].enabled) << items[i].id;
    EXPECT_EQ(items[1].icon, qev_core::menu::MenuIcon(std::string("skip_previous")));
    EXPECT_EQ(items[2].label, "Play");
    EXPECT_EQ(items[4].icon, qev_core::menu::MenuIcon(qev_core::menu::IconCode{26}));
    EXPECT_EQ(items[5].label, "Add to Favorites");
}

TEST_F(WindowTest, TransportItemsFollowTheStateThePlayListAndTheFavourite) {
    player().play_list.set({uuid_of(1), uuid_of(2), uuid_of(3)});
    const struct {
        uint8_t station;
        PlayerState state;
        bool previous, next;
        const char* play;
        uint8_t play_icon;
    } cases[] = {
        {1, ps::Loading{}, false, true, "Pause", 25}, {2, ps::Playing{}, true, true, "Pause", 25},
        {3, ps::Paused{}, true, false, "Play", 24},   {4, ps::Ended{}, false, false, "Play", 24},
        {1, ps::Error{"x"}, false, true, "Play", 24}, {1, ps::Idle{}, false, true, "Play", 24},
    };
    for (const auto& c : cases) {
        player().station.set(known(c.station));
        player().state.set(c.state);
        const std::vector<Shown> items = shown_items(transport_items(player(), app_));
        EXPECT_EQ(items[1].enabled, c.previous) << int(c.station);
        EXPECT_EQ(items[3].enabled, c.next) << int(c.station);
        EXPECT_EQ(items[2].label, c.play);
        EXPECT_EQ(items[2].icon, qev_core::menu::MenuIcon(qev_core::menu::IconCode{c.play_icon}));
        for (size_t i : {2, 4, 5}) EXPECT_TRUE(items[i].enabled) << items[i].id;
    }
    toggle_favorite(catalog_.container, uuid_of(1));
    const std::vector<Shown> items = shown_items(transport_items(player(), app_));
    EXPECT_EQ(items[5].label, "Remove from Favorites");
    EXPECT_EQ(items[5].icon, qev_core::menu::MenuIcon(qev_core::menu::IconCode{13}));
}

TEST_F(WindowTest, TheStopItemFiresTheStopTrigger) {
    int stops = 0;
    qev_reactive::with_owner(owner_, [&] {
        qev_reactive::watch(
            player().stop, [&] { ++stops; }, qev_reactive::structural_priority);
    });
    player().station.set(known(1));
    transport_items(player(), app_)[4].action();
    qev_reactive::flush_effects();
    EXPECT_EQ(stops, 1);
}

TEST_F(WindowTest, TheStatusTextSaysWhatIsPlaying) {
    EXPECT_EQ(now_playing_status(app_), "");
    player().station.set(known(1));
    const struct {
        PlayerState state;
        std::optional<IcyMetadata> metadata;
        const char* text;
    } cases[] = {
        {ps::Loading{}, IcyMetadata{"Song", "Artist", "", "Artist - Song"}, "One · Connecting…"},
        {ps::Error{"refused"}, std::nullopt, "One · Offline"},
        {ps::Playing{}, IcyMetadata{"Song", "Artist", "", "Artist - Song"}, "One · Artist - Song"},
        {ps::Playing{}, IcyMetadata{"", "", "", ""}, "One"},
        {ps::Paused{}, std::nullopt, "One"},
    };
    for (const auto& c : cases) {
        player().state.set(c.state);
        player().metadata.set(c.metadata);
        EXPECT_EQ(qev_l10n::strip_isolation_marks(now_playing_status(app_)), c.text);
        EXPECT_EQ(transport_items(player(), app_)[0].label->get(), now_playing_status(app_));
    }
}

TEST_F(WindowTest, TheMenus) {
    using qev_pieces::MenuRole;
    const std::vector<qev_pieces::MenuItem> menus = app_menus();
    ASSERT_EQ(menus.size(), 3u);
    auto picture = [](const qev_pieces::MenuItem& menu) {
        std::vector<std::string> out;
        for (const auto& item : *menu.submenu) {
            std::string line = item.is_separator ? "-" : item.label;
            if (item.role != MenuRole::None) line += "#" + std::to_string(int(item.role));
            if (item.shortcut)
                line +=
                    std::string(" ^") + (item.shortcut->primary ? "" : "!") + item.shortcut->key;
            if (!item.is_separator && item.role == MenuRole::None && !item.action)
                line += " (no action)";
            out.push_back(line);
        }
        return out;
    };
    EXPECT_EQ(menus[0].label, "File");
    EXPECT_EQ(picture(menus[0]),
              (std::vector<std::string>{"#13", "-", "Check for Updates", "-", "#11"}));
    EXPECT_EQ(menus[1].label, "Edit");
    EXPECT_EQ(picture(menus[1]), (std::vector<std::string>{"#0", "#1", "#2", "#3"}));
    EXPECT_EQ(menus[2].label, "Playback");
    EXPECT_EQ(picture(menus[2]),
              (std::vector<std::string>{"Play ^p", "Stop ^.", "-", "Previous station ^[",
                                        "Next station ^]", "-", "Add to Favorites ^d"}));
}

}  // namespace
