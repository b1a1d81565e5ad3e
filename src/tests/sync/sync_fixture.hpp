// A synchroniser over the catalog fixture: the data and configuration
// directories in the test's temporary directory, the test queue as the main
// loop its tasks wake on (delays on its clock), the workers it starts, and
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
#include "qev_core/hooks/posted_task.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_test/test_queue.hpp"
#include "sync/catalog_sync.hpp"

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
            sync_ = qevapp::CatalogSync::create(worker_start());
            qev_reactive::create_effect(
                [this, status = sync_.status] { statuses_.push_back(status.get()); });
        });
        statuses_.clear();
    }
    ~SyncTest() override { qev_reactive::set_flush_scheduler({}); }

    // Starts workers through `start_worker_`, as it is when one starts.
    qevapp::WorkerStart worker_start() {
        return [this](std::function<void()> job) { start_worker_(std::move(job)); };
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

    // Runs the queue until the check in progress ended.
    bool run_check(std::chrono::seconds limit = std::chrono::seconds(30)) {
        return queue_.run_until([&] { return !sync_.busy.get_untracked(); }, limit);
    }
    // Runs one check to its end.
    void check() {
        sync_.check(catalog_);
        ASSERT_TRUE(run_check()) << "the check did not end";
        EXPECT_FALSE(sync_.busy.get_untracked());
    }

    qevapp::CatalogStatus last_status() const { return sync_.status.get_untracked(); }

    ScopedEnv data_dir_{"QEV_DATA_DIR", (dir_ / "data").string()};
    ScopedEnv config_dir_{"XDG_CONFIG_HOME", (dir_ / "config").string()};
    ScopedEnv base_env_{"LIRRA_CATALOG_URL", std::nullopt};
    qev_test::TestQueue queue_{qev_core::run_posted_task,
                               qev_test::TestQueue::AfterEachTask::flush_effects};
    qevapp::WorkerStart start_worker_ = qevapp::start_detached_thread;
    qevapp::CatalogSync sync_;
    std::vector<qevapp::CatalogStatus> statuses_;
};

}  // namespace lirra_test
