#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qev/atomic_file.hpp"
#include "qev/hash.hpp"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("qev-atomic-" + std::to_string(::getpid()));
        fs::remove_all(root);
    }
    void TearDown() override { fs::remove_all(root); }
    fs::path root;
};

TEST_F(AtomicWrite, CreatesPrivateParentsAndReplacesWithoutLeftovers) {
    fs::path target = root / "a" / "b" / "prefs.store";
    ASSERT_TRUE(qev::write_file_atomically(target, "one", "store.tmp"));
    ASSERT_TRUE(qev::write_file_atomically(target, "two", "store.tmp"));
    EXPECT_EQ(read_file(target), "two");
    struct stat st{};
    ASSERT_EQ(::stat((root / "a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    int entries = 0;
    for (auto& e : fs::directory_iterator(root / "a" / "b")) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);  // no temporary left beside the target
}

TEST_F(AtomicWrite, FailureLeavesTheOldFileAndNoTemporary) {
    fs::path dir = root / "d";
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

TEST(Fnv1a64, KnownVectors) {
    EXPECT_EQ(qev::fnv1a64(""), 0xcbf29ce484222325ULL);
    EXPECT_EQ(qev::fnv1a64("a"), 0xaf63dc4c8601ec8cULL);
    EXPECT_EQ(qev::fnv1a64("foobar"), 0x85944171f73967e8ULL);
}

}  // namespace
