// Tags added through the running program, as a driver adds them right after
// choosing a station: every acknowledged add reaches "lirra.db".
#include <random>
#include <set>

#include "harness.hpp"
#include "qev_persistence/sqlite_driver.hpp"

namespace {

using namespace lirra_e2e;

// The taggings the program stored, as "tag" texts; a failure names why.
std::expected<std::set<std::string>, std::string> stored_tags(const fs::path& home) {
    fs::path database;
    for (const auto& entry : fs::recursive_directory_iterator(home))
        if (entry.path().filename() == "lirra.db") database = entry.path();
    if (database.empty()) return std::unexpected("no lirra.db under " + home.string());
    qev_persistence::StoreConfig config;
    config.path = database.string();
    auto driver = qev_persistence::SqliteDriver::open(std::move(config));
    if (!driver) return std::unexpected(driver.error().display());
    std::set<std::string> tags;
    auto read =
        (*driver)->query("SELECT tag FROM taggings", {}, [&](const qev_persistence::Row& row) {
            auto v = row.get(0);
            if (v && v->if_text()) tags.insert(*v->if_text());
        });
    if (!read) return std::unexpected(read.error().display());
    return tags;
}

TEST(TagAdds, EveryTagAddedRightAfterChoosingAStationIsStored) {
    const fs::path home = qev_test::make_temp_dir("lirra-test");
    constexpr uint8_t stations = 12;
    // A field cleared over what was typed after an add loses about every
    // other one of these adds, so a few dozen show it.
    constexpr int adds = 25;
    Publisher publisher;
    publisher.publish(lirra_test::publish(home / "pub", stations));
    auto started = Lirra::start(home, publisher.base());
    ASSERT_TRUE(started) << started.error();
    Driver& d = ***started;
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << (*started)->log();

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> pick(0, stations - 1);
    std::set<std::string> added;
    for (int i = 0; i < adds; ++i) {
        const std::string tag = "t" + std::to_string(i);
        ASSERT_TRUE(d(Step::Select{.id = "browse-list", .index = pick(random)}));
        ASSERT_TRUE(d(Step::Input{.id = "station-tag-field", .text = tag}));
        ASSERT_TRUE(d(Step::Tap{.id = "station-tag-add"}));
        added.insert(tag);
    }
    ASSERT_TRUE(d(Step::WaitIdle{}));
    ASSERT_TRUE((*started)->quit());
    const auto tags = stored_tags(home);
    ASSERT_TRUE(tags) << tags.error();
    std::vector<std::string> lost;
    std::ranges::set_difference(added, *tags, std::back_inserter(lost));
    EXPECT_TRUE(lost.empty()) << lost.size() << " of " << adds << " adds lost, the first "
                              << (lost.empty() ? "" : lost.front());
    std::error_code ignored;
    fs::remove_all(home, ignored);
}

}  // namespace
