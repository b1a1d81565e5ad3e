// The container as the query renderer sees it, and residual filters checked
// over rows seen through their column names.
#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/query_expressions.hpp"
#include "relations_fixture.hpp"

using namespace relations_test;
using Edge = RelationEdge;

using RecordSourceOfListener = TempDb;

// Asks the source about declared names; no rows are inserted. In the edge from `notes`, the first
// column is `rowid`, the same key that key_column gives for `catalog.stations`; then come the
// target's `uuid` and the `station` column of `notes` that is matched with it.
TEST_F(RecordSourceOfListener, DeclaredRelationsJoinThroughTheTargetKey) {
    ModelSchema schema = listener_schema();
    schema.add(table_schema_hook(catalog_stations_table(),
                                 std::make_shared<RecordStoreBinding<qev_model::Station>>(),
                                 TableDdl::None));
    auto container = ModelContainer::open(config(), std::move(schema), {});
    ASSERT_TRUE(container) << container.error().display();
    auto source = record_source(**container);
    EXPECT_EQ(source->relation("catalog.stations", "favorites"),
              Edge(Edge::Forward{"id", "station", "uuid"}));
    EXPECT_EQ(source->relation("notes", "link"), Edge(Edge::Forward{"rowid", "uuid", "station"}));
    // An unknown relation name gives an empty answer, not an error, and so does a table without a
    // full-text table below.
    EXPECT_EQ(source->relation("notes", "nothing"), std::nullopt);
    EXPECT_EQ(source->key_column("catalog.stations"), "rowid");
    EXPECT_EQ(source->fts_table("catalog.stations"), "catalog.stations_fts");
    EXPECT_EQ(source->fts_table("notes"), std::nullopt);
    EXPECT_TRUE(source->has_fold());
}

using RecordSourceOfRelations = RelationsTest;

// Declares one link and one membership, then asks for each from both tables. The link is Forward
// from the child, which holds the column, and Backward from the parent.
TEST_F(RecordSourceOfRelations, LinksAndMembershipsFromEitherSide) {
    link(LinkPolicy::Nullify);
    MembershipRelationDecl m;
    m.side1_name = "groups";
    m.link_table = "memberships";
    m.side0_column = "parent";
    m.side1_column = "child";
    m.side0_name = "members";
    // The declaration names no record tables, so the store ids are what ties its sides to
    // `parents` and `children`. Callbacks and policies are left out because nothing is deleted
    // here.
    m.side0_store = parents_.store_id();
    m.side1_store = children_.store_id();
    container_->add_membership_relation(std::move(m));
    auto source = record_source(*container_);
    EXPECT_EQ(source->relation("parents", "kids"), Edge(Edge::Backward{"parent", "id"}));
    EXPECT_EQ(source->relation("children", "parent"), Edge(Edge::Forward{"id", "id", "parent"}));
    EXPECT_EQ(source->relation("parents", "members"),
              Edge(Edge::LinkTable{"memberships", "parent", "child", "id", "id"}));
    // The same link table with its two columns swapped: the asking side's column comes first.
    EXPECT_EQ(source->relation("children", "groups"),
              Edge(Edge::LinkTable{"memberships", "child", "parent", "id", "id"}));
}

// A row carries one value more than there are names, because the key leads. So "b", the second
// name, is read from the third value.
TEST(NamedRows, ValueAfterTheKeyByName) {
    const std::vector<std::string> names{"a", "b"};
    NamedRow full(names, {Value::integer(1), Value::text("x"), Value::text("y")});
    EXPECT_EQ(full.get("b"), Value::text("y"));
    EXPECT_EQ(full.get("c"), std::nullopt);
    // Two values cover the key and "a"; "b" has no value left and reads as empty.
    NamedRow short_row(names, {Value::integer(1), Value::text("x")});
    EXPECT_EQ(short_row.get("b"), std::nullopt);
}

// Feeds four rows through the reader, which appends the keys of the matching ones to `keys` in row
// order.
TEST(NamedRows, ResidualReaderKeepsMatchingRowsWithKeys) {
    const std::vector<std::string> names{"text"};
    const Predicate residual = Predicate::Eq{Value::text("keep"), "text"};
    std::vector<uint64_t> keys;
    auto reader = residual_keys_reader(residual, names, keys);
    for (auto row : std::vector<std::vector<Value>>{{Value::integer(1), Value::text("keep")},
                                                    {Value::integer(2), Value::text("drop")},
                                                    {Value::integer(-3), Value::text("keep")},
                                                    {Value::integer(4), Value::text("keep")}}) {
        reader(ValuesRow(std::move(row)));
    }
    // Row 2 fails the filter. Row -3 matches it, but a negative key has no place among unsigned
    // keys and is dropped.
    EXPECT_EQ(keys, (std::vector<uint64_t>{1, 4}));
}
