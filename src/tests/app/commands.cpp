// The playback and favourite commands over the player's signals.
#include "context/commands.hpp"

#include "app_fixture.hpp"
#include "catalog/library.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_test/log_capture.hpp"

using namespace lirra_test;
using namespace qevapp;
namespace ps = qevapp::player_state;

namespace {

class Commands : public AppTest {
  protected:
    Commands() {
        qev_reactive::with_owner(owner_, [&] {
            for (auto [trigger, name] : {std::pair{player().load, "load"},
                                         {player().pause, "pause"},
                                         {player().play, "play"},
                                         {player().stop, "stop"}}) {
                qev_reactive::watch(
                    trigger, [this, name] { fired.push_back(name); },
                    qev_reactive::structural_priority);
            }
        });
    }
    const Player& player() const { return app_.player; }
    std::vector<std::string> take_fired() {
        qev_reactive::flush_effects();
        return std::exchange(fired, {});
    }
    Station known(uint8_t n) { return *find_station(catalog_, uuid_of(n)); }
    std::optional<std::string> current_name() {
        auto s = player().station.get_untracked();
        return s ? std::optional(s->name) : std::nullopt;
    }

    std::vector<std::string> fired;
};

TEST_F(Commands, TogglePlaybackByState) {
    Station s;
    s.uuid = uuid_of(1);
    const struct {
        PlayerState state;
        bool station;
        const char* url;
        std::vector<std::string> fired;
    } cases[] = {
        {ps::Idle{}, true, "http://a/", {"load"}},
        {ps::Idle{}, true, "", {}},
        {ps::Idle{}, false, "http://a/", {}},
        {ps::Ended{}, true, "http://a/", {"load"}},
        {ps::Error{"gone"}, true, "http://a/", {"load"}},
        {ps::Error{"gone"}, false, "", {}},
        {ps::Loading{}, false, "", {"pause"}},
        {ps::Playing{}, true, "http://a/", {"pause"}},
        {ps::Paused{}, true, "http://a/", {"play"}},
    };
    for (const auto& c : cases) {
        player().state.set(c.state);
        player().station.set(c.station ? std::optional(s) : std::nullopt);
        player().stream_url.set(c.url);
        take_fired();
        toggle_playback(player());
        EXPECT_EQ(take_fired(), c.fired)
            << "state " << c.state.index() << " station " << c.station << " url '" << c.url << "'";
    }
}

TEST_F(Commands, PlayStationLogsRecordsAndFiresLoad) {
    attach({station(1, "One"), station(2, "Two")});
    qev_test::LogCapture log;
    const Station one = known(1);
    play_station(player(), one, "https://stream.example.net/1", {uuid_of(1), uuid_of(2)});
    EXPECT_EQ(log.messages("qevapp"),
              std::vector<std::string>{"playing One (ab000000-0000-0000-0000-000000000001)"});
    EXPECT_EQ(take_fired(), std::vector<std::string>{"load"});
    EXPECT_EQ(current_name(), "One");
    EXPECT_EQ(player().stream_url.get_untracked(), "https://stream.example.net/1");
    EXPECT_EQ(current_index(player()), 0u);
    EXPECT_TRUE(catalog_.container->store<qev_model::Recent>().contains(
        qev_model::station_record_id(uuid_of(1))));

    // An empty list keeps the play list; the same station loads again.
    play_station(player(), known(2), "http://x/", {});
    play_station(player(), known(2), "http://x/", {});
    EXPECT_EQ(take_fired(), (std::vector<std::string>{"load", "load"}));
    EXPECT_EQ(player().play_list.get_untracked().size(), 2u);
    EXPECT_EQ(current_index(player()), 1u);
}

TEST_F(Commands, OnlyWebStreamUrlsPlay) {
    attach({station(1, "One")});
    for (const char* url : {"file:///etc/passwd", "rtsp://cam/1", "javascript:alert(1)", "",
                            "stream.example.net/1", "http:///nohost"}) {
        play_station(player(), known(1), url, {uuid_of(1)});
        EXPECT_EQ(take_fired(), std::vector<std::string>{}) << url;
        EXPECT_EQ(current_name(), std::nullopt) << url;
    }
    EXPECT_FALSE(catalog_.container->store<qev_model::Recent>().contains(
        qev_model::station_record_id(uuid_of(1))));
    play_station(player(), known(1), "HTTPS://Stream.Example.net/1", {});
    EXPECT_EQ(take_fired(), std::vector<std::string>{"load"});
}

TEST_F(Commands, ThePlayerIsHandedTheUrlThatWasCheckedInItsSerialisedForm) {
    attach({station(1, "One")});
    const struct {
        const char* given;
        const char* handed;  // none: refused
    } cases[] = {
        {"HTTPS://Stream.Example.net/1", "https://stream.example.net/1"},
        // A backslash ends the host for the check; the media stack must see
        // the same host, not "c".
        {"http://a\\b@c/", "http://a/b@c/"},
        {"http://a/b c?q=1 2", "http://a/b%20c?q=1%202"},
        {"http://a:80/x/../y", "http://a/y"},
        {"http://a/b%41", "http://a/b%41"},
        // Accepted by the parser, never playable by the media stack.
        {"http://a/b%zz", nullptr},
        {"http://a/b%4", nullptr},
        {"http://a/b?x=%", nullptr},
        {"http://u:%ff@example.com/s", nullptr},
        {"http://%C3%28@example.com/s", nullptr},
        {"http://u%C3%A9:p%41@example.com/s", "http://u%C3%A9:p%41@example.com/s"},
    };
    for (const auto& c : cases) {
        qev_test::LogCapture log;
        player().station.set(std::nullopt);
        player().stream_url.set("");
        play_station(player(), known(1), c.given, {});
        if (c.handed) {
            EXPECT_EQ(take_fired(), std::vector<std::string>{"load"}) << c.given;
            EXPECT_EQ(player().stream_url.get_untracked(), c.handed) << c.given;
        } else {
            EXPECT_EQ(take_fired(), std::vector<std::string>{}) << c.given;
            EXPECT_EQ(current_name(), std::nullopt) << c.given;
            EXPECT_EQ(
                log.messages("qevapp"),
                std::vector<std::string>{"not playing One (ab000000-0000-0000-0000-000000000001): "
                                         "its stream is not an http or https URL"})
                << c.given;
        }
    }
}

TEST_F(Commands, PreviousAndNextWalkThePlayListWithoutWrapping) {
    attach({station(1, "One"), station(2, "Two"), station(3, "Three")});
    play_station(player(), known(1), "http://x/", {uuid_of(1), uuid_of(2), uuid_of(3)});
    take_fired();
    play_adjacent(player(), -1);
    EXPECT_EQ(current_name(), "One") << "no wrap to the end";
    play_adjacent(player(), +1);
    play_adjacent(player(), +1);
    EXPECT_EQ(current_name(), "Three");
    EXPECT_EQ(player().stream_url.get_untracked(), "https://stream.example.net/3");
    play_adjacent(player(), +1);
    EXPECT_EQ(current_name(), "Three") << "no wrap to the start";
    EXPECT_EQ(take_fired(), (std::vector<std::string>{"load", "load"}));
    EXPECT_EQ(player().play_list.get_untracked().size(), 3u);

    // A current station outside the play list: nothing.
    play_station(player(), known(1), "http://x/", {uuid_of(2), uuid_of(3)});
    take_fired();
    play_adjacent(player(), +1);
    play_adjacent(player(), -1);
    EXPECT_EQ(take_fired(), std::vector<std::string>{});
    EXPECT_EQ(current_name(), "One");
}

TEST_F(Commands, TheFirstOfTwoEqualUuidsIsTheCurrentIndex) {
    Station s;
    s.uuid = uuid_of(2);
    player().play_list.set({uuid_of(1), uuid_of(2), uuid_of(2)});
    player().station.set(s);
    EXPECT_EQ(current_index(player()), 1u);
    player().station.set(std::nullopt);
    EXPECT_EQ(current_index(player()), std::nullopt);
}

TEST_F(Commands, RecordingPlaysKeepsTheNewestFifty) {
    std::vector<CatalogStation> stations;
    for (uint8_t n = 1; n <= 52; ++n) stations.push_back(station(n, "S" + std::to_string(n)));
    attach(stations);
    for (uint8_t n = 1; n <= 52; ++n) play_station(player(), known(n), "http://x/", {});
    auto recents = catalog_.container->store<qev_model::Recent>();
    // Which of the plays of one second go is the library's order; here only
    // the count is the command's.
    EXPECT_EQ(recents.len(), 50u);
}

TEST_F(Commands, FavouriteOfTheCurrentStation) {
    EXPECT_EQ(qev_model::station_record_id({}), 0x4bf29ce484222325u);
    toggle_current_favorite(player());
    EXPECT_FALSE(is_favorite(player()));
    attach({station(1, "One")});
    play_station(player(), known(1), "http://x/", {});
    toggle_current_favorite(player());
    ASSERT_TRUE(catalog_.container->flush());
    qev_reactive::flush_effects();
    EXPECT_TRUE(is_favorite(player()));
    toggle_current_favorite(player());
    ASSERT_TRUE(catalog_.container->flush());
    qev_reactive::flush_effects();
    EXPECT_FALSE(is_favorite(player()));
}

TEST_F(Commands, OpenCurrentStationLandsOnItsPageInTheLibrary) {
    Scene scene = qev_reactive::with_owner(owner_, [&] {
        Scene s = Scene::create();
        create_scene_resets(s, catalog_);
        return s;
    });
    scene.section.set(Section::Playing);
    qev_reactive::flush_effects();
    Station unknown;
    unknown.uuid = uuid_of(1);
    player().station.set(unknown);
    open_current_station(player(), catalog_, scene);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.section.get_untracked(), Section::Playing) << "no catalog attached";

    attach({station(1, "One")});
    qev_reactive::flush_effects();
    open_current_station(player(), catalog_, scene);
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.section.get_untracked(), Section::Library);
    EXPECT_EQ(scene.selected_station.get_untracked(), static_cast<int64_t>(known(1).id));
    EXPECT_TRUE(scene.station_open.get_untracked());
    EXPECT_TRUE(scene.list_context.get_untracked().empty());
}

}  // namespace
