/*
 * Shows the listener's favourites or recents as one list over two live queries, with a segment
 * index choosing which query is read and a tag index narrowing both. Rows carry record keys from
 * the listener's database, while the scene's selection is a catalog row id, so the helpers
 * translate in both directions through the station's uuid. Choosing a row also gives the scene the
 * uuids of the rows on show as its list. The segment and the tag choice live in the scene; the
 * queries and effects are made again with each page.
 */
#include "pages/library_page.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "catalog/library.hpp"
#include "pages/page_queries.hpp"
#include "pages/station_list.hpp"
#include "pages/station_text.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_persistence/live/live_query.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_reactive/watch.hpp"

namespace qevapp {

namespace {

namespace P = qev_persistence;
using qev_model::Favorite;
using qev_model::Recent;
using qev_model::Tagging;

// Reads the station uuid from a record of either type, or nothing when no record has that key. The
// field is read through a FieldRef and not straight from the record, which is what makes the read
// tracked.
template <class Record>
std::optional<Bytes> station_of(ModelContainer& container, uint64_t key) {
    auto record = container.get<Record>(key);
    if (!record) return std::nullopt;
    return qev_model::FieldRef<Record, Bytes>::template member<&Record::station>(*record, "station")
        .get();
}

// The row keys the page shows: the query of the list the segment names
// (tracked).
struct LibraryRows {
    qev_reactive::Signal<int64_t> segment;
    std::shared_ptr<P::LiveQuery> favorites;
    std::shared_ptr<P::LiveQuery> recents;

    // Only the query of the chosen list is read, so a caller that tracks this depends on the
    // segment and on that one query; switching the segment moves the dependency to the other.
    std::vector<uint64_t> operator()() const {
        return library_list_at(segment.get()) == LibraryList::Recents ? recents->ids()
                                                                      : favorites->ids();
    }
};

void select_library_rows(const Scene& scene, const App& app, const LibraryRows& rows,
                         const std::vector<uint64_t>& selected) {
    // An empty selection clears both the scene's list and its station, and so does a row whose
    // station cannot be resolved below. The two are always set together.
    if (selected.empty()) {
        scene.select({}, std::nullopt);
        return;
    }
    const std::optional<Station> station = library_station(app, selected.front());
    if (!station) {
        scene.select({}, std::nullopt);
        return;
    }
    // The list keeps the order of the rows on show. A key whose record has gone is skipped, but a
    // station that only the catalog lacks stays in, since just its uuid is needed here.
    std::vector<Bytes> list;
    for (uint64_t key : rows()) {
        if (std::optional<Bytes> uuid = library_station_uuid(app, key))
            list.push_back(std::move(*uuid));
    }
    scene.select(std::move(list), static_cast<int64_t>(station->id));
}

// Works from the scene's selection back to a position in the list, the reverse of
// select_library_rows. It yields nothing when there is no selection, when the catalog lacks the
// station or when the list on show does not contain it.
std::vector<uint64_t> selected_library_rows(const Scene& scene, const App& app,
                                            const LibraryRows& rows) {
    const std::optional<int64_t> selected = scene.selected_station.get();
    if (!selected) return {};
    const std::optional<Station> station = station_with_key(app.catalog, *selected);
    if (!station) return {};
    const std::vector<uint64_t> keys = rows();
    // Rows are keyed by the record id derived from the uuid, not by the catalog's row id, so the
    // selection must be converted before the search.
    const auto it = std::ranges::find(keys, qev_model::station_record_id(station->uuid));
    if (it == keys.end()) return {};
    // The result is the position, not the key: with keys 40, 7 and 19 and the selected station at
    // key 7, it is 1.
    return {static_cast<uint64_t>(it - keys.begin())};
}

// The row receives its key as a signal, and each closure reads it afresh, so a row given another
// key updates its name, subtitle and playing mark in place. Reading the key once outside the
// closures would leave stale text behind.
qev_pieces::Piece library_row(const App& app, qev_reactive::Signal<uint64_t> key) {
    const Player player = app.player;
    return station_row_piece(
        [app, key] {
            const std::optional<Station> station = library_station(app, key.get());
            return station ? station->name : qev_pieces::tr_now("library_missing");
        },
        [app, key] {
            const std::optional<Station> station = library_station(app, key.get());
            return station ? station_subtitle(*station) : std::string();
        },
        [player, key] {
            const uint64_t row = key.get();
            return player.station.with([&](const std::optional<Station>& current) {
                return current && qev_model::station_record_id(current->uuid) == row;
            });
        });
}

}  // namespace

std::vector<std::string> library_tag_options(const std::vector<std::string>& tags) {
    // The extra first entry shifts the tags by one. With the tags jazz and news there are three
    // options, and index 2 means news.
    std::vector<std::string> options{qev_pieces::tr_now("library_all_tags")};
    options.insert(options.end(), tags.begin(), tags.end());
    return options;
}

std::optional<Bytes> library_station_uuid(const App& app, uint64_t key) {
    ModelContainer& container = *app.catalog.container;
    // Favourites and recents share keys, because a key is derived from the station's uuid. Trying
    // both lets a station that is no longer a favourite still resolve through its recent record.
    if (std::optional<Bytes> uuid = station_of<Favorite>(container, key)) return uuid;
    return station_of<Recent>(container, key);
}

std::optional<Station> library_station(const App& app, uint64_t key) {
    // Tracked before the early return below, so that a caller depends on the catalog even when no
    // record was found.
    app.catalog.changed.track();
    const std::optional<Bytes> uuid = library_station_uuid(app, key);
    if (!uuid) return std::nullopt;
    return find_station(app.catalog, *uuid);
}

qev_pieces::Piece library_page(Scene scene) {
    using namespace qev_pieces;
    const App app = App::fetch();
    // This is a reference into the local app, but the closures below capture it by copy, so they
    // hold their own pointer to the container after this function returns.
    const auto& container = app.catalog.container;

    // The listener's distinct tags, kept in a signal that changes only when
    // the list does.
    auto taggings = P::live_query<Tagging>(container, P::Query{});
    const auto user_tags = qev_reactive::Signal<std::vector<std::string>>::create({});
    qev_reactive::bind_value(
        [container, taggings] { return library_tag_list(container, *taggings); },
        [user_tags](const std::vector<std::string>& tags) { user_tags.set(tags); },
        qev_reactive::structural_priority);
    // The choice is an index: when tags go, an index past the end falls
    // back to all tags.
    qev_reactive::watch([user_tags] { return user_tags.get().size(); },
                        [choice = scene.library_tag](size_t count) {
                            // Index 0 is all tags, so the last valid index equals the count. With
                            // two tags, 2 is kept and 3 is reset to 0. The choice is read
                            // untracked so that only a change in the number of tags triggers the
                            // check.
                            if (choice.get_untracked() > static_cast<int64_t>(count)) choice.set(0);
                        },
                        qev_reactive::structural_priority);
    // Both queries below get this same closure, so one tag choice narrows favourites and recents
    // alike and carries over when the segment changes.
    const TagChoice tag = [choice = scene.library_tag, user_tags] {
        return library_tag_at(choice.get(), user_tags.get());
    };
    const LibraryRows rows{scene.library_segment,
                           library_entries(container, LibraryList::Favorites, tag),
                           library_entries(container, LibraryList::Recents, tag)};

    auto cut = Picker({}, scene.library_segment, qev_spec::PickerStyle::Toggles)
                   .options_fn([] {
                       // In `LibraryList` order.
                       return std::vector<std::string>{qev_pieces::tr_now("library_favorites"),
                                                       qev_pieces::tr_now("library_recents")};
                   })
                   .id("library-cut")
                   .padding({.top = 8.0, .leading = 12.0, .bottom = 4.0, .trailing = 12.0});
    // Hidden while there are no tags, when the only option would be all tags. The watch above
    // resets the choice at a count of zero, so no hidden filter stays in force.
    auto chooser =
        Show([user_tags] { return !user_tags.with([](const auto& t) { return t.empty(); }); },
             [user_tags, choice = scene.library_tag] {
                 return Picker({}, choice, qev_spec::PickerStyle::Dropdown)
                     .options_fn([user_tags] { return library_tag_options(user_tags.get()); })
                     .id("library-tag")
                     .padding({.leading = 12.0, .bottom = 4.0, .trailing = 12.0});
             });
    // Uses the same rows object as the list, so the message cannot disagree with what the list
    // shows. Its text follows the segment.
    auto empty = Show([rows] { return rows().empty(); },
                      [segment = scene.library_segment] {
                          return Label([segment] {
                                     return qev_pieces::tr_now(library_list_at(segment.get()) ==
                                                                       LibraryList::Recents
                                                                   ? "library_no_recents"
                                                                   : "library_no_favorites");
                                 })
                              .style(TextStyle::Body)
                              .dim()
                              .id("library-empty")
                              .padding(14.0);
                      });
    // A row is its own key: the element and its identity are the same record id, and the row's
    // texts are looked up from it in library_row.
    List<uint64_t, uint64_t> list(
        {0, station_row_height}, rows, [](const uint64_t& key) { return key; },
        [app](RowSignals<uint64_t, uint64_t> row) { return library_row(app, row.key); });
    list.on_selection_change = [scene, app, rows](std::vector<uint64_t> selected) {
        select_library_rows(scene, app, rows, selected);
    };
    list.selection = [scene, app, rows] { return selected_library_rows(scene, app, rows); };
    // A station the catalog lacks opens nothing, so its row does not look
    // as if it would.
    list.choosable = [app](uint64_t key) { return library_station(app, key).has_value(); };
    return Container::column(0.0, {std::move(cut), std::move(chooser), std::move(empty),
                                   std::move(list).id("library-list").expand(Expand::Both)})
        .expand(Expand::Both);
}

}  // namespace qevapp
