// prefs_get/set/remove against a real file: what lands on disk, what an
// unreadable file does to writes, and where the file lives.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "qev_part_prefs/prefs.hpp"
#include "qev_prefs_test/prefs_fixture.hpp"

using namespace prefs_test;
using qev_part_prefs::prefs_get;
using qev_part_prefs::prefs_path;
using qev_part_prefs::prefs_remove;
using qev_part_prefs::prefs_set;

using PrefsFile = PrefsDir;

namespace {
// Runs the public operations on a real file in a fresh directory that XDG_CONFIG_HOME points to,
// then checks the bytes, inode or directory listing they leave. The two location tests at the end
// set the environment themselves instead of using the fixture. The listing here, in the sorted
// order names_in gives, is what the directory holds after a completed save: the lock file stays, a
// temporary does not.
const std::vector<std::string> kStoreAndLock{"qev-part-prefs.lock", "qev-part-prefs.store"};

// What lies at the path, without opening anything but a regular file.
std::string fingerprint(const fs::path& p) {
    // symlink_status does not follow links, so the link to /dev/zero is recorded by its target;
    // reading through it would never end.
    const fs::file_status st = fs::symlink_status(p);
    std::string out = std::to_string(static_cast<int>(st.type()));
    if (st.type() == fs::file_type::symlink) return out + fs::read_symlink(p).string();
    if (st.type() == fs::file_type::regular) return out + read_file(p).value_or("?");
    return out;
}
}  // namespace

TEST_F(PrefsFile, FirstWriteCreatesPrivateDirectoryAndOneLine) {
    EXPECT_EQ(prefs_get("app.theme"), std::nullopt);
    EXPECT_FALSE(fs::exists(dir_));

    ASSERT_TRUE(prefs_set("app.theme", "dark"));
    EXPECT_EQ(read_file(file_), "app.theme=dark\n");
    EXPECT_EQ(prefs_get("app.theme"), "dark");
    struct stat st {};
    ASSERT_EQ(::stat(dir_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(names_in(dir_), kStoreAndLock);
}

TEST_F(PrefsFile, KeysAreWrittenSortedAndEscaped) {
    ASSERT_TRUE(prefs_set("b", "2"));
    ASSERT_TRUE(prefs_set("a", "1"));
    ASSERT_TRUE(prefs_set("a=b", "x\\y"));
    // The map orders the raw keys before escaping: "a" is a prefix of "a=b" and comes first, and
    // both precede "b".
    EXPECT_EQ(read_file(file_), "a=1\na\\eb=x\\\\y\nb=2\n");
    EXPECT_EQ(prefs_get("a=b"), "x\\y");
    ASSERT_TRUE(prefs_set("a", "one"));
    EXPECT_EQ(prefs_get("a"), "one");
}

TEST_F(PrefsFile, DuplicateLinesCollapseOnTheNextWrite) {
    write_file(file_, "k=old\r\nk=new\r\n");
    EXPECT_EQ(prefs_get("k"), "new");
    ASSERT_TRUE(prefs_set("other", "x"));
    EXPECT_EQ(read_file(file_), "k=new\nother=x\n");
}

TEST_F(PrefsFile, RemoveWritesOnlyWhenTheKeyWasPresent) {
    EXPECT_FALSE(prefs_remove("missing"));
    EXPECT_FALSE(fs::exists(file_));  // nothing created for an absent key

    write_file(file_, "k=v\nhand-written junk\n");
    EXPECT_FALSE(prefs_remove("missing"));
    EXPECT_EQ(read_file(file_), "k=v\nhand-written junk\n");

    // This removal writes the map back, and the junk line, having no "=", was never in the map, so
    // it goes too.
    EXPECT_TRUE(prefs_remove("k"));
    EXPECT_EQ(read_file(file_), "");  // the last key gone leaves an empty file
    EXPECT_EQ(prefs_get("k"), std::nullopt);
}

TEST_F(PrefsFile, SettingTheStoredValueWritesNothing) {
    // The inode number shows a rewrite that equal contents would hide; 0 stands for a missing
    // file.
    const auto inode = [&] {
        struct stat st {};
        return ::stat(file_.c_str(), &st) == 0 ? st.st_ino : ino_t{0};
    };
    ASSERT_TRUE(prefs_set("k", "v"));
    const ino_t first = inode();
    ASSERT_NE(first, ino_t{0});
    EXPECT_TRUE(prefs_set("k", "v"));
    EXPECT_EQ(inode(), first);  // a write would have renamed a new file over it
    EXPECT_TRUE(prefs_set("k", "w"));
    EXPECT_NE(inode(), first);
    EXPECT_EQ(read_file(file_), "k=w\n");
}

// A file that exists but cannot be read must not be rebuilt from an empty map:
// that would wipe every preference it holds. Nothing at the path may hang or
// abort a read either.
TEST_F(PrefsFile, UnreadableFileIsNeverOverwritten) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
    };
    const Case cases[] = {
        {"invalid UTF-8",
         [](const fs::path& f) { write_file(f, "app.theme=dark\nbad=\xff\xfe\n"); }},
        {"a directory", [](const fs::path& f) { fs::create_directories(f / "inside"); }},
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }},
        {"a link to an endless device",
         [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }},
        {"a file over the size cap",
         [](const fs::path& f) { write_file(f, "app.theme=dark\n" + std::string(2 << 20, 'x')); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty directory, since the one before left another kind of object at
        // the path.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        c.make(file_);
        const std::string before = fingerprint(file_);
        qev_test::StderrCapture capture;
        EXPECT_EQ(prefs_get("app.theme"), std::nullopt);
        EXPECT_FALSE(prefs_set("app.volume", "0.5"));
        EXPECT_FALSE(prefs_remove("app.theme"));
        capture.take();
        EXPECT_EQ(fingerprint(file_), before);
        const auto names = names_in(dir_);
        // A refused set may leave the lock file, which it takes before the load that fails, but no
        // temporary.
        EXPECT_TRUE(names == std::vector<std::string>{"qev-part-prefs.store"} ||
                    names == kStoreAndLock);
    }
}

// The file is read only up to 1 MiB: a set that would write more is refused
// and changes nothing, and the file stays readable and writable.
TEST_F(PrefsFile, ASetThatWouldPassTheReadLimitIsRefused) {
    ASSERT_TRUE(prefs_set("app.theme", "dark"));
    const std::string before = *read_file(file_);
    // The value's room: the file gains the line "catalog.base=", value, LF.
    const size_t room = (1u << 20) - before.size() - std::string_view("catalog.base=").size() - 1;
    // "app.theme=dark" and its LF take 15 bytes, so room is 1048576 - 15 - 13 - 1 = 1048547. The
    // third case has 524274 "=" that escape to 1048548 bytes, one too many: the limit counts
    // escaped text. The accepted case comes last because it changes the file that the refused ones
    // compare with the saved copy.
    const struct {
        const char* name;
        std::string value;
        bool stored;
    } cases[] = {
        {"one byte over the limit", std::string(room + 1, 'x'), false},
        {"far over it", std::string(3u << 20, 'x'), false},
        {"escapes that double the text", std::string(room / 2 + 1, '='), false},
        {"exactly at the limit", std::string(room, 'x'), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qev_test::StderrCapture capture;
        EXPECT_EQ(prefs_set("catalog.base", c.value), c.stored);
        capture.take();
        EXPECT_EQ(prefs_get("app.theme"), "dark");
        EXPECT_EQ(prefs_get("catalog.base") == c.value, c.stored);
        if (!c.stored) {
            EXPECT_EQ(read_file(file_), before);
        }
        EXPECT_LE(fs::file_size(file_), 1u << 20);
    }
    // A file exactly at the limit still takes a shorter value, since the size checked is that of
    // the new text.
    EXPECT_TRUE(prefs_set("catalog.base", "https://pub.example/"));
    EXPECT_EQ(prefs_get("catalog.base"), "https://pub.example/");
    EXPECT_EQ(prefs_get("app.theme"), "dark");
}

TEST_F(PrefsFile, TextThatIsNotUtf8IsRefusedAndTheFileStaysUsable) {
    ASSERT_TRUE(prefs_set("a", "1"));
    // \xff occurs in no UTF-8 text, and \xc3 opens a two-byte sequence that is never finished;
    // value and key are each checked before the file is touched.
    EXPECT_FALSE(prefs_set("k", "\xff"));
    EXPECT_FALSE(prefs_set("\xc3", "v"));
    EXPECT_EQ(read_file(file_), "a=1\n");
    EXPECT_EQ(prefs_get("a"), "1");
    EXPECT_TRUE(prefs_set("b", "2"));
    EXPECT_EQ(prefs_get("b"), "2");
}

TEST_F(PrefsFile, ALinkedFileIsWrittenThroughToItsTarget) {
    const fs::path dotfiles = root_ / "dotfiles";
    write_file(dotfiles / "prefs", "a=1\n");
    fs::create_directories(dir_);
    fs::create_symlink(dotfiles / "prefs", file_);
    ASSERT_TRUE(prefs_set("b", "2"));
    // A rename onto the link itself would turn it into a regular file and leave the target with
    // the old entries.
    EXPECT_TRUE(fs::is_symlink(file_));
    EXPECT_EQ(read_file(dotfiles / "prefs"), "a=1\nb=2\n");
    EXPECT_EQ(names_in(dotfiles), std::vector<std::string>{"prefs"});
}

TEST_F(PrefsFile, FailedWriteLeavesNoTemporary) {
    // The directory that should hold the file is a regular file.
    write_file(dir_, "not a directory");
    qev_test::StderrCapture capture;
    // Opening a path below a regular file fails with ENOTDIR, not ENOENT, so the load counts as
    // unreadable rather than empty, and the set stops at PrefsLock::take.
    EXPECT_FALSE(prefs_set("k", "v"));
    EXPECT_EQ(read_file(dir_), "not a directory");
    EXPECT_EQ(names_in(root_), std::vector<std::string>{"qev"});
}

TEST_F(PrefsFile, ConcurrentWritersLoseNoKey) {
    constexpr int kThreads = 4;
    constexpr int kKeys = 8;
    std::vector<std::thread> threads;
    // Each set rewrites the whole file, so two threads starting from the same map would drop each
    // other's key. All 4 x 8 = 32 keys survive only if load and save happen under one hold of the
    // mutex.
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int k = 0; k < kKeys; ++k) {
                prefs_set("t" + std::to_string(t) + ".k" + std::to_string(k), "v");
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (int k = 0; k < kKeys; ++k) {
            EXPECT_EQ(prefs_get("t" + std::to_string(t) + ".k" + std::to_string(k)), "v");
        }
    }
    EXPECT_EQ(names_in(dir_), kStoreAndLock);
}

TEST(PrefsLocation, ChosenFromTheEnvironment) {
    struct Case {
        // A null pointer stands for an unset variable and "" for one that is set but empty;
        // prefs_path must treat both alike.
        const char* xdg;
        const char* home;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"/cfg", "/h", "/cfg/qev/qev-part-prefs.store"},
        {"", "/h", "/h/.config/qev/qev-part-prefs.store"},
        {nullptr, "/h", "/h/.config/qev/qev-part-prefs.store"},
        {nullptr, "", std::nullopt},  // an empty HOME counts as unset
        {"", nullptr, std::nullopt},
        {nullptr, nullptr, std::nullopt},
    };
    for (const auto& c : cases) {
        qev_test::ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        qev_test::ScopedEnv home("HOME", c.home);
        auto path = prefs_path();
        std::optional<std::string> got;
        if (path) got = path->string();
        EXPECT_EQ(got, c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " / " << (c.home ? c.home : "(unset)");
    }
}

TEST(PrefsLocation, NoLocationReadsNothingAndWritesNothing) {
    auto cwd = fs::current_path();
    const qev_test::TempDir scratch_dir("qev-prefs-test");
    const fs::path& scratch = scratch_dir.path();
    // A path built from an empty HOME would be relative, so the test works from an empty directory
    // where a stray file shows.
    fs::current_path(scratch);
    {
        qev_test::ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
        qev_test::ScopedEnv home("HOME", "");
        // Without a path prefs_load gives an empty map, so the get finds no key; set and remove
        // return before loading.
        EXPECT_EQ(prefs_get("k"), std::nullopt);
        EXPECT_FALSE(prefs_set("k", "v"));
        EXPECT_FALSE(prefs_remove("k"));
    }
    // The working directory belongs to the whole process, so it is put back before scratch_dir is
    // destroyed and later tests run.
    fs::current_path(cwd);
    EXPECT_TRUE(fs::is_empty(scratch));  // nothing written relative to the working directory
}
