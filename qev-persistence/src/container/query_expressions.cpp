// The container's record source and the residual-filter readers.
#include "qev_persistence/container/query_expressions.hpp"

#include "qev/panic.hpp"
#include "qev_persistence/container/collections.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_persistence/key_values.hpp"
#include "qev_persistence/query/evaluate.hpp"

namespace qev_persistence {

namespace {
// The first entry with that name wins. An empty result means the table isn't in the catalog, and
// the callers differ on that: some fall back to "id", one skips the relation.
std::optional<std::string> key_column_of(const std::vector<CatalogTable>& tables,
                                         std::string_view table) {
    for (const auto& t : tables) {
        if (t.name == table) return t.key_column;
    }
    return std::nullopt;
}
}  // namespace

// Turns the container's relation declarations into directed edges, so a relation that can be
// walked both ways is added twice, once from each table.
std::unique_ptr<CatalogRecordSource> record_source(const ModelContainer& container) {
    std::vector<CatalogTable> tables;
    std::map<uint64_t, std::string> table_names;
    {
        // The handle from table_map() lives only in this block; what the relations need later is
        // copied into tables and table_names first.
        auto map = container.table_map();
        for (const auto& [store_id, entry] : *map) {
            // Checked before catalog_tables runs, so it is never given a table without a key
            // column.
            if (entry.key_columns.empty()) {
                qev::panic(fmt::format("table `{}` has no key column", entry.table));
            }
        }
        tables = catalog_tables(*map);
        for (const auto& [store_id, entry] : *map) table_names[store_id] = entry.table;
    }
    auto name_of = [&table_names](uint64_t store_id) {
        auto it = table_names.find(store_id);
        return it == table_names.end() ? std::string() : it->second;
    };
    std::vector<WiredRelation> relations;
    for (const auto& link : container.link_relations()) {
        const LinkRelationDecl& d = link->decl();
        const std::string parent_table = name_of(d.owner_store);
        const std::string parent_key = key_column_of(tables, parent_table).value_or("id");
        // One link gives two edges. With parent key "id" and link column "folder_id", the parent
        // gets Backward{folder_id, id} and the member table gets Forward{id, id, folder_id}.
        relations.push_back(WiredRelation{
            parent_table, d.name, RelationEdge::Backward{d.member_link_column, parent_key}});
        relations.push_back(
            WiredRelation{d.member_table, d.member_link_field,
                          RelationEdge::Forward{parent_key, parent_key, d.member_link_column}});
    }
    for (const auto& membership : container.membership_relations()) {
        const MembershipRelationDecl& d = membership->decl();
        const std::string side0_table = name_of(d.side0_store);
        const std::string side1_table = name_of(d.side1_store);
        const std::string side0_key = key_column_of(tables, side0_table).value_or("id");
        const std::string side1_key = key_column_of(tables, side1_table).value_or("id");
        relations.push_back(
            WiredRelation{side0_table, d.side0_name,
                          RelationEdge::LinkTable{d.link_table, d.side0_column, d.side1_column,
                                                  side0_key, side1_key}});
        // The second side may have no name, and then the relation can be followed from side 0
        // only. The reverse edge swaps both the link-table columns and the keys.
        if (d.side1_name) {
            relations.push_back(
                WiredRelation{side1_table, *d.side1_name,
                              RelationEdge::LinkTable{d.link_table, d.side1_column, d.side0_column,
                                                      side1_key, side0_key}});
        }
    }
    for (const auto& named : container.relations()) {
        auto target_key = key_column_of(tables, named.target_table);
        // No fallback to "id" here: a relation whose target is not in the catalog is left out.
        if (!target_key) continue;
        relations.push_back(
            WiredRelation{std::string(named.table), std::string(named.relation),
                          RelationEdge::Forward{*target_key, std::string(named.target_column),
                                                std::string(named.column)}});
    }
    return std::make_unique<CatalogRecordSource>(std::move(tables), std::move(relations),
                                                 container.has_fold());
}

const Value* NamedRow::find(std::string_view name) const {
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (columns_[i] != name) continue;
        // Value 0 is the record key, so column i sits at i + 1. With columns {title, age} and
        // values {7, "a", 30}, "age" has i = 1 and gives values_[2], which is 30. A row too short
        // for the column gives null. The pointer refers into this row and must not outlive it.
        return i + 1 < values_.size() ? &values_[i + 1] : nullptr;
    }
    return nullptr;
}

std::optional<Value> NamedRow::get(std::string_view name) const {
    if (const Value* v = find(name)) return *v;
    return std::nullopt;
}

bool residual_matches(const Predicate& residual, uint64_t key, const NamedRow& row) {
    // A column the row lacks reaches evaluate as a null pointer. Any result other than Truth::True
    // rejects the row.
    return evaluate(residual, key, [&row](std::string_view column) { return row.find(column); }) ==
           Truth::True;
}

RowCallback residual_keys_reader(const Predicate& residual, const std::vector<std::string>& columns,
                                 std::vector<uint64_t>& keys) {
    // The callback holds references, so the predicate, the column list and keys must all outlive
    // it.
    return [&residual, &columns, &keys](const Row& row) {
        // Must come before front() below, which needs at least one value.
        if (row.is_empty()) qev::panic("a residual-filter row has no record key");
        NamedRow named(columns, row.values());
        auto key = value_to_record_key(named.values().front());
        // A first value that does not convert to a record key drops the row without an error. Keys
        // are appended in row order and duplicates are kept.
        if (key && residual_matches(residual, *key, named)) keys.push_back(*key);
    };
}

}  // namespace qev_persistence
