// The data directory named from the environment, and the store
// configuration `app_data` gives for a file in it.
#include "qev_persistence/app_data.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "qev_persistence/sqlite_driver.hpp"
#include "qev_test/stderr_capture.hpp"
#include "qev_test/temp_dir.hpp"

using namespace qev_persistence;
namespace fs = std::filesystem;
using qev_test::ScopedEnv;

namespace {
// The tests set the environment, ask for the data directory or a store configuration, and compare
// paths, error texts and what appeared on disk. The chosen variable decides the base directory,
// and app_data then checks the name, creates the directory and returns a configuration without
// creating the database file. The environment belongs to the whole process, so each test installs
// its own values for a scope and points them at a temporary directory when something will be
// created.
struct Env {
    const char* data_dir;
    const char* xdg_data_home;
    const char* home;
};

// Sets the three variables the data directory reads for one scope.
class DataEnv {
  public:
    explicit DataEnv(Env env)
        : data_("QEV_DATA_DIR", env.data_dir),
          xdg_("XDG_DATA_HOME", env.xdg_data_home),
          home_("HOME", env.home) {}

  private:
    ScopedEnv data_, xdg_, home_;
};

using qev_test::TempDir;
}  // namespace

TEST(AppDataDir, FirstSetVariableWins) {
    struct Case {
        Env env;
        std::optional<std::string> expected;
    };
    // Each source adds its own suffix: QEV_DATA_DIR gets only qev-db, XDG_DATA_HOME gets
    // qev/qev-db and HOME gets .local/share/qev/qev-db. A trailing slash, as in /d/, must not
    // double up.
    const Case cases[] = {
        {{"/d", "/x", "/h"}, "/d/qev-db"},
        {{"/d/", nullptr, nullptr}, "/d/qev-db"},
        {{"", "/x", "/h"}, "/x/qev/qev-db"},
        {{nullptr, "", "/h"}, "/h/.local/share/qev/qev-db"},
        {{nullptr, nullptr, ""}, std::nullopt},  // an empty HOME counts as unset
        {{nullptr, nullptr, nullptr}, std::nullopt},
    };
    for (const auto& c : cases) {
        DataEnv env(c.env);
        auto dir = app_data_dir();
        if (c.expected) {
            ASSERT_TRUE(dir) << *c.expected;
            EXPECT_EQ(dir->string(), *c.expected);
        } else {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error().display(),
                      "Unsupported: no per-app data directory on this target");
        }
    }
}

TEST(AppData, GivesTheStandardConfigurationAndCreatesThePrivateDirectory) {
    TempDir tmp;
    DataEnv env({tmp.path().c_str(), nullptr, nullptr});
    auto config = app_data("lirra.db");
    ASSERT_TRUE(config) << config.error().display();
    EXPECT_EQ(config->path, (tmp.path() / "qev-db" / "lirra.db").string());
    EXPECT_EQ(config->key, std::nullopt);
    EXPECT_EQ(config->busy_timeout_ms, 5000u);
    EXPECT_EQ(config->journal_mode, kJournalModeWal);
    EXPECT_TRUE(config->foreign_keys);
    EXPECT_FALSE(config->on_open);
    EXPECT_FALSE(config->trace);
    struct stat st {};
    ASSERT_EQ(::stat((tmp.path() / "qev-db").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // The mask drops the file type bits and keeps the permissions, which must be owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(*config->path));  // the driver creates the file

    // The directory exists by now, and a second call must still succeed. Its configuration is
    // moved into the driver, which then creates the file.
    auto again = app_data("lirra.db");
    ASSERT_TRUE(again);
    auto driver = SqliteDriver::open(std::move(*again));
    ASSERT_TRUE(driver);
    EXPECT_TRUE(fs::exists(tmp.path() / "qev-db" / "lirra.db"));
}

TEST(AppData, MissingParentsAreCreatedPrivate) {
    TempDir tmp;
    DataEnv env({nullptr, (tmp.path() / "share").c_str(), nullptr});
    ASSERT_TRUE(app_data("lirra.db"));
    // Every level that was missing is checked, since a private last directory alone would leave
    // share and qev open to a wider mode.
    for (const auto& dir : {tmp.path() / "share", tmp.path() / "share" / "qev",
                            tmp.path() / "share" / "qev" / "qev-db"}) {
        struct stat st {};
        ASSERT_EQ(::stat(dir.c_str(), &st), 0) << dir;
        EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
    }
}

TEST(AppData, RefusesPathsAndCreatesNothing) {
    TempDir tmp;
    DataEnv env({tmp.path().c_str(), nullptr, nullptr});
    // Two dots are refused anywhere in the name, so notes..db fails although it has no separator.
    // The empty name fails too.
    for (const char* name : {"a/b", "a\\b", "..", "notes..db", "", "/abs"}) {
        auto config = app_data(name);
        ASSERT_FALSE(config) << name;
        EXPECT_EQ(config.error().kind, DbErrorKind::Unsupported);
        EXPECT_EQ(config.error().message,
                  std::string("app_data takes a file name, not a path: ") + name);
    }
    // This must come before the call with a single dot, because a successful call creates the
    // directory.
    EXPECT_FALSE(fs::exists(tmp.path() / "qev-db"));

    auto dot = app_data(".");
    ASSERT_TRUE(dot);
    // The path ends in "qev-db/." and normalizes to "qev-db/", so the expected value needs its
    // trailing slash.
    EXPECT_EQ(fs::path(*dot->path).lexically_normal(), (tmp.path() / "qev-db/").lexically_normal());
}

TEST(AppData, ReportsWhyTheDirectoryCannotBeCreated) {
    TempDir tmp;
    // The temporary stream closes at the end of this statement, leaving a regular file where a
    // parent directory is needed.
    std::ofstream(tmp.path() / "plain-file") << "x";
    DataEnv env({(tmp.path() / "plain-file").c_str(), nullptr, nullptr});
    auto config = app_data("lirra.db");
    ASSERT_FALSE(config);
    EXPECT_EQ(config.error().kind, DbErrorKind::Driver);
    EXPECT_EQ(config.error().message,
              "creating " + (tmp.path() / "plain-file" / "qev-db").string() + ": Not a directory");

    // This overrides the values set by env, and being declared later it is also undone first.
    DataEnv none({nullptr, nullptr, nullptr});
    auto unnamed = app_data("lirra.db");
    ASSERT_FALSE(unnamed);
    EXPECT_EQ(unnamed.error().message, "no per-app data directory on this target");
}
