// Migration stages: order, one transaction each with its version inside it,
// refusals of newer databases and gaps, and rollback of a failing step.
#include <gtest/gtest.h>

#include "container_fixture.hpp"

using namespace container_test;

namespace {
// Calls run_migrations directly on a driver, with stages that log their run and create a table
// named after their range, so order and rollback both show from outside. ensure_schema_table has
// to run first, because the version lives in the '_db' row of _qev_schema. One test compares the
// statement trace; another walks through starting versions and stage lists, checking which stages
// ran, the error and the version left behind.
struct Migrated {
    Statements statements = std::make_shared<std::vector<std::string>>();
    std::vector<std::string> ran;
};

// A stage that records its run and creates a table named after it.
MigrationStage stage(uint32_t from, uint32_t to, std::vector<std::string>* ran, bool fail = false) {
    // The lambda copies the numbers and the flag but only the pointer to ran, so that vector must
    // outlive the stage.
    return MigrationStage{
        [=](StorageDriver& driver) -> std::expected<void, DbError> {
            // Logged before any SQL, so a stage that fails still shows up in ran.
            ran->push_back(std::to_string(from) + "->" + std::to_string(to));
            auto r = driver.execute(
                "CREATE TABLE stage_" + std::to_string(from) + "_" + std::to_string(to) + " (x)",
                {});
            if (!r) return std::unexpected(r.error());
            // The failure comes after the CREATE succeeded, which gives the rollback a table to
            // undo.
            if (fail) return std::unexpected(DbError{"stage failed", DbErrorKind::Driver});
            return {};
        },
        from, to};
}

std::vector<std::string> without_reads(const std::vector<std::string>& statements) {
    std::vector<std::string> out;
    for (const auto& s : statements) {
        // Drops the version reads and other SELECTs, leaving writes and transaction statements.
        if (!s.starts_with("SELECT")) out.push_back(s);
    }
    return out;
}

// The first write inserts the '_db' row; later ones hit the conflict and change only its version.
const std::string kWrite =
    "INSERT INTO _qev_schema (table_name, fingerprint, version) VALUES ('_db', '', {}) ON "
    "CONFLICT(table_name) DO UPDATE SET version = excluded.version";

std::string write_of(int version) {
    std::string s = kWrite;
    // The 2 is the length of the placeholder: write_of(1) turns ('_db', '', {}) into ('_db', '',
    // 1).
    s.replace(s.find("{}"), 2, std::to_string(version));
    return s;
}
}  // namespace

using Migrations = TempDb;

TEST_F(Migrations, StagesRunInOrderEachWithItsVersionInsideItsTransaction) {
    Migrated m;
    std::vector<MigrationStage> stages;
    // Added in reverse, so the expected run order shows that stages are sorted by their start
    // version.
    stages.push_back(stage(1, 2, &m.ran));
    stages.push_back(stage(0, 1, &m.ran));
    auto traced = SqliteDriver::open(config(m.statements));
    ASSERT_TRUE(traced);
    ASSERT_TRUE(ensure_schema_table(**traced));
    // Forgets the statements from opening and from creating the table, so the trace starts at the
    // first BEGIN.
    m.statements->clear();
    ASSERT_TRUE(run_migrations(**traced, std::move(stages)));
    EXPECT_EQ(m.ran, (std::vector<std::string>{"0->1", "1->2"}));
    // Each version write comes before its COMMIT, so stage and version are stored together or not
    // at all. The last write_of(2) follows the final COMMIT and repeats the version already
    // reached.
    EXPECT_EQ(without_reads(*m.statements),
              (std::vector<std::string>{"BEGIN", "CREATE TABLE stage_0_1 (x)", write_of(1),
                                        "COMMIT", "BEGIN", "CREATE TABLE stage_1_2 (x)",
                                        write_of(2), "COMMIT", write_of(2)}));
    EXPECT_EQ(database_version(**traced), 2u);
}

TEST_F(Migrations, RefusalsAndPartialRuns) {
    struct Case {
        const char* name;
        std::optional<int64_t> stored;  // the '_db' version before the run
        std::vector<std::pair<uint32_t, uint32_t>> stages;
        uint32_t failing_from;  // a stage starting here fails (UINT32_MAX: none)
        std::vector<std::string> ran;
        std::optional<DbError> error;
        uint32_t version_after;
    };
    const uint32_t none = UINT32_MAX;
    // A stored 3 exceeds 1, the highest version the stages reach, so nothing runs. With a gap, 0→1
    // runs and stays committed before 2→3 is refused at version 1. The last case stores 2^32 + 1,
    // whose low 32 bits are 1, so 0→1 counts as applied and is dropped.
    const Case cases[] = {
        {"no stages, no row", std::nullopt, {}, none, {}, std::nullopt, 0},
        {"no stages, newer row is not compared", 7, {}, none, {}, std::nullopt, 7},
        {"already applied stage is dropped", 1, {{0, 1}, {1, 2}}, none, {"1->2"}, std::nullopt, 2},
        {"newer database",
         3,
         {{0, 1}},
         none,
         {},
         DbError{"database is at version 3, newer than this build's 1 — refusing to open (an old "
                 "app writing a new schema is how data rots)",
                 DbErrorKind::Schema},
         3},
        {"gap",
         std::nullopt,
         {{0, 1}, {2, 3}},
         none,
         {"0->1"},
         DbError{"migration stage 2→3 does not start at the database's version 1",
                 DbErrorKind::Schema},
         1},
        {"failing step",
         1,
         {{0, 1}, {1, 2}},
         1,
         {"1->2"},
         DbError{"stage failed", DbErrorKind::Driver},
         1},
        {"low 32 bits", 4294967297LL, {{0, 1}}, none, {}, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove(db_, ec);
        // The -wal and -shm files go with the database, as a leftover log must not meet a new file
        // of the same name. The error code absorbs the case where nothing exists yet.
        fs::remove(db_.string() + "-wal", ec);
        fs::remove(db_.string() + "-shm", ec);
        auto driver = raw_driver();
        ASSERT_TRUE(ensure_schema_table(*driver));
        if (c.stored) {
            ASSERT_TRUE(driver->execute("INSERT INTO _qev_schema VALUES ('_db', '', ?)",
                                        {Value::integer(*c.stored)}));
        }
        std::vector<std::string> ran;
        std::vector<MigrationStage> stages;
        for (auto [from, to] : c.stages)
            stages.push_back(stage(from, to, &ran, from == c.failing_from));
        auto result = run_migrations(*driver, std::move(stages));
        EXPECT_EQ(ran, c.ran);
        if (c.error) {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
        } else {
            EXPECT_TRUE(result) << result.error().display();
        }
        // After a failure this is the version of the last stage that committed, or the stored one
        // if none did.
        EXPECT_EQ(database_version(*driver), c.version_after);
        // With no row and no stages the run writes nothing, so the version 0 above was read from a
        // missing row.
        if (!c.stored && c.stages.empty()) {
            EXPECT_TRUE(
                rows_of(*driver, "SELECT * FROM _qev_schema WHERE table_name = '_db'").empty());
        }
        if (c.failing_from != none) {
            // The failed stage's table was rolled back with it.
            EXPECT_TRUE(rows_of(*driver, "SELECT name FROM sqlite_master WHERE name = 'stage_1_2'")
                            .empty());
        }
    }
}

TEST_F(Migrations, NonIntegerVersionReadsAsZero) {
    auto driver = raw_driver();
    ASSERT_TRUE(ensure_schema_table(*driver));
    // The insert succeeds because _qev_schema is not STRICT and keeps the text as it is.
    ASSERT_TRUE(driver->execute("INSERT INTO _qev_schema VALUES ('_db', '', 'x')", {}));
    EXPECT_EQ(database_version(*driver), 0u);
}
