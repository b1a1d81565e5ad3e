// The program's start as a driver and its log see it: the start line and
// the level that hides it; the catalog page in every section until a catalog
// is attached, with its download progress and its retry; the transport
// toolbar with and without a station; the installed catalog's line in
// Settings, a source typed there, and the section the main window reopens on
// after a further window opened; a hostile publication that leaves the
// installed catalog in place.
#include <sstream>

#include "harness.hpp"

namespace {

using namespace lirra_e2e;
using qevapp::catalog_writer::CatalogStation;

// Stations whose streams point at a local port nothing listens on.
std::vector<CatalogStation> unreachable_stations(uint8_t count) {
    const std::string stream =
        "http://127.0.0.1:" + std::to_string(qev_http_test::TestServer::closed_port()) + "/live";
    std::vector<CatalogStation> out;
    for (uint8_t n = 1; n <= count; ++n) {
        CatalogStation station =
            lirra_test::station(n, "Station " + std::to_string(n), "DE", {"jazz"});
        station.url = stream;
        station.streams = {{stream, "", "mp3", 128, false, "Main"}};
        out.push_back(std::move(station));
    }
    return out;
}

// The lines of a log that are the program's own records ("LEVEL target:
// message"), in order.
std::vector<std::string> log_records(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        for (const char* level : {"ERROR ", "WARN  ", "INFO  ", "DEBUG ", "TRACE "})
            if (line.starts_with(level) && line.find(": ") != std::string::npos)
                out.push_back(line);
    }
    return out;
}

class ProgramStart : public ::testing::Test {
  protected:
    void TearDown() override {
        app_.reset();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    void launch(const std::vector<qev_test::EnvChange>& extra = {}) {
        auto started = Lirra::start(home_, publisher_.base(), extra);
        ASSERT_TRUE(started) << started.error();
        app_ = std::move(*started);
    }
    // Quits the program and answers what it wrote.
    std::string quit() {
        EXPECT_TRUE(app_->quit());
        std::string log = app_->log();
        app_.reset();
        return log;
    }
    void open_settings() {
        ASSERT_TRUE((**app_)(Step::Menu{.key = "qev-preferences"}));
        ASSERT_TRUE((**app_)(Step::WaitFor{.id = "catalog-status", .timeout_secs = 10.0}));
    }

    fs::path home_ = qev_test::make_temp_dir("lirra-test");
    Publisher publisher_;
    std::unique_ptr<Lirra> app_;
};

TEST_F(ProgramStart, TheFirstRecordIsTheStartLineWhichTheWarnLevelHides) {
    publisher_.publish(lirra_test::publish(home_ / "pub", 2));
    const std::string start_line = "INFO  qevapp: Qev Lirra starting";
    struct Case {
        std::optional<std::string> level;
        bool shown;
    };
    for (const Case& c : {Case{std::nullopt, true}, Case{"warn", false}}) {
        SCOPED_TRACE(c.level.value_or("QEV_LOG unset"));
        // The log of a data directory gathers every start's output.
        fs::remove_all(home_);
        home_ = qev_test::make_temp_dir("lirra-test");
        ASSERT_NO_FATAL_FAILURE(launch({{"QEV_LOG", c.level}}));
        EXPECT_TRUE((**app_)(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0}))
            << app_->log();
        const std::string log = quit();
        const std::vector<std::string> records = log_records(log);
        if (c.shown) {
            ASSERT_FALSE(records.empty()) << log;
            EXPECT_EQ(records.front(), start_line) << log;
        } else {
            EXPECT_EQ(log.find("Qev Lirra starting"), std::string::npos) << log;
            for (const std::string& record : records)
                EXPECT_TRUE(record.starts_with("WARN") || record.starts_with("ERROR")) << record;
        }
    }
}

// Every section shows the catalog page while the only catalog is still
// coming, with the download's progress, as Settings does. A failed check
// offers a retry, which checks again.
TEST_F(ProgramStart, TheCatalogPageShowsInEverySectionUntilACatalogIsAttached) {
    publisher_.publish(lirra_test::publish(home_ / "pub", 2), Fault::partial);
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& d = **app_;
    ASSERT_TRUE(d(Step::WaitFor{.id = "catalog-progress", .timeout_secs = 60.0})) << app_->log();
    ASSERT_NO_FATAL_FAILURE(open_settings());
    EXPECT_TRUE(d(Step::AssertText{
        .id = "catalog-status", .text = "Downloading 1.0 / 4.0 MB\u2026", .timeout_secs = 30.0}));
    // The sections whose content is the catalog's; Now Playing has a page
    // of its own.
    for (const char* section : {"browse", "search", "library"}) {
        SCOPED_TRACE(section);
        ASSERT_TRUE(d(Step::Navigate{.route = section}));
        EXPECT_TRUE(d(Step::AssertRoute{.route = section}));
        EXPECT_TRUE(d(Step::WaitFor{.id = "catalog-title"}));
        EXPECT_TRUE(
            d(Step::AssertText{.id = "catalog-title", .text = "Getting the station catalog"}));
        EXPECT_TRUE(
            d(Step::AssertText{.id = "catalog-state", .text = "Downloading 1.0 / 4.0 MB\u2026"}));
        for (const char* page : {"browse-list", "search-field", "library-cut"})
            EXPECT_TRUE(d(Step::AssertMissing{.id = page}));
    }
    quit();

    // A fresh data directory whose first check fails.
    fs::remove_all(home_);
    home_ = qev_test::make_temp_dir("lirra-test");
    publisher_.publish(lirra_test::publish(home_ / "pub", 2), Fault::missing);
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& again = **app_;
    ASSERT_TRUE(again(Step::WaitFor{.id = "catalog-retry", .timeout_secs = 60.0})) << app_->log();
    ASSERT_NO_FATAL_FAILURE(open_settings());
    EXPECT_TRUE(again.text_begins("catalog-status", "The catalog could not be fetched: ", 5s));
    // The retry's check meets a manifest that does not come: it stays Checking.
    publisher_.publish(lirra_test::publish(home_ / "pub-b", 2), Fault::stall);
    ASSERT_TRUE(again(Step::Tap{.id = "catalog-retry"}));
    EXPECT_TRUE(again(Step::AssertText{.id = "catalog-status", .key = "catalog_checking"}));
    EXPECT_TRUE(again(Step::AssertMissing{.id = "catalog-retry"}));
    EXPECT_TRUE(
        again(Step::AssertText{.id = "catalog-title", .text = "Getting the station catalog"}));
    quit();
}

// A publication whose tables have the catalog's names but other columns
// fails its check, and the installed catalog keeps showing its stations;
// after a restart, which meets the same publication, too.
TEST_F(ProgramStart, ACatalogWithOtherColumnsKeepsTheInstalledOne) {
    publisher_.publish(lirra_test::publish(home_ / "pub", unreachable_stations(3)));
    ASSERT_NO_FATAL_FAILURE(launch());
    const std::string installed = "3 stations, published 2026-01-01";
    const std::string failed =
        "The catalog could not be fetched: stations.sqlite.part: the catalog cannot be read: ";
    ASSERT_TRUE((**app_)(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();
    publisher_.publish(
        lirra_test::publish_altered(home_ / "pub-b", lirra_test::wrong_station_columns, 5));
    for (const char* start : {"first", "restarted"}) {
        SCOPED_TRACE(start);
        Driver& d = **app_;
        ASSERT_NO_FATAL_FAILURE(open_settings());
        // The restarted program checks by itself.
        if (start == std::string_view("first")) {
            ASSERT_TRUE(d(Step::Tap{.id = "catalog-check"}));
        }
        EXPECT_TRUE(d.text_begins("catalog-status", failed, 60s)) << app_->log();
        EXPECT_TRUE(d(Step::AssertText{.id = "catalog-installed", .text = installed}));
        EXPECT_TRUE(d(Step::AssertMissing{.id = "catalog-title"}));
        EXPECT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 10.0}));
        EXPECT_TRUE(d(Step::Select{.id = "browse-list", .index = 0}));
        EXPECT_TRUE(d(Step::AssertText{.id = "station-name", .text = "Station 3"}));
        quit();
        if (start == std::string_view("first")) {
            ASSERT_NO_FATAL_FAILURE(launch());
        }
    }
}

// Without a station every transport item refuses; once the station pane
// plays one, the toolbar and the Playback menu act on it.
TEST_F(ProgramStart, TheTransportWaitsForAStation) {
    publisher_.publish(lirra_test::publish(home_ / "pub", unreachable_stations(3)));
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& d = **app_;
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();
    for (const char* item : {"tb-play", "tb-stop", "tb-favorite", "tb-previous", "tb-next"}) {
        EXPECT_EQ(d.run(Step::Toolbar{.item = item}),
                  "toolbar: \"" + std::string(item) + "\" is disabled");
    }

    ASSERT_TRUE(d(Step::Select{.id = "browse-list", .index = 0}));
    ASSERT_TRUE(d(Step::WaitFor{.id = "station-name"}));
    ASSERT_TRUE(d(Step::Tap{.id = "station-play"}));
    EXPECT_TRUE(d(Step::Toolbar{.item = "tb-favorite"}));
    EXPECT_TRUE(d(Step::AssertText{.id = "station-favorite", .key = "cmd_unfavorite"}));
    EXPECT_TRUE(d(Step::Menu{.item = "Add to Favorites", .path = qev_script::Texts{"Playback"}}));
    EXPECT_TRUE(d(Step::AssertText{.id = "station-favorite", .key = "cmd_favorite"}));
    EXPECT_TRUE(d(Step::Toolbar{.item = "tb-stop"}));
    EXPECT_TRUE(d(Step::Menu{.item = "Stop", .path = qev_script::Texts{"Playback"}}));
    quit();
}

// Settings shows the installed manifest's count and date and keeps a typed
// source, trimmed, without checking, but not one too long to keep; the main
// window reopens on its section although a further window opened on another.
TEST_F(ProgramStart, SettingsAndTheStoredSectionSurviveARestart) {
    lirra_test::Publication publication =
        lirra_test::publish(home_ / "pub", unreachable_stations(3), "2024-05-06T07:08:09Z");
    // The Installed row counts the attached catalog's stations, as the
    // Search hint does, not the number the manifest claims.
    publication.manifest.count = 12345;
    publisher_.publish(publication);
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& d = **app_;
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();
    ASSERT_TRUE(d(Step::Navigate{.route = "library"}));
    ASSERT_TRUE(d(Step::WaitFor{.id = "library-cut"}));
    ASSERT_NO_FATAL_FAILURE(open_settings());
    EXPECT_TRUE(
        d(Step::AssertText{.id = "catalog-installed", .text = "3 stations, published 2024-05-06"}));

    // A check the input started would hang on this manifest.
    publisher_.publish(publication, Fault::stall);
    const std::optional<std::string> status = d.text_of("catalog-status");
    ASSERT_TRUE(status);
    ASSERT_TRUE(d(Step::Input{.id = "catalog-source", .text = "  https://radio.example/data/ "}));
    EXPECT_TRUE(d(Step::WaitIdle{}));
    EXPECT_EQ(d.text_of("catalog-status"), status);
    // A source too long for the preferences file is not taken.
    ASSERT_TRUE(
        d(Step::Input{.id = "catalog-source",
                      .text = "https://huge.example/" + std::string(size_t{1} << 20, 'x')}));
    EXPECT_TRUE(d(Step::WaitIdle{}));
    EXPECT_EQ(d.text_of("catalog-source"), "  https://radio.example/data/ ");

    ASSERT_TRUE(d(Step::Menu{.item = "New Window", .path = qev_script::Texts{"File"}}));
    EXPECT_TRUE(d(Step::WaitIdle{}));
    quit();

    publisher_.publish(publication);
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& again = **app_;
    EXPECT_TRUE(again(Step::WaitFor{.id = "library-cut", .timeout_secs = 60.0})) << app_->log();
    EXPECT_TRUE(again(Step::AssertRoute{.route = "library"}));
    ASSERT_NO_FATAL_FAILURE(open_settings());
    EXPECT_TRUE(
        again(Step::AssertText{.id = "catalog-source", .text = "https://radio.example/data/"}));
    quit();
}

}  // namespace
