// The posted-task guard: the containment site of tasks handed to the main
// thread.
#include "qev_core/hooks/posted_task.hpp"

#include <string_view>
#include <utility>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_core {

void run_posted_task(std::move_only_function<void()> task) noexcept {
    // Taking the task into a local lets this function choose when its captures are destroyed.
    std::move_only_function<void()> owned = std::move(task);
    qev::contain(
        qev::ContainmentSite{qev::kUnknownPanic, &qev_reactive::reset_after_panic}, false,
        [&] {
            // An empty task is skipped and counts as a normal finish.
            if (owned) owned();
            return true;
        },
        [](std::string_view cause) {
            QEV_WARN("qev_core",
                     "a posted main-thread task panicked and was contained — the app continues, "
                     "but reactive/UI state may be inconsistent until the next interaction. "
                     "Cause: {}",
                     cause);
        });
    // The captures are released here, after the containment call has returned, rather than while
    // it is still dealing with a panic from the task.
    owned = nullptr;
}

}  // namespace qev_core
