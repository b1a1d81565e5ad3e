// A synchroniser over the catalog fixture: the data and configuration
// directories in the test's temporary directory, a stand-in main loop that
// polls the spawned tasks on the test thread and wakes them from timers, and
// every status the synchroniser writes, in order.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "catalog/fixture.hpp"
#include "qev_reactive/hooks.hpp"
#include "sync/catalog_sync.hpp"
#include "test_loop.hpp"

namespace lirra_test {

// Sets (or with nothing, unsets) an environment variable for a scope.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) previous_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (previous_) {
            ::setenv(name_, previous_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> previous_;
};

class SyncTest : public CatalogTest {
  protected:
    SyncTest() {
        qev_reactive::set_flush_scheduler([] { qev_reactive::flush_effects(); });
        qev_reactive::with_owner(owner_, [&] {
            sync_ = qevapp::CatalogSync::create(loop_.services());
            qev_reactive::create_effect(
                [this, status = sync_.status] { statuses_.push_back(status.get()); });
        });
        statuses_.clear();
    }
    ~SyncTest() override {
        loop_.tasks.clear();
        loop_.spawned.clear();
        qev_reactive::set_flush_scheduler({});
    }

    fs::path catalog_dir() const { return dir_ / "data" / "qev-db" / "lirra-catalog"; }
    std::set<std::string> catalog_files() const {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(catalog_dir(), ec)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    // Runs one check to its end.
    void check() {
        sync_.check(catalog_);
        ASSERT_TRUE(loop_.run()) << "the check did not end";
        EXPECT_FALSE(sync_.busy.get_untracked());
    }

    qevapp::CatalogStatus last_status() const { return sync_.status.get_untracked(); }

    ScopedEnv data_dir_{"QEV_DATA_DIR", (dir_ / "data").string()};
    ScopedEnv config_dir_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    ScopedEnv base_env_{"LIRRA_CATALOG_URL", std::nullopt};
    TestLoop loop_;
    qevapp::CatalogSync sync_;
    std::vector<qevapp::CatalogStatus> statuses_;
};

}  // namespace lirra_test
