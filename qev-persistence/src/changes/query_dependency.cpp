// Deciding which live queries a reported write may affect.
#include "qev_persistence/changes/query_dependency.hpp"

#include <algorithm>

namespace qev_persistence {

namespace {
using qev_model::ChangeKind;

// Compares whole names and case, so a table given with its schema, such as catalog.stations,
// matches only the same full name.
bool contains(const std::vector<std::string>& list, std::string_view name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

// The written table and, for a field write, its column (empty optional inside
// means a field that no column stores).
struct WrittenPlace {
    // Stays empty when the written store is not in the table map; a text query then has nothing to
    // match and is not affected.
    std::optional<std::string> table;
    // True together with an empty column is a state of its own: a field was written that no column
    // stores, so column_in finds nothing and only the field names of a hop can still match.
    bool has_column = false;
    std::optional<std::string> column;
};

// Needs a non-empty touched path, which change_affects checks first. A path of three or more ids
// is a field write: its label is looked up in field_names, and the same position gives the column.
// With fields {id, nature} and columns {id, r_nature}, the label nature is at position 1 and
// yields r_nature.
WrittenPlace written_place(const qev_model::ChangeEntry& entry, const TableMap& tables) {
    WrittenPlace place;
    auto it = tables.find(entry.touched[0]);
    if (it == tables.end()) return place;
    place.table = it->second.table;
    if (entry.touched.size() >= 3) {
        place.has_column = true;
        const auto& fields = it->second.field_names;
        auto f = std::find(fields.begin(), fields.end(), entry.label);
        if (f != fields.end()) {
            const auto position = static_cast<size_t>(f - fields.begin());
            if (position < it->second.column_names.size()) {
                place.column = it->second.column_names[position];
            }
        }
    }
    return place;
}

bool column_in(const WrittenPlace& place, const std::vector<std::string>& columns) {
    return place.column && contains(columns, *place.column);
}
}  // namespace

bool change_affects(const QueryReads& reads, const qev_model::ChangeEntry& entry,
                    const TableMap& tables) {
    if (entry.touched.empty()) return false;
    // Such an entry names no record, so it is turned down before its length could pass for a
    // record or field write.
    if (entry.touched.size() > 1 && entry.touched[1] == qev_model::ALL_RECORDS) return false;
    const uint64_t store_id = entry.touched[0];
    const WrittenPlace place = written_place(entry, tables);
    const bool whole_store = entry.touched.size() == 1;
    const bool structural = entry.kind == ChangeKind::Insert || entry.kind == ChangeKind::Remove;

    // A text query is known by its table names alone, so a write to any column of a listed table
    // affects it.
    if (const auto* text = std::get_if<QueryReads::Text>(&reads.form)) {
        return place.table && contains(text->tables, *place.table);
    }
    const auto& typed = std::get<QueryReads::Typed>(reads.form);
    if (typed.store_id == store_id) {
        // Without a column there is nothing to narrow by, so these changes count as a match
        // whatever the query reads.
        if (whole_store || structural || !place.has_column) return true;
        if (column_in(place, typed.read_columns) || column_in(place, typed.joined_columns)) {
            return true;
        }
    }
    for (const RelationHop& hop : typed.hops) {
        // Link rows decide which targets a hop reaches, so a change to them is not narrowed by
        // column.
        if (hop.link_store_id == store_id) return true;
        if (hop.target_store_id != store_id) continue;
        if (whole_store || structural) return true;
        if (contains(hop.field_names, entry.label) || column_in(place, hop.column_names)) {
            return true;
        }
    }
    return false;
}

}  // namespace qev_persistence
