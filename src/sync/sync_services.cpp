#include "sync/sync_services.hpp"

#include "qev_core/present/delay.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_spec/assets.hpp"

namespace qevapp {

namespace present = qev_core::present;

// The framework's side: tasks run on the main-thread executor, delays are the
// executor's `Delay`, and asset names resolve through the asset roots (or the
// application's resource bundle when one is loaded).
std::shared_ptr<const SyncServices> main_thread_services() {
    static const auto services = std::make_shared<const SyncServices>(SyncServices{
        [](PolledTask task) {
            present::spawn([task = std::move(task)](present::Context& context) mutable {
                return task(context.waker()) ? present::Poll::Ready : present::Poll::Pending;
            });
        },
        [](uint32_t milliseconds) -> PolledTask {
            return [delay = present::Delay(milliseconds)](const qev_async::Waker& waker) mutable {
                present::Context context(waker);
                return delay.poll(context) == present::Poll::Ready;
            };
        },
        [](std::string_view name) -> std::optional<std::string> {
            auto bytes = qev_spec::assets::read_asset(name);
            if (!bytes) return std::nullopt;
            return std::string(bytes->begin(), bytes->end());
        },
        start_detached_thread,
    });
    return services;
}

}  // namespace qevapp
