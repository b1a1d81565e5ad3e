// What the schema hooks register: one store and table entry per record type,
// the declarations agreeing with the record bindings, and the catalog's
// table registered without DDL.
#include <gtest/gtest.h>

#include "container_fixture.hpp"
#include "qev_model/app_records/records.hpp"

using namespace container_test;

namespace {
// Compares the table declarations with the record types they describe, then checks what the schema
// hooks leave in an open container. Lookups go from record type to store, and from the store's id
// to the table entry with its key and column names. The catalog's hooks are run by hand on a
// container that is already open, twice, to show that a second run adds nothing and replaces
// nothing.
template <class T>
void expect_declaration_matches_binding(const TableDecl& decl) {
    std::vector<std::string_view> columns, fields;
    for (const auto& c : decl.columns) {
        columns.push_back(c.column);
        fields.push_back(c.field);
    }
    // Compared as lists, so the order of the columns must agree as well as their names.
    EXPECT_EQ(columns, qev_model::column_names<T>()) << decl.table;
    EXPECT_EQ(fields, qev_model::field_names<T>()) << decl.table;
    EXPECT_EQ(decl.table, qev_model::RecordTraits<T>::table);
}
}  // namespace

TEST(ListenerDeclarations, AgreeWithTheRecordBindings) {
    expect_declaration_matches_binding<qev_model::Note>(notes_table());
    expect_declaration_matches_binding<qev_model::Recent>(recents_table());
    expect_declaration_matches_binding<qev_model::Tagging>(taggings_table());
    expect_declaration_matches_binding<qev_model::Favorite>(favorites_table());
    expect_declaration_matches_binding<qev_model::Station>(catalog_stations_table());
    // One default per column in declaration order: id, station, played.
    EXPECT_EQ(recents_table().default_values,
              (std::vector<Value>{Value::integer(0), Value::blob(Bytes{}), Value::integer(0)}));
}

using Registration = TempDb;

TEST_F(Registration, EachListenerTypeGetsAStoreAndATableEntry) {
    auto container = ModelContainer::open(config(), listener_schema(), {});
    ASSERT_TRUE(container);
    auto& c = **container;
    auto notes = c.store<qev_model::Note>();
    auto entry = c.table_entry(notes.store_id());
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->table, "notes");
    EXPECT_EQ(entry->key_columns, std::vector<std::string>{"id"});
    EXPECT_EQ(entry->column_names, (std::vector<std::string>{"id", "station", "text"}));
    EXPECT_EQ(entry->fts_table, std::nullopt);
    EXPECT_EQ(entry->ops.len(), 0u);

    std::vector<std::string> tables;
    for (const auto& [id, e] : *c.table_map()) tables.push_back(e.table);
    // The map yields its entries in the order the tables were registered, the same order in which
    // they appear in the relations list.
    EXPECT_EQ(tables, (std::vector<std::string>{"favorites", "recents", "notes", "taggings"}));
}

TEST_F(Registration, CatalogTableRegistersWithoutSqlAndKeepsItsStoreOnReattach) {
    auto statements = std::make_shared<std::vector<std::string>>();
    auto container = ModelContainer::open(config(statements), listener_schema(), {});
    ASSERT_TRUE(container);
    auto& c = **container;
    // Drops everything recorded by the open, so any later entry would come from the catalog hooks.
    statements->clear();

    auto run_catalog_hooks = [&] {
        // The loop's reference to a member keeps the whole temporary schema alive until the loop
        // ends. ASSERT_TRUE returns from the lambda only, so the test goes on after a failing
        // hook.
        for (auto& hook : catalog_schema().schema_hooks) ASSERT_TRUE(hook->run(c));
    };
    run_catalog_hooks();
    EXPECT_TRUE(statements->empty());
    auto stations = c.store<qev_model::Station>();
    auto entry = c.table_entry(stations.store_id());
    ASSERT_TRUE(entry);
    // The catalog table is keyed by rowid, unlike the listener tables, whose key column is id.
    EXPECT_EQ(entry->key_columns, std::vector<std::string>{"rowid"});
    EXPECT_EQ(entry->fts_table, "catalog.stations_fts");
    EXPECT_EQ(entry->column_names.size(), 19u);
    // Six relations came from the listener schema and two from the catalog table; the checks below
    // expect the same eight after the second run.
    EXPECT_EQ(c.relations().size(), 8u);
    EXPECT_EQ(c.relations().back(),
              (NamedRelation{"catalog.stations", "taggings", "uuid", "taggings", "station"}));

    // Puts a record into the store, so that a replacement by a new, empty one would show in the
    // length.
    stations.load({qev_model::Station{.id = 5}});
    ASSERT_EQ(stations.len(), 1u);
    run_catalog_hooks();  // attaching again: the store stays for the reload to merge
    EXPECT_EQ(c.store<qev_model::Station>(), stations);
    EXPECT_EQ(stations.len(), 1u);
    EXPECT_EQ(c.relations().size(), 8u);
    EXPECT_TRUE(statements->empty());
}
