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
#include "qev_async/timer.hpp"
#include "qev_reactive/hooks.hpp"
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

// Spawned tasks are polled on the test thread, as the main loop would; one
// flag waker serves them all, so any wake polls every task again.
struct TestLoop {
    std::vector<qevapp::PolledTask> tasks;
    // Spawned, not done at their first poll, not yet in `tasks`.
    std::vector<qevapp::PolledTask> spawned;
    qev_async::Waker waker;
    // Called with the delay of every delay task as it is created.
    std::function<void(uint32_t)> on_delay;
    // Asset name to bytes.
    std::map<std::string, std::string> assets;
    qevapp::WorkerStart start_worker = qevapp::start_detached_thread;

    std::shared_ptr<const qevapp::SyncServices> services() {
        return std::make_shared<const qevapp::SyncServices>(qevapp::SyncServices{
            [this](qevapp::PolledTask task) {
                if (!task(waker)) spawned.push_back(std::move(task));
            },
            [this](uint32_t ms) -> qevapp::PolledTask {
                if (on_delay) on_delay(ms);
                auto fired = std::make_shared<std::atomic<bool>>(false);
                return [ms, fired, armed = false](const qev_async::Waker& w) mutable {
                    if (!armed) {
                        armed = true;
                        qev_async::register_timer(std::chrono::milliseconds(ms), [fired, w] {
                            fired->store(true);
                            w.wake();
                        });
                    }
                    return fired->load();
                };
            },
            [this](std::string_view name) -> std::optional<std::string> {
                auto found = assets.find(std::string(name));
                if (found == assets.end()) return std::nullopt;
                return found->second;
            },
            [this](std::function<void()> job) { start_worker(std::move(job)); },
        });
    }

    // Polls until no task is left; false when the deadline passed first.
    bool run(std::chrono::seconds limit = std::chrono::seconds(30)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            for (auto& task : spawned) tasks.push_back(std::move(task));
            spawned.clear();
            std::vector<qevapp::PolledTask> current = std::move(tasks);
            tasks.clear();
            for (auto& task : current) {
                if (!task(waker)) tasks.push_back(std::move(task));
            }
            for (auto& task : spawned) tasks.push_back(std::move(task));
            spawned.clear();
            qev_reactive::flush_effects();
            if (tasks.empty()) return true;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline) return false;
            waker.wait_for(
                std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::seconds(1)));
        }
    }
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
