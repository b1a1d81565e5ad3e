// Database files under faults: two processes opening one new file at once,
// and files whose pages are damaged.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "container_fixture.hpp"

using namespace container_test;

namespace {

std::string bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using SharedFile = TempDb;

TEST_F(SharedFile, TwoProcessesOpeningOneNewFileBothOpen) {
    // In memory where the system has a memory filesystem: the race is in the
    // locking, and the disk's syncs would only slow the rounds down.
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : dir_;
    const qev_test::TempDir scratch_dir("qev-shared-open", base);
    const fs::path& scratch = scratch_dir.path();
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE(round);
        const fs::path db = scratch / ("round-" + std::to_string(round) + ".db");
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        pid_t openers[2];
        for (pid_t& opener : openers) {
            opener = ::fork();
            if (opener == 0) {
                ::close(go[1]);
                char start = 0;
                if (::read(go[0], &start, 1) != 0) ::_exit(2);  // the end of the pipe starts both
                StoreConfig c;
                c.path = db.string();
                auto container = ModelContainer::open(std::move(c), listener_schema(), {});
                if (!container) {
                    std::fprintf(stderr, "%s\n", container.error().display().c_str());
                    ::_exit(1);
                }
                ::_exit(0);
            }
            ASSERT_GT(opener, 0);
        }
        ::close(go[0]);
        ::close(go[1]);  // both start at once
        for (pid_t opener : openers) {
            int status = 0;
            ASSERT_EQ(::waitpid(opener, &status, 0), opener);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
}

// A file of several pages: one table with enough rows to span them.
void fill(const StoreConfig& config) {
    auto driver = SqliteDriver::open(config);
    ASSERT_TRUE(driver);
    ASSERT_TRUE((*driver)->execute_batch(
        "PRAGMA journal_mode = DELETE;"
        "CREATE TABLE t (id INTEGER PRIMARY KEY, text TEXT);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
        " INSERT INTO t SELECT i, printf('row %d of the damaged-file test', i) FROM n;"));
}

TEST_F(SharedFile, ADamagedFileIsRefusedAndLeftAsItIs) {
    const struct {
        const char* name;
        void (*damage)(std::string& bytes);
    } cases[] = {
        {"a zeroed middle page",
         [](std::string& b) { std::fill_n(b.begin() + 4096 * 10, 4096, '\0'); }},
        {"a truncated last page", [](std::string& b) { b.resize(b.size() - 1000); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(db_);
        StoreConfig plain = config();
        plain.journal_mode = 0;
        fill(plain);
        std::string bytes = bytes_of(db_);
        ASSERT_GT(bytes.size(), 4096u * 20);
        c.damage(bytes);
        std::ofstream(db_, std::ios::binary | std::ios::trunc) << bytes;

        auto opened = ModelContainer::open(config(), listener_schema(), {});
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().kind, DbErrorKind::Driver);
        EXPECT_TRUE(opened.error().message.starts_with("the database file " + db_.string() +
                                                       " is damaged and was left untouched: "))
            << opened.error().message;
        EXPECT_EQ(bytes_of(db_), bytes);
        EXPECT_FALSE(fs::exists(db_.string() + "-wal"));
    }
}

}  // namespace
