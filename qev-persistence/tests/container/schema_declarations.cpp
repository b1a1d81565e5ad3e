// Fingerprints and column definitions with link declarations.
#include <gtest/gtest.h>

#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/table_schema.hpp"

using namespace qev_persistence;

// These tests pin down two results derived from declarations: the fingerprint of a table with its
// links, and the SQL text and link columns made from column definitions. The link list is passed
// separately from the table, so both tests hand in entries that must not count or that repeat a
// field. The expected fingerprint is computed here independently and then compared as text.
TEST(SchemaDeclarations, FingerprintFoldsTheTablesLinksInOrder) {
    EXPECT_EQ(schema_fingerprint(notes_table(), {}), "1c15f6c542ee1085");
    TableDecl small{"t", 0x1, {}, {}, {}, {}};
    EXPECT_EQ(schema_fingerprint(small, {}), "0000000000000001");

    const LinkDef links[] = {
        {"t", "a", "u", "id", OnDelete::Cascade},
        {"other", "a", "u", "id", OnDelete::Cascade},  // another table's link: ignored
        {"t", "a", "v", "id", OnDelete::SetNull},
    };
    uint64_t h = 0x1;
    // The table's own value 0x1 seeds the hash, and each of its links then adds three strings. The
    // target column "id" is left out.
    for (std::string_view bytes : {"a", "u", "CASCADE", "a", "v", "SET NULL"}) {
        for (unsigned char b : bytes) h = (h ^ b) * 0x1000000001b3ULL;
    }
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(h));
    EXPECT_EQ(schema_fingerprint(small, links), expected);
    // Same two links, v before u: order alone must change the result.
    const LinkDef reversed[] = {links[2], links[0]};
    EXPECT_NE(schema_fingerprint(small, reversed), expected);
}

TEST(SchemaDeclarations, ColumnDefinitions) {
    const LinkDef links[] = {
        {"t", "owner", "people", "id", OnDelete::Restrict},
        {"t", "owner", "groups", "id", OnDelete::Cascade},  // a second link: not in SQL
    };
    struct Case {
        ColumnDef column;
        const char* expected;
    };
    const Case cases[] = {
        {{"id", "id", ColumnType::Integer, true, true, false}, "id INTEGER PRIMARY KEY"},
        {{"name", "name", ColumnType::Text, true, true, false}, "name TEXT NOT NULL UNIQUE"},
        {{"score", "score", ColumnType::Real, false, false, true}, "score REAL"},
        {{"owner_id", "owner", ColumnType::Blob, true, false, false},
         "owner_id BLOB NOT NULL REFERENCES people(id) ON DELETE RESTRICT DEFERRABLE INITIALLY "
         "DEFERRED"},
    };
    // The id column has the same flags as name, yet becomes PRIMARY KEY instead of NOT NULL
    // UNIQUE.
    for (const auto& c : cases) EXPECT_EQ(column_sql(c.column, "t", links), c.expected);

    TableDecl decl{"t", 0, {cases[0].column, cases[3].column}, {}, {}, {}};
    // One entry per matching link, so owner_id appears twice.
    EXPECT_EQ(link_columns(decl, links), (std::vector<std::string_view>{"owner_id", "owner_id"}));
}
