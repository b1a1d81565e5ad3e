// The FFI guard's site on the shared containment helper: one error line and
// the registered reset hook.
#include "qev_gtk/ffi_guard.hpp"

#include <atomic>

#include "qev/log.hpp"

namespace qev_gtk {
namespace {
std::atomic<void (*)()> reset_hook{nullptr};
}

void set_ffi_reset_hook(void (*hook)()) noexcept {
    void (*expected)() = nullptr;
    reset_hook.compare_exchange_strong(expected, hook);
}

namespace detail {
qev::ContainmentSite ffi_site() noexcept {
    return qev::ContainmentSite{"<non-string panic>", reset_hook.load()};
}

void log_contained_failure(std::string_view text) noexcept {
    try {
        QEV_ERROR(kFfiGuardTarget, "panic contained at an FFI boundary: {}", text);
    } catch (...) {
        // Nowhere left to report to.
    }
}
}  // namespace detail

}  // namespace qev_gtk
