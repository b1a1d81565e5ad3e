// The FFI guard's report: one error line and the reset hook.
#include "qev_gtk/ffi_guard.hpp"

#include <atomic>
#include <string>

#include "qev/log.hpp"

namespace qev_gtk {
namespace {
std::atomic<void (*)()> reset_hook{nullptr};
}

void set_ffi_reset_hook(void (*hook)()) noexcept {
    void (*expected)() = nullptr;
    reset_hook.compare_exchange_strong(expected, hook);
}

void report_contained_failure(std::string_view text) noexcept {
    try {
        QEV_ERROR(kFfiGuardTarget, "panic contained at an FFI boundary: {}", text);
    } catch (...) {
        // Nowhere left to report to.
    }
    if (void (*hook)() = reset_hook.load()) {
        try {
            hook();
        } catch (...) {
        }
    }
}

namespace detail {
void report_current_exception() noexcept {
    std::string text;
    try {
        throw;
    } catch (const std::exception& e) {
        try {
            text = e.what();
        } catch (...) {
            std::terminate();
        }
    } catch (...) {
        text = "<non-string panic>";
    }
    report_contained_failure(text);
}
}  // namespace detail

}  // namespace qev_gtk
