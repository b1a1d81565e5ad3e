// The application context: the stored volume and its write-back, one `App`
// per thread under the root owner, section keys, and the scene's resets.
#include <fstream>
#include <thread>

#include "app_fixture.hpp"
#include "catalog/library.hpp"
#include "qev_part_prefs/prefs.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/log_capture.hpp"

using namespace lirra_test;
using qevapp::App;
using qevapp::Scene;
using qevapp::Section;

namespace {

// The whole text has to be a number: a leading space or a decimal comma gives the default, while a
// leading plus is accepted. Numbers out of range are clamped to 0 to 1, infinities included, but
// NaN has no nearest end and gives the default.
TEST(Volume, StoredTextsReadAsAClampedNumberOrTheDefault) {
    const struct {
        std::optional<std::string> stored;
        double volume;
    } cases[] = {
        {std::nullopt, 0.85}, {"abc", 0.85},  {"1.7", 1.0},    {"-0.2", 0.0}, {"0.5", 0.5},
        {"NaN", 0.85},        {"nan", 0.85},  {"inf", 1.0},    {"-inf", 0.0}, {"", 0.85},
        {"0,5", 0.85},        {" 0.5", 0.85}, {"+0.25", 0.25},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qevapp::volume_from_pref(c.stored), c.volume) << c.stored.value_or("(absent)");
}

// Negative zero loses its sign, and a small value is written out in digits and not with an
// exponent.
TEST(Volume, WrittenAsTheShortestDecimalText) {
    const struct {
        double volume;
        const char* text;
    } cases[] = {{0.5, "0.5"}, {1.0, "1"},     {0.0, "0"},
                 {-0.0, "0"},  {0.85, "0.85"}, {1e-5, "0.00001"}};
    for (const auto& c : cases) EXPECT_EQ(qevapp::volume_text(c.volume), c.text) << c.volume;
}

class AppContext : public AppTest {};

// The stored "1.7" is out of range on purpose: it reads as 1.0, so a write-back at creation would
// show as a changed text as well as a changed file time.
TEST_F(AppContext, CreatingTheAppWritesNothingAndAVolumeChangeIsStored) {
    ASSERT_TRUE(qev_part_prefs::prefs_set("app.volume", "1.7"));
    const fs::path prefs = *qev_part_prefs::prefs_path();
    // Taken after the preference is set and before the app exists, so a later time can only come
    // from creating or watching.
    const auto written = fs::last_write_time(prefs);
    const App app = qev_reactive::with_owner(owner_, [] {
        App a = App::create();
        qevapp::watch_volume(a.player);
        return a;
    });
    EXPECT_EQ(app.player.volume.get_untracked(), 1.0);
    EXPECT_TRUE(fs::exists(dir_ / "data" / "qev-db" / "lirra.db"));
    // Gives the watcher's first run its chance to happen; without the flush the two checks below
    // could pass simply because no effect had run yet.
    qev_reactive::flush_effects();
    EXPECT_EQ(fs::last_write_time(prefs), written);
    EXPECT_EQ(qev_part_prefs::prefs_get("app.volume"), "1.7");

    // The flush after each change is needed because the store is written by an effect and not by
    // `set` itself.
    for (const auto& [volume, text] : {std::pair{0.5, "0.5"}, {1.0, "1"}, {0.0, "0"}}) {
        app.player.volume.set(volume);
        qev_reactive::flush_effects();
        EXPECT_EQ(qev_part_prefs::prefs_get("app.volume"), text);
    }
}

TEST_F(AppContext, AStoreThatCannotOpenRunsInMemory) {
    // A data directory that is a file cannot hold the database.
    ::setenv("QEV_DATA_DIR", (dir_ / "blocked").c_str(), 1);
    // The file has to exist before the app is created, which is when the directory is needed. The
    // fixture's EnvDirs unsets the variable at the end, so the override does not outlive the test.
    std::ofstream(dir_ / "blocked") << "x";
    qev_test::LogCapture log;
    const App app = qev_reactive::with_owner(owner_, [] { return App::create(); });
    const auto errors = log.messages("qevapp");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].starts_with("could not open the store, running in memory: "));
    // The reason also reaches the container's last error, for the pages.
    const std::optional<std::string> last = app.catalog.container->last_error();
    ASSERT_TRUE(last.has_value());
    // The log line is the fixed prefix followed by exactly the container's last error, so the two
    // may not drift apart.
    EXPECT_EQ("could not open the store, running in memory: " + *last, errors[0]);
    // Shows that the store in memory takes a write and that the favourites query sees it.
    qevapp::toggle_favorite(app.catalog.container, uuid_of(1));
    EXPECT_TRUE(app.catalog.favorites_query->contains(qev_model::station_record_id(uuid_of(1))));
}

// The fixture's constructor put `app_` into the root owner, so both fetches must find that one.
// The handles are compared, not the values behind them: two separate players could hold equal
// volumes.
TEST_F(AppContext, FetchesShareOneAppUnderTheRootOwner) {
    const App first = App::fetch();
    const App second = App::fetch();
    EXPECT_EQ(first.player.volume, app_.player.volume);
    EXPECT_EQ(first.player.station, second.player.station);
    EXPECT_EQ(first.player.load.key(), second.player.load.key());
    EXPECT_EQ(first.catalog.container, app_.catalog.container);
}

TEST_F(AppContext, TheFirstFetchFromAPageCreatesTheAppUnderTheRootOwner) {
    // A thread of its own has a runtime without an `App`.
    std::thread([] {
        // The fetch is made under a child owner, as a page would make it, so that creating the app
        // there by mistake would tie it to the page.
        const qev_reactive::OwnerKey page = qev_reactive::create_child_owner();
        const App app = qev_reactive::with_owner(page, [] { return App::fetch(); });
        // Disposed before the app is used: signals owned by the page would be gone by the reads
        // below.
        qev_reactive::dispose_owner(page);
        EXPECT_EQ(app.player.volume.get_untracked(), 0.85);
        EXPECT_EQ(App::fetch().player.volume, app.player.volume);
        // Replaces the app with an empty one before the thread ends, as the fixture's destructor
        // does for the test's own thread.
        qev_reactive::Owner::insert_value(qev_reactive::root_owner(), App{});
    }).join();
}

TEST(SectionKeys, EverySectionAndAnUnknownValue) {
    EXPECT_EQ(qevapp::section_key(Section::Browse), "browse");
    EXPECT_EQ(qevapp::section_key(Section::Search), "search");
    EXPECT_EQ(qevapp::section_key(Section::Playing), "playing");
    EXPECT_EQ(qevapp::section_key(Section::Library), "library");
    EXPECT_EQ(qevapp::section_key(Section::Settings), "settings");
    // A value that names no section falls back to the key of Browse.
    EXPECT_EQ(qevapp::section_key(static_cast<Section>(7)), "browse");
}

class SceneResets : public AppTest {
  protected:
    // The scene and its reset effects are made under the same owner, and before any test body
    // changes a signal.
    SceneResets() {
        scene = qev_reactive::with_owner(owner_, [&] {
            Scene s = Scene::create();
            qevapp::create_scene_resets(s, catalog_);
            return s;
        });
    }
    // Batched so that the effects see the list, the station and the open flag change as one step.
    void select(int64_t station) {
        qev_reactive::batch([&] { scene.select({uuid_of(1), uuid_of(2)}, station); });
    }
    Scene scene;
};

TEST_F(SceneResets, ASectionChangeClearsTheSelectionAndClosesTheStation) {
    select(2);
    EXPECT_EQ(scene.selected_station.get_untracked(), 2);
    EXPECT_TRUE(scene.station_open.get_untracked());
    // Only the section is set; the selection and the open flag must follow from the effect, which
    // runs at the flush.
    scene.section.set(Section::Search);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
    EXPECT_FALSE(scene.station_open.get_untracked());
}

// The section does change here, so the reset has to tell this change from a plain one. The second
// half checks that the exemption is used up by a single change.
TEST_F(SceneResets, ASelectionMadeWithItsSectionChangeIsKept) {
    scene.select_in_section(Section::Library, {}, 5);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.section.get_untracked(), Section::Library);
    EXPECT_EQ(scene.selected_station.get_untracked(), 5);
    EXPECT_TRUE(scene.station_open.get_untracked());
    // The next section change is not spared.
    scene.section.set(Section::Browse);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
}

// The dependency runs this way too: closing the station drops the selection, just as dropping the
// section's selection closes it.
TEST_F(SceneResets, ClosingTheStationClearsTheSelection) {
    select(1);
    scene.station_open.set(false);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
}

TEST_F(SceneResets, ATabChangeEmptiesTheBrowsePath) {
    // The path is set first and not flushed, so the one flush below has to leave it empty although
    // both changes were pending together.
    scene.browse_path.set({qevapp::BrowseRoute::country("DE")});
    scene.browse_tab.set(2);
    qev_reactive::flush_effects();
    EXPECT_TRUE(scene.browse_path.get_untracked().empty());
}

TEST_F(SceneResets, AnotherCatalogCopyClearsTheSelection) {
    select(1);
    // The new copy holds station 1 as well, so the selection goes because the copy changed and not
    // because its station is missing.
    attach({station(1, "One")});
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
}

// An empty list with no station clears only the key: the two stations of the earlier list stay,
// and so does the open page. Closing is left to the resets, none of which may run on this.
TEST_F(SceneResets, ClearingWithoutAKeyKeepsTheListAndTheOpenFlag) {
    select(1);
    scene.select({}, std::nullopt);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
    EXPECT_EQ(scene.list_context.get_untracked(),
              (std::vector<qevapp::Bytes>{uuid_of(1), uuid_of(2)}));
    EXPECT_TRUE(scene.station_open.get_untracked());
}

}  // namespace
