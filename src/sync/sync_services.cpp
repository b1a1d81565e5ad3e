#include "sync/sync_services.hpp"

#include "qev/panic.hpp"

namespace qevapp {

// The seam to the framework. This build has no main-thread task executor, no
// `Delay` and no asset roots yet: spawning or delaying through these services
// is a programming error, and no asset is found. Once the framework offers
// them, `spawn` hands the task to the executor, `delay` wraps a `Delay`, and
// `read_asset` maps the file the asset roots find; callers stay as they are.
std::shared_ptr<const SyncServices> main_thread_services() {
    static const auto services = std::make_shared<const SyncServices>(SyncServices{
        [](PolledTask) { qev::panic("qevapp: no main-thread task executor in this build"); },
        [](uint32_t) -> PolledTask {
            qev::panic("qevapp: no main-thread task executor in this build");
        },
        [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
        start_detached_thread,
    });
    return services;
}

}  // namespace qevapp
