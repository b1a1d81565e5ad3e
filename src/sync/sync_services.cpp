#include "sync/sync_services.hpp"

#include "qev/panic.hpp"

namespace qevapp {

// Waiting seam: the main-thread executor and its Delay, and the asset roots,
// are wired here once the framework provides them.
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
