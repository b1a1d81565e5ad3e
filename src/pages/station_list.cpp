/*
 * Builds the station list shown over a live query: rows with a name, a detail line and a mark on
 * the player's current station. The texts are closures over tracked field reads, so a row follows
 * its record. Genres come from the catalog instead, through a `StationGenres` lookup that the rows
 * of one list share and that fetches a stretch of neighbouring rows on a miss. Choosing a row
 * hands the scene the stations of the whole list, and the highlighted position is worked out from
 * the scene's selected station.
 */
#include "pages/station_list.hpp"

#include <algorithm>
#include <utility>

#include "pages/page_colours.hpp"
#include "pages/station_text.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/image.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/query_list.hpp"
#include "qev_pieces/structure.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_reactive/watch.hpp"

namespace qevapp {

namespace {

// The row's field that the member is (a tracked read).
template <auto Member>
auto field(const StationRow& row) {
    using Value = typename qev_model::MemberOf<decltype(Member)>::Value;
    return qev_model::KeyedFieldRef<Station, Value>::template member<Member>(
               row.store, row.key, qev_model::field_name_of<Member>())
        .get();
}

}  // namespace

// `live` may be null; a miss then reads just the row asked for, with no neighbours.
StationGenres::StationGenres(Catalog catalog, std::shared_ptr<qev_persistence::LiveQuery> live)
    : catalog_(std::move(catalog)), live_(std::move(live)) {}

// The rows after a row that a list shows with it: more than a tall window's
// height of rows.
constexpr size_t rows_shown_with = 24;

// Answers from the cache when it can. On a miss it finds the row's position in the live query and
// reads the rows near it in one go, so that the neighbours' own calls become hits. A row that the
// query does not hold is read alone.
std::vector<std::string> StationGenres::of(int64_t rowid) {
    if (const auto found = slugs_.find(rowid); found != slugs_.end()) return found->second;
    // The rows the list loads records for around a row.
    std::vector<int64_t> shown{rowid};
    std::vector<int64_t> later;
    if (live_) {
        const std::vector<uint64_t> ids = live_->ids_untracked();
        const auto at = std::ranges::find(ids, static_cast<uint64_t>(rowid));
        if (at != ids.end()) {
            const size_t index = static_cast<size_t>(at - ids.begin());
            // The ids are counted unsigned, so near the top of the list a plain subtraction would
            // wrap round to a huge start.
            const size_t start = index > qev_persistence::rows_before_window
                                     ? index - qev_persistence::rows_before_window
                                     : 0;
            const size_t end = std::min(ids.size(), index + qev_persistence::rows_from_window);
            // Splits the stretch by urgency: with the row at position 10 of a long list, positions
            // up to 33 are read before this call returns, and those from 34 to the window's end go
            // to `later`.
            const size_t shown_end = std::min(end, index + rows_shown_with);
            shown.clear();
            for (size_t i = start; i < end; ++i)
                (i < shown_end ? shown : later).push_back(static_cast<int64_t>(ids[i]));
        }
    }
    read(std::move(shown));
    const auto found = slugs_.find(rowid);
    // The row is absent only when the read failed. Nothing is cached for it, so the next call
    // tries again.
    if (found == slugs_.end()) return {};
    std::vector<std::string> slugs = found->second;
    // Only a list's shared lookup reads ahead, and only where the main loop
    // takes tasks.
    const std::weak_ptr<StationGenres> self = weak_from_this();
    // `self` is expired when no shared pointer owns the lookup, as with the local one in
    // `station_row`; a posted task could not reach it later.
    if (!later.empty() && !self.expired() && qev_reactive::has_main_poster()) {
        // The task holds a weak pointer, so a queued read does not keep the lookup alive after its
        // list is gone.
        qev_reactive::post_to_main([self, later = std::move(later)]() mutable {
            if (const auto genres = self.lock()) genres->read(std::move(later));
        });
    }
    return slugs;
}

void StationGenres::read(std::vector<int64_t> rowids) {
    // Rows cached since the ids were collected are dropped here, which matters for the postponed
    // read.
    std::erase_if(rowids, [this](int64_t id) { return slugs_.contains(id); });
    if (rowids.empty()) return;
    constexpr size_t kept_windows = 4;
    // Bounds the cache at four windows of rows by emptying it whole before the new rows go in.
    // Rows lost this way are read again when next asked for.
    if (slugs_.size() + rowids.size() >
        kept_windows * (qev_persistence::rows_before_window + qev_persistence::rows_from_window))
        slugs_.clear();
    auto read = station_tags_by_rowid(*catalog_.container, rowids);
    if (!read) return;
    for (int64_t id : rowids) {
        auto tags = read->find(id);
        // A row without tags is stored as an empty list, so that it counts as known and is not
        // queried again.
        slugs_.insert_or_assign(
            id, tags == read->end() ? std::vector<std::string>{} : std::move(tags->second));
    }
}

// For a single text: the lookup lives for this call only, so nothing is cached between calls.
std::string station_row(const App& app, const StationRow& row) {
    StationGenres genres(app.catalog, nullptr);
    return station_row(app, row, genres);
}

// Joins up to three parts in the order country, stream, genres; an empty one is left out, so no
// separator is spent on it.
std::string station_row(const App& app, const StationRow& row, StationGenres& genres) {
    std::vector<std::string> parts;
    const auto country = field<&Station::country>(row);
    if (!country.empty()) {
        parts.push_back(country_part(field<&Station::countrycode>(row), country));
    }
    std::string stream = stream_label(field<&Station::codec>(row), field<&Station::bitrate>(row),
                                      field<&Station::hls>(row));
    if (!stream.empty()) parts.push_back(std::move(stream));
    // Attachment and key are read untracked here; the tracked field reads above are what make the
    // text follow the row.
    if (app.catalog.attached.get_untracked()) {
        // A failed lookup shows no genres.
        const std::vector<std::string> tags =
            genres.of(static_cast<int64_t>(row.key.get_untracked()));
        if (!tags.empty()) {
            std::vector<std::string> labels;
            // At most two genres are named: of three tags the first two show, as "A, B" in their
            // labels.
            for (size_t i = 0; i < tags.size() && i < 2; ++i)
                labels.push_back(genre_label(tags[i]));
            std::string genres;
            for (const std::string& l : labels) genres += (genres.empty() ? "" : ", ") + l;
            parts.push_back(std::move(genres));
        }
    }
    return join_details(parts);
}

qev_pieces::Piece station_row_piece(qev_pieces::TextSource name, qev_pieces::TextSource detail,
                                    qev::SharedFn<bool()> playing) {
    using namespace qev_pieces;
    auto symbol = Show(std::move(playing), [] {
        return Image::named("play").tint_of(accent_colour).frame(16.0, 16.0);
    });
    return Grid::row(
               10.0,
               {// Each line of a row is one line, ellipsized at its end.
                Container::column(
                    2.0, {Label(std::move(name)).style(TextStyle::Strong).max_lines(1),
                          Label(std::move(detail)).style(TextStyle::Detail).dim().max_lines(1)})
                    .expand(Expand::Both),
                std::move(symbol)})
        .padding(8.0, 14.0);
}

// The row gets a lookup of its own, kept alive by the detail closure, so re-evaluating the text
// can reuse the tags already read.
qev_pieces::Piece station_list_row(const App& app, StationRow row) {
    return station_list_row(app, std::move(row),
                            std::make_shared<StationGenres>(app.catalog, nullptr));
}

qev_pieces::Piece station_list_row(const App& app, StationRow row,
                                   std::shared_ptr<StationGenres> genres) {
    const Player player = app.player;
    return station_row_piece(
        [row] { return field<&Station::name>(row); },
        [app, row, genres] { return station_row(app, row, *genres); },
        [player, row] {
            // Compares uuids and does not look at the player's state, so a paused station keeps
            // its mark.
            const Bytes uuid = field<&Station::uuid>(row);
            return player.station.with([&](const std::optional<Station>& current) {
                return current && current->uuid == uuid;
            });
        });
}

void select_station_rows(const Scene& scene, const Catalog& catalog,
                         qev_persistence::LiveQuery& live, const std::vector<uint64_t>& rows) {
    if (rows.empty()) {
        scene.select({}, std::nullopt);
        return;
    }
    const std::vector<uint64_t> ids = live.ids_untracked();
    const std::vector<int64_t> rowids(ids.begin(), ids.end());
    scene.select(station_uuids_by_rowid(catalog, rowids), static_cast<int64_t>(rows.front()));
}

// Turns the selected row id into a position: with ids 40, 12, 7 and 12 selected the result is {1}.
// Both reads are tracked, so the highlight moves when the list is reordered. A station outside
// this list highlights nothing.
std::vector<uint64_t> selected_station_rows(const Scene& scene, qev_persistence::LiveQuery& live) {
    const std::optional<int64_t> selected = scene.selected_station.get();
    if (!selected) return {};
    const std::vector<uint64_t> ids = live.ids();
    const auto it = std::ranges::find(ids, static_cast<uint64_t>(*selected));
    if (it == ids.end()) return {};
    return {static_cast<uint64_t>(it - ids.begin())};
}

qev_pieces::Piece station_list(Scene scene, std::shared_ptr<qev_persistence::LiveQuery> live,
                               std::string element_id) {
    using namespace qev_pieces;
    const App app = App::fetch();
    // One lookup for all rows, given the same live query as the list, so that its read-ahead
    // follows the order on screen.
    auto genres = std::make_shared<StationGenres>(app.catalog, live);
    // Another catalog may tag its stations otherwise.
    qev_reactive::watch(
        app.catalog.changed, [genres] { genres->clear(); }, qev_reactive::structural_priority);
    QueryList<Station> list({0, station_row_height}, live, [app, genres](StationRow row) {
        return station_list_row(app, std::move(row), genres);
    });
    // Every piece of a station row reads the row's key tracked.
    list.rows_follow_keys = true;
    list.on_selection_change = [scene, catalog = app.catalog, live](std::vector<uint64_t> rows) {
        select_station_rows(scene, catalog, *live, rows);
    };
    list.selection = [scene, live] { return selected_station_rows(scene, *live); };
    return std::move(list).id(std::move(element_id));
}

}  // namespace qevapp
