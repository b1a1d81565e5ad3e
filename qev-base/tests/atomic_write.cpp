/*
 * These tests run qev::write_file_atomically inside a directory named after the process id, then
 * read back contents, modes, links and the number of directory entries. The fixture deletes that
 * tree before and after each test but does not create it, so a test that plants files first has to
 * make the root itself. The entry counts are how a leftover temporary would show up. The two
 * suites at the end need no directory and check error text and a hash.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "qev/atomic_file.hpp"
#include "qev/hash.hpp"
#include "qev_test/log_capture.hpp"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, so
// a check against non-empty text also proves that the file exists.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AtomicWrite : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's tree,
        // and the removal clears what an earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("qev-atomic-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(AtomicWrite, CreatesPrivateParentsAndReplacesWithoutLeftovers) {
    fs::path target = root / "a" / "b" / "prefs.store";
    ASSERT_TRUE(qev::write_file_atomically(target, "one", {.temp_suffix = ".store.tmp"}));
    ASSERT_TRUE(qev::write_file_atomically(target, "two", {.temp_suffix = ".store.tmp"}));
    EXPECT_EQ(read_file(target), "two");
    struct stat st {};
    ASSERT_EQ(::stat((root / "a").c_str(), &st), 0);
    // The mask drops the file type bits that stat returns in st_mode. No mode was passed above, so
    // 0700 for new parents and 0600 for the file are the defaults.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    int entries = 0;
    for (auto& e : fs::directory_iterator(root / "a" / "b")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no temporary left beside the target
}

TEST_F(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
    fs::path dir = root / "d";
    // A file cannot take the place of a directory, so the write has to fail. Afterwards the count
    // of one is that directory alone.
    fs::create_directories(dir / "target-is-a-dir" / "child");
    auto r = qev::write_file_atomically(dir / "target-is-a-dir", "x");
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().message.find("target-is-a-dir"), std::string::npos);
    int entries = 0;
    for (auto& e : fs::directory_iterator(dir)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// A writer that saves again and again logs the first failure of a run with
// its cause, not its repeats, and a success starts a new run.
TEST_F(AtomicWrite, AFailureLogLogsTheFirstFailureOfEachRun) {
    fs::create_directories(root);
    // A regular file stands where a parent directory is needed, so creating the directory fails
    // with ENOTDIR on each attempt.
    const fs::path blocked = root / "a-file";
    std::ofstream(blocked) << "x";
    qev_test::LogCapture log;
    qev::WriteFailureLog failures("test.writes");
    // Successes go to note as well as failures, because a success is what ends a run.
    const auto write = [&](const fs::path& target) {
        failures.note(qev::write_file_atomically(target, "y"), "could not keep it");
    };
    write(blocked / "inside");
    write(blocked / "inside");
    EXPECT_EQ(log.messages("test.writes").size(), 1u);
    write(root / "fine");
    // The writes go fail, fail, success, fail: one message after the first two, and a second one
    // only because the success came between.
    write(blocked / "inside");
    const std::vector<std::string> logged = log.messages("test.writes");
    ASSERT_EQ(logged.size(), 2u);
    // A search with rfind from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(logged[0].rfind("could not keep it: cannot create directory ", 0), 0u) << logged[0];
    EXPECT_NE(logged[0].find(qev::error_text(ENOTDIR)), std::string::npos) << logged[0];
    EXPECT_EQ(logged[1], logged[0]);
}

TEST_F(AtomicWrite, AFixedTemporaryReplacesTheLeftoverOfAKilledWrite) {
    fs::create_directories(root);
    const fs::path target = root / "prefs.store";
    {
        std::ofstream leftover(root / "prefs.store.tmp");
        leftover << "half of an old wr";
    }
    // The suffix takes the place of the target's extension: prefs.store with .store.tmp gives
    // prefs.store.tmp, the very file planted above. Under another name the leftover would survive
    // and the last check would fail.
    const qev::AtomicWrite fixed{
        .temp_suffix = ".store.tmp", .mode = 0600, .naming = qev::TemporaryName::Fixed};
    ASSERT_TRUE(qev::write_file_atomically(target, "whole", fixed));
    EXPECT_EQ(read_file(target), "whole");
    EXPECT_FALSE(fs::exists(root / "prefs.store.tmp"));
}

TEST_F(AtomicWrite, ASymbolicLinkIsWrittenThroughToItsFile) {
    fs::create_directories(root / "dotfiles");
    fs::create_directories(root / "config");
    { std::ofstream(root / "dotfiles" / "prefs") << "old"; }
    // A relative link is resolved from the directory that holds it, here config, and not from the
    // working directory of the process.
    fs::create_symlink("../dotfiles/prefs", root / "config" / "prefs.store");
    ASSERT_TRUE(qev::write_file_atomically(root / "config" / "prefs.store", "new"));
    // Renaming a temporary over the link itself would turn it into a regular file and leave the
    // old text in dotfiles.
    EXPECT_TRUE(fs::is_symlink(root / "config" / "prefs.store"));
    EXPECT_EQ(read_file(root / "dotfiles" / "prefs"), "new");
}

TEST_F(AtomicWrite, WritersOnManyThreadsLeaveOneWholeFile) {
    const fs::path target = root / "jar";
    std::vector<std::thread> writers;
    for (int t = 0; t < 8; ++t) {
        writers.emplace_back([&, t] {
            // Each thread writes a single letter of its own, so a file mixed from two writers
            // would hold two different letters. The root does not exist yet, so the threads also
            // compete to create it.
            const std::string bytes(64 * 1024, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(qev::write_file_atomically(target, bytes));
        });
    }
    for (auto& w : writers) w.join();
    const std::string text = read_file(target);
    ASSERT_EQ(text.size(), 64u * 1024);
    // The size check above has to stop the test first, since front needs a non-empty string.
    EXPECT_EQ(text.find_first_not_of(text.front()), std::string::npos);
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 1);
}

TEST(ErrorText, NamesTheCause) {
    EXPECT_EQ(qev::error_text(ENOENT), "No such file or directory");
}

TEST(Fnv1a64, KnownVectors) {
    EXPECT_EQ(qev::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(qev::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(qev::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
