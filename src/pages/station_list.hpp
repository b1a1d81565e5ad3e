// The station list of the Browse pages and of Search: one row per station
// of a live query over the attached catalog, the name above a detail line
// (flag and country, stream facts, up to two genres) and a play symbol on
// the row of the player's current station. Choosing a row selects it into
// the window's scene; the row of the scene's selected station is shown
// selected in every list that has it.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "context/app.hpp"
#include "qev/shared_fn.hpp"
#include "qev_persistence/live/query_row_source.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"

namespace qevapp {

using StationRow = qev_persistence::KeyedRow<Station>;

// The height of a station row, in the Library too; a row whose lines need
// more (a name in a script drawn with a taller font) takes what they need.
inline constexpr double station_row_height = 56.0;

// The list, wrapped with the element id ("browse-list", "search-list").
qev_pieces::Piece station_list(Scene scene, std::shared_ptr<qev_persistence::LiveQuery> live,
                               std::string element_id);

// The shape of every station row (the Library's too): the name above the
// dimmed detail line, and the accent play symbol while `playing` holds.
qev_pieces::Piece station_row_piece(qev_pieces::TextSource name, qev_pieces::TextSource detail,
                                    qev::SharedFn<bool()> playing);

// The genres of a list's rows. A row's lookup reads the tag slugs of the
// rows around it in the list (the window the list loads records for): the
// rows a list shows with it at once in one statement, and the rest of the
// window in another after the main loop's current work (a lookup made
// before then reads them itself). At most a few windows of rows are kept,
// and nothing past a change of the catalog. A failed read gives no genres
// and keeps nothing.
class StationGenres : public std::enable_shared_from_this<StationGenres> {
  public:
    // Without a live query a lookup reads its own row only.
    StationGenres(Catalog catalog, std::shared_ptr<qev_persistence::LiveQuery> live);
    // The station's tag slugs in ascending order.
    std::vector<std::string> of(int64_t rowid);
    void clear() { slugs_.clear(); }
    size_t kept() const noexcept { return slugs_.size(); }

  private:
    // Reads the slugs of those of `rowids` not kept yet.
    void read(std::vector<int64_t> rowids);

    Catalog catalog_;
    std::shared_ptr<qev_persistence::LiveQuery> live_;
    std::unordered_map<int64_t, std::vector<std::string>> slugs_;
};

// The piece of one row, its genres from the list's lookup (or, in the
// first form, read by themselves).
qev_pieces::Piece station_list_row(const App& app, StationRow row);
qev_pieces::Piece station_list_row(const App& app, StationRow row,
                                   std::shared_ptr<StationGenres> genres);

// The row's detail line (tracked field reads), with the genres from the
// list's lookup; the second form reads the row's genres by themselves.
std::string station_row(const App& app, const StationRow& row, StationGenres& genres);
std::string station_row(const App& app, const StationRow& row);

// What a change of the list's selection writes into the scene: with a
// row, every row's uuid in list order, then that row as the selected
// station, then the open flag; without, only a cleared selection.
void select_station_rows(const Scene& scene, const Catalog& catalog,
                         qev_persistence::LiveQuery& live, const std::vector<uint64_t>& rows);

// The index of the scene's selected station among the list's rows
// (tracked), or none.
std::vector<uint64_t> selected_station_rows(const Scene& scene, qev_persistence::LiveQuery& live);

}  // namespace qevapp
