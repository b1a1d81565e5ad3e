// The program driven through its automation server: on the sample catalog
// it ships, and on the listener's main paths. The first start on an empty
// data directory fetches the catalog from the publisher; a station found in
// Top and by search plays from a real stream server and shows the title its
// tags carry; the favourite, tag, note and recent play survive a restart;
// theme and language switch in Settings and stay switched; and the failures
// of the publisher and of the stream server show without costing the
// installed catalog.
#include "harness.hpp"
#include "qev_media_test/icecast_server.hpp"

namespace {

using namespace lirra_e2e;
using qev_media_test::IcecastServer;
using qevapp::catalog_writer::CatalogStation;

constexpr const char* kStation = "Harbour Lights Radio";

// The stations of a publication: the one the tests play, first in Top and
// streaming from `stream_url`, among `others` plain ones.
std::vector<CatalogStation> stations(const std::string& stream_url, uint8_t others) {
    CatalogStation harbour = lirra_test::station(1, kStation, "DE", {"jazz"});
    harbour.url = stream_url;
    harbour.streams = {{stream_url, "", "mp3", 128, false, "Main"}};
    harbour.votes = 1000;
    harbour.curation = 1.0;
    std::vector<CatalogStation> out{harbour};
    for (uint8_t n = 2; n < 2 + others; ++n)
        out.push_back(lirra_test::station(n, "Station " + std::to_string(n), "FR", {"rock"}));
    return out;
}

class ListenerPaths : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!IcecastServer::installed()) GTEST_SKIP() << "icecast2 and ezstream are not installed";
        auto started = IcecastServer::start("Harbour Song", "The Pier");
        ASSERT_TRUE(started) << started.error();
        stream_ = std::move(*started);
    }
    void TearDown() override {
        app_.reset();
        stream_.reset();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    // Starts the program on the test's data directory.
    void launch(const std::vector<qev_test::EnvChange>& extra = {}) {
        auto started = Lirra::start(home_, publisher_.base(), extra);
        ASSERT_TRUE(started) << started.error();
        app_ = std::move(*started);
    }
    void quit() {
        ASSERT_TRUE(app_->quit());
        app_.reset();
    }
    // Opens the Settings window and waits for its rows.
    void open_settings() {
        ASSERT_TRUE((**app_)(Step::Menu{.key = "qev-preferences"}));
        ASSERT_TRUE((**app_)(Step::WaitFor{.id = "catalog-status", .timeout_secs = 10.0}));
    }

    fs::path home_ = qev_test::make_temp_dir("lirra-test");
    std::unique_ptr<IcecastServer> stream_;
    Publisher publisher_;
    std::unique_ptr<Lirra> app_;
};

// The program as a driver meets it on the sample catalog it ships: it
// answers on 127.0.0.1 and shows the catalog's stations in Browse.
TEST(Program, AnswersADriverOnTheShippedSampleCatalog) {
    const fs::path home = qev_test::make_temp_dir("lirra-test");
    auto started = Lirra::start(home, "asset:sample-catalog");
    ASSERT_TRUE(started) << started.error();
    Lirra& app = **started;
    EXPECT_TRUE((*app)(Step::WaitIdle{}));
    EXPECT_TRUE((*app)(Step::WaitFor{.id = "browse-list", .timeout_secs = 30.0})) << app.log();
    EXPECT_TRUE((*app)(Step::AssertMissing{.id = "catalog-title"}));
    EXPECT_TRUE((*app)(Step::Select{.id = "browse-list", .index = 0}));
    EXPECT_TRUE((*app)(Step::WaitFor{.id = "station-name", .timeout_secs = 30.0}));
    EXPECT_TRUE(app.quit());
    fs::remove_all(home);
}

TEST_F(ListenerPaths, AStationFromTopPlaysAndWhatTheListenerKeepsSurvivesARestart) {
    publisher_.publish(lirra_test::publish(home_ / "pub", stations(stream_->mount_url(), 30)));
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& d = **app_;

    // The empty data directory gets the catalog: Browse shows its Top list,
    // whose first station opens in the station pane and plays.
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();
    EXPECT_TRUE(d(Step::AssertMissing{.id = "catalog-title"}));
    ASSERT_TRUE(d(Step::Select{.id = "browse-list", .index = 0}));
    ASSERT_TRUE(d(Step::AssertText{.id = "station-name", .text = kStation}));
    ASSERT_TRUE(d(Step::Tap{.id = "station-play"}));
    EXPECT_TRUE(d(Step::AssertText{
        .id = "station-state", .key = "playing_state_playing", .timeout_secs = 30.0}))
        << app_->log();

    // Favourite, a tag and a note, each as the station page stores it.
    ASSERT_TRUE(d(Step::Tap{.id = "station-favorite"}));
    EXPECT_TRUE(d(Step::AssertText{.id = "station-favorite", .key = "cmd_unfavorite"}));
    ASSERT_TRUE(d(Step::Input{.id = "station-tag-field", .text = "  Evening "}));
    ASSERT_TRUE(d(Step::Tap{.id = "station-tag-add"}));
    EXPECT_TRUE(d(Step::WaitFor{.id = "station-user-tag-evening"}));
    ASSERT_TRUE(d(Step::Input{.id = "station-note", .text = "Calm after midnight"}));
    EXPECT_TRUE(d(Step::AssertText{.id = "station-note", .text = "Calm after midnight"}));
    ASSERT_NO_FATAL_FAILURE(quit());

    // A second start shows all of it on the station's page.
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& again = **app_;
    ASSERT_TRUE(again(Step::WaitFor{.id = "browse-list", .timeout_secs = 30.0}));
    ASSERT_TRUE(again(Step::Select{.id = "browse-list", .index = 0}));
    EXPECT_TRUE(again(Step::AssertText{.id = "station-name", .text = kStation}));
    EXPECT_TRUE(again(Step::AssertText{.id = "station-favorite", .key = "cmd_unfavorite"}));
    EXPECT_TRUE(again(Step::WaitFor{.id = "station-user-tag-evening"}));
    EXPECT_TRUE(again(Step::AssertText{.id = "station-note", .text = "Calm after midnight"}));

    // Theme and language switch in Settings and hold at the next start.
    ASSERT_NO_FATAL_FAILURE(open_settings());
    ASSERT_TRUE(again(Step::Select{.id = "theme-picker", .index = 1}));
    ASSERT_TRUE(again(Step::Select{.id = "language-picker", .index = 1}));
    EXPECT_TRUE(again(Step::AssertValue{.id = "theme-picker", .value = 1}));
    EXPECT_TRUE(again(Step::AssertValue{.id = "language-picker", .value = 1}));
    ASSERT_NO_FATAL_FAILURE(quit());
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(open_settings());
    EXPECT_TRUE((**app_)(Step::AssertValue{.id = "theme-picker", .value = 1}));
    EXPECT_TRUE((**app_)(Step::AssertValue{.id = "language-picker", .value = 1}));
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(ListenerPaths, SearchNowPlayingAndTheLibraryThroughTheSections) {
    publisher_.publish(lirra_test::publish(home_ / "pub", stations(stream_->mount_url(), 30)));
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& d = **app_;
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();

    // Search finds the station by a word of its name; its page plays it.
    ASSERT_TRUE(d(Step::Navigate{.route = "search"}));
    ASSERT_TRUE(d(Step::Input{.id = "search-field", .text = "harbour"}));
    ASSERT_TRUE(d(Step::WaitFor{.id = "search-list"}));
    ASSERT_TRUE(d(Step::Select{.id = "search-list", .index = 0}));
    ASSERT_TRUE(d(Step::AssertText{.id = "station-name", .text = kStation}));
    ASSERT_TRUE(d(Step::Tap{.id = "station-play"}));
    ASSERT_TRUE(d(Step::Tap{.id = "station-favorite"}));

    // Now Playing shows the title the stream's tags carry.
    ASSERT_TRUE(d(Step::Navigate{.route = "playing"}));
    EXPECT_TRUE(d(Step::AssertText{.id = "playing-name", .text = kStation}));
    EXPECT_TRUE(
        d(Step::AssertText{.id = "playing-track", .text = "Harbour Song", .timeout_secs = 30.0}))
        << app_->log();
    ASSERT_NO_FATAL_FAILURE(quit());

    // The Library lists it among the favourites and the recent plays.
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& again = **app_;
    ASSERT_TRUE(again(Step::WaitFor{.id = "nav", .timeout_secs = 30.0}));
    ASSERT_TRUE(again(Step::Navigate{.route = "library"}));
    ASSERT_TRUE(again(Step::WaitFor{.id = "library-list", .timeout_secs = 30.0}));
    ASSERT_TRUE(again(Step::Select{.id = "library-list", .index = 0}));
    EXPECT_TRUE(again(Step::AssertText{.id = "station-name", .text = kStation}));
    ASSERT_TRUE(again(Step::Select{.id = "library-cut", .index = 1}));
    EXPECT_TRUE(again(Step::AssertMissing{.id = "library-empty"}));
    ASSERT_TRUE(again(Step::Select{.id = "library-list", .index = 0}));
    EXPECT_TRUE(again(Step::AssertText{.id = "station-name", .text = kStation}));
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(ListenerPaths, PublisherFaultsKeepTheInstalledCatalog) {
    const lirra_test::Publication first =
        lirra_test::publish(home_ / "pub-a", stations(stream_->mount_url(), 3));
    const lirra_test::Publication second = lirra_test::publish(
        home_ / "pub-b", stations(stream_->mount_url(), 8), "2026-02-01T00:00:00Z");
    publisher_.publish(first);
    // The stalled manifest fails after the stall limit, shortened from 30 s.
    ASSERT_NO_FATAL_FAILURE(launch({{"LIRRA_CATALOG_STALL_SECS", "2"}}));
    Driver& d = **app_;
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();
    ASSERT_NO_FATAL_FAILURE(open_settings());
    const std::string installed = "4 stations, published 2026-01-01";
    ASSERT_TRUE(d(Step::AssertText{.id = "catalog-installed", .text = installed}));

    const std::string failed = "The catalog could not be fetched: ";
    struct Case {
        std::string name;
        Fault fault;
        std::string reason;  // how the reason begins
    };
    const Case cases[] = {
        {"wrong hash", Fault::wrong_hash,
         "the download does not match the manifest (sha256 " +
             lirra_test::sha256_hex(second.database) + ", wanted " + lirra_test::sha256_hex("x") +
             ")"},
        // The transfer error in its structural form, the text the transport's.
        {"truncated artifact", Fault::truncated, "Io("},
        // A refused artifact is named with the publisher's status.
        {"artifact 404", Fault::missing, "stations.sqlite: HTTP 404"},
        {"stalled manifest", Fault::stall, "manifest.json: Timeout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        publisher_.publish(second, c.fault);
        ASSERT_TRUE(d(Step::Tap{.id = "catalog-check"}));
        // A stalled manifest fails once nothing has come for the stall limit.
        EXPECT_TRUE(d.text_begins("catalog-status", failed + c.reason, 90s)) << app_->log();
        EXPECT_TRUE(d(Step::AssertText{.id = "catalog-installed", .text = installed}));
        EXPECT_TRUE(d(Step::AssertMissing{.id = "catalog-title"}));
        EXPECT_TRUE(d(Step::Select{.id = "browse-list", .index = 0}));
        EXPECT_TRUE(d(Step::AssertText{.id = "station-name", .text = kStation}));
    }

    // The sound publication installs after all that.
    publisher_.publish(second);
    ASSERT_TRUE(d(Step::Tap{.id = "catalog-check"}));
    EXPECT_TRUE(d(Step::AssertText{.id = "catalog-installed",
                                   .text = "9 stations, published 2026-02-01",
                                   .timeout_secs = 30.0}));
    ASSERT_NO_FATAL_FAILURE(quit());
}

TEST_F(ListenerPaths, AStreamServerThatStopsMidPlayIsAnError) {
    publisher_.publish(lirra_test::publish(home_ / "pub", stations(stream_->mount_url(), 3)));
    ASSERT_NO_FATAL_FAILURE(launch());
    Driver& d = **app_;
    ASSERT_TRUE(d(Step::WaitFor{.id = "browse-list", .timeout_secs = 60.0})) << app_->log();
    ASSERT_TRUE(d(Step::Select{.id = "browse-list", .index = 0}));
    ASSERT_TRUE(d(Step::Tap{.id = "station-play"}));
    ASSERT_TRUE(d(Step::AssertText{
        .id = "station-state", .key = "playing_state_playing", .timeout_secs = 30.0}))
        << app_->log();

    stream_->stop();
    EXPECT_TRUE(d.text_begins("station-state", "Could not play: ", 60s)) << app_->log();
    ASSERT_NO_FATAL_FAILURE(quit());
}

}  // namespace
