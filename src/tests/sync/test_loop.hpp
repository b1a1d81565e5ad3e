// A stand-in main loop for the catalog synchroniser: spawned tasks are
// polled on the calling thread, woken by one flag waker, their delays served
// by the timer service; used by the sync tests and the download benchmark.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev_async/timer.hpp"
#include "qev_reactive/hooks.hpp"
#include "sync/sync_services.hpp"

namespace lirra_test {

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

}  // namespace lirra_test
