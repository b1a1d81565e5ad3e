// The guarded worker start and the detached thread it runs on by default.
#include "qev_core/present/worker_result.hpp"

#include <fmt/format.h>

#include <string_view>
#include <system_error>
#include <thread>

#include "qev/panic.hpp"

namespace qev_core::present {

// Starts a job through an exchangeable start function and reports both a failure caught inside the
// job and a failure to start the thread as text to one callback.
void start_detached_thread(std::function<void()> job) {
    std::thread(std::move(job)).detach();
}

void run_on_worker(const WorkerStart& start, std::function<void()> job,
                   std::function<void(std::string)> failed) {
    // `failed` is copied into the body, not moved, because the catch below needs it when the start
    // throws.
    auto body = [job = std::move(job), failed]() mutable {
        qev::guard([&] { job(); }, [&](std::string_view text) { failed(std::string(text)); });
    };
    try {
        start(std::move(body));
    } catch (const std::system_error& error) {
        // This report runs on the caller's thread, while the one from the guard runs wherever
        // `start` runs the body. Exceptions other than std::system_error pass on to the caller.
        failed(fmt::format("failed to spawn thread: {}", error.what()));
    }
}

}  // namespace qev_core::present
