// The station list: what a selection writes into the scene, which row is
// shown selected, the texts and play symbol of a row, and the genres a list
// reads for its rows together.
#include "pages/station_list.hpp"

#include "app_fixture.hpp"
#include "pages/page_queries.hpp"
#include "piece_tree.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_pieces/source.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/posters.hpp"

using namespace lirra_test;
using namespace qevapp;
using qev_core::NodeId;
using qevapp::BrowseRoute;

namespace {

bool read_values(qev::AnyRef u, std::string& out) {
    const auto* l = u.get_if<qev_spec::ListUpdate>();
    if (l == nullptr) return false;
    out = "other";
    if (const auto* v = std::get_if<qev_spec::list_update::Values>(l)) {
        out = "values";
        for (uint64_t i : v->values) out += " " + std::to_string(i);
    }
    return true;
}

class StationList : public AppTest {
  protected:
    StationList() {
        tree.update_readers.push_back(&read_values);
        attach({station(1, "One", "DE", {"rock", "jazz", "pop"}), station(2, "Two", "FR"),
                station(3, "Three")});
        scene = qev_reactive::with_owner(owner_, [] { return Scene::create(); });
    }
    std::shared_ptr<qev_persistence::LiveQuery> query(BrowseRoute route) {
        return qev_reactive::with_owner(owner_,
                                        [&] { return route_stations(catalog_.container, route); });
    }
    NodeId build_list(std::shared_ptr<qev_persistence::LiveQuery> live, std::string id) {
        const size_t before = tree.built.size();
        qev_reactive::with_owner(tree.page, [&] {
            return station_list(scene, std::move(live), std::move(id)).build(tree.root);
        });
        for (size_t i = before; i < tree.built.size(); ++i)
            if (tree.built[i].kind == "qev.list") return tree.built[i].node;
        ADD_FAILURE() << "no list built";
        return {};
    }
    // The selected rows sent to any list, in order.
    std::vector<std::string> values_sent() {
        std::vector<std::string> out;
        for (const auto& s : tree.sent)
            if (s.kind == "qev.list" && s.what.starts_with("values")) out.push_back(s.what);
        return out;
    }
    StationRow row_of(uint8_t n) {
        const auto id = find_station(catalog_, uuid_of(n))->id;
        return StationRow{catalog_.container->store<Station>(),
                          qev_reactive::with_owner(
                              owner_, [&] { return qev_reactive::Signal<uint64_t>::create(id); })};
    }
    // The uuid of the station with this row id.
    Bytes find_station_by_id(uint64_t id) {
        return catalog_.container->get<Station>(id)->get_untracked()->uuid;
    }
    int64_t rowid(uint8_t n) {
        return static_cast<int64_t>(find_station(catalog_, uuid_of(n))->id);
    }

    PieceTree tree;
    Scene scene;
};

TEST_F(StationList, ASelectionWritesTheListContextThenTheStationThenOpensIt) {
    auto top = query(BrowseRoute::top());
    const NodeId list = build_list(top, "browse-list");
    // Each of the three signals changes once.
    std::vector<std::string> order;
    qev_reactive::with_owner(owner_, [&] {
        qev_reactive::watch([s = scene.list_context] { return s.get().size(); },
                            [&](size_t) { order.push_back("list"); }, 1);
        qev_reactive::watch([s = scene.selected_station] { return s.get(); },
                            [&](std::optional<int64_t>) { order.push_back("station"); }, 1);
        qev_reactive::watch([s = scene.station_open] { return s.get(); },
                            [&](bool) { order.push_back("open"); }, 1);
    });
    tree.post(list, qev_core::tree::events::SelectedRows{{1}});
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.list_context.get_untracked(),
              (std::vector<Bytes>{uuid_of(3), uuid_of(2), uuid_of(1)}));
    EXPECT_EQ(scene.selected_station.get_untracked(), rowid(2));
    EXPECT_TRUE(scene.station_open.get_untracked());
    EXPECT_EQ(order, (std::vector<std::string>{"list", "station", "open"}));

    // No row: only the selection goes.
    tree.post(list, qev_core::tree::events::SelectedRows{{}});
    qev_reactive::flush_effects();
    EXPECT_EQ(scene.selected_station.get_untracked(), std::nullopt);
    EXPECT_TRUE(scene.station_open.get_untracked());
    EXPECT_EQ(scene.list_context.get_untracked().size(), 3u);
}

TEST_F(StationList, TheSelectedStationIsShownSelectedInEveryListThatHasIt) {
    const NodeId top = build_list(query(BrowseRoute::top()), "browse-list");
    const NodeId france = build_list(query(BrowseRoute::country("FR")), "browse-list");
    tree.post(top, qev_core::tree::events::SelectedRows{{1}});
    qev_reactive::flush_effects();
    (void)france;
    // Station 2 is row 1 of the Top list and row 0 of the French one.
    EXPECT_EQ(values_sent(), (std::vector<std::string>{"values 1", "values 0"}));
    scene.selected_station.set(rowid(1));
    qev_reactive::flush_effects();
    EXPECT_EQ(values_sent(),
              (std::vector<std::string>{"values 1", "values 0", "values 2", "values"}))
        << "station 1 is not among the French rows";
}

TEST_F(StationList, TheDetailLineShowsCountryStreamAndTwoGenres) {
    const auto plain = [&](uint8_t n) {
        return qev_l10n::strip_isolation_marks(station_row(app_, row_of(n)));
    };
    EXPECT_EQ(plain(1), "\U0001F1E9\U0001F1EA Germany · mp3 · 128 kbps · Jazz, Pop");
    EXPECT_EQ(plain(2), "\U0001F1EB\U0001F1F7 France · mp3 · 128 kbps");
}

TEST_F(StationList, AListReadsTheGenresOfItsRowsTogetherAsEachRowWouldAlone) {
    auto top = query(BrowseRoute::top());
    StationGenres genres(catalog_, top);
    const std::vector<uint64_t> ids = top->ids_untracked();
    ASSERT_EQ(ids.size(), 3u);
    // The first lookup reads every row of the window at once.
    for (uint64_t id : ids) {
        EXPECT_EQ(genres.of(static_cast<int64_t>(id)),
                  station_tags(*catalog_.container, find_station_by_id(id)).value())
            << id;
        EXPECT_EQ(genres.kept(), ids.size()) << "one read for the rows around " << id;
    }
    const auto plain = [&](uint8_t n) {
        return qev_l10n::strip_isolation_marks(station_row(app_, row_of(n), genres));
    };
    EXPECT_EQ(plain(1), "\U0001F1E9\U0001F1EA Germany · mp3 · 128 kbps · Jazz, Pop");
    EXPECT_EQ(plain(3), qev_l10n::strip_isolation_marks(station_row(app_, row_of(3))));
    genres.clear();
    EXPECT_EQ(genres.kept(), 0u);
}

TEST_F(StationList, AListsLookupReadsTheRowsPastThoseShownAfterTheCurrentWork) {
    std::vector<decltype(station(1, ""))> many;
    for (uint8_t n = 1; n <= 40; ++n)
        many.push_back(station(n, "S" + std::to_string(n), "DE", {n % 2 ? "rock" : "jazz"}));
    ASSERT_TRUE(qevapp::attach_catalog(catalog_, write(many, "many")));
    auto top = query(BrowseRoute::top());
    const std::vector<uint64_t> ids = top->ids_untracked();
    ASSERT_EQ(ids.size(), 40u);
    std::vector<qev_reactive::MainTask> posted;
    const auto held = qev_reactive::override_posters(
        [&posted](qev_reactive::MainTask task) { posted.push_back(std::move(task)); });
    const auto alone = [&](uint64_t id) {
        return station_tags(*catalog_.container, find_station_by_id(id)).value();
    };
    auto genres = std::make_shared<StationGenres>(catalog_, top);
    EXPECT_EQ(genres->of(static_cast<int64_t>(ids[0])), alone(ids[0]));
    const size_t shown = genres->kept();
    EXPECT_GT(shown, 10u);
    EXPECT_LT(shown, ids.size());
    ASSERT_EQ(posted.size(), 1u);
    // A row past those read is read when it is asked for first.
    EXPECT_EQ(genres->of(static_cast<int64_t>(ids[shown])), alone(ids[shown]));
    posted.clear();
    for (uint64_t id : ids) EXPECT_EQ(genres->of(static_cast<int64_t>(id)), alone(id)) << id;
    for (auto& task : posted) task();
    EXPECT_EQ(genres->kept(), ids.size());

    // A task left when the lookup has gone does nothing.
    posted.clear();
    genres = std::make_shared<StationGenres>(catalog_, top);
    (void)genres->of(static_cast<int64_t>(ids[0]));
    ASSERT_FALSE(posted.empty());
    genres.reset();
    for (auto& task : posted) task();
}

TEST_F(StationList, ThePlaySymbolFollowsTheCurrentStation) {
    const auto images = [&] {
        size_t n = 0;
        for (const auto& b : tree.built) n += b.kind == "qev.image";
        return n;
    };
    qev_reactive::with_owner(tree.page, [&] {
        station_list_row(app_, row_of(1)).build(tree.root);
        station_list_row(app_, row_of(2)).build(tree.root);
    });
    EXPECT_EQ(images(), 0u);
    app_.player.station.set(find_station(catalog_, uuid_of(2)));
    qev_reactive::flush_effects();
    EXPECT_EQ(images(), 1u);
}

}  // namespace
