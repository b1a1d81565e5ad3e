// What the catalog synchroniser needs from the framework to wait and to read
// bundled files: a way to run a polled task on the main thread, a one-shot
// delay to sleep on, the lookup of an asset's bytes, and how a download
// worker thread starts. The synchroniser
// holds one set; `main_thread_services` gives the framework's, tests give
// their own loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qev_async/waker.hpp"
#include "sync/download.hpp"

namespace qevapp {

// A polled task: true once it is done; false after it stored the waker with
// whatever it waits on.
using PolledTask = std::move_only_function<bool(const qev_async::Waker&)>;

struct SyncServices {
    // Runs the task on the main thread: polled at once, then again after
    // every wake, until it answers true.
    std::function<void(PolledTask)> spawn;
    // A task that is done `milliseconds` after its first poll.
    std::function<PolledTask(uint32_t milliseconds)> delay;
    // The bytes of an application asset; nothing when there is none.
    std::function<std::optional<std::string>(std::string_view name)> read_asset;
    // Starts a download worker (a detached thread).
    WorkerStart start_worker = start_detached_thread;
};

// The main-thread task executor, its `Delay`, and the asset roots.
std::shared_ptr<const SyncServices> main_thread_services();

}  // namespace qevapp
