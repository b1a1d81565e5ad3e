// The guard around every body that GLib or GTK calls into: signal handlers,
// posted tasks and timeouts of the backend.
//
// A failure inside the body never crosses the C frame: it is logged at error
// level, target "qev_spec::ffi_guard", as "panic contained at an FFI
// boundary: " and the failure's text ("<non-string panic>" when it carries
// none), the registered reset hook runs, and the caller's fallback answer is
// returned.
#pragma once

#include <exception>
#include <string_view>
#include <utility>

namespace qev_gtk {

inline constexpr const char* kFfiGuardTarget = "qev_spec::ffi_guard";

// Registers the function the guard calls after a contained failure; the
// first registration of the process wins, later ones are ignored.
void set_ffi_reset_hook(void (*hook)()) noexcept;

// Logs the contained failure and runs the reset hook.
void report_contained_failure(std::string_view text) noexcept;

namespace detail {
void report_current_exception() noexcept;
}

// Runs `body`; answers its result, or `fallback` when it failed.
template <class R, class Body>
R ffi_guard(R fallback, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        detail::report_current_exception();
    }
    return fallback;
}

// The same for bodies without an answer; true when the body finished.
template <class Body>
bool ffi_guard_void(Body&& body) noexcept {
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        detail::report_current_exception();
    }
    return false;
}

}  // namespace qev_gtk
