// The posted-task guard.
#include "qev_core/hooks_core/posted_task.hpp"

#include <exception>
#include <string>
#include <utility>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_core {

void run_posted_task(std::move_only_function<void()> task) noexcept {
    std::move_only_function<void()> owned = std::move(task);
    try {
        if (owned) owned();
        return;
    } catch (...) {
        // Describing can only fail for lack of memory, which ends the process
        // (this function is noexcept).
        const std::string cause = qev::describe_current_exception();
        QEV_WARN("qev_core",
                 "a posted main-thread task panicked and was contained — the app continues, but "
                 "reactive/UI state may be inconsistent until the next interaction. Cause: {}",
                 cause);
    }
    qev_reactive::reset_after_panic();
    owned = nullptr;
}

}  // namespace qev_core
