// The guard around every body that GLib or GTK calls into: signal handlers,
// posted tasks and timeouts of the backend.
//
// A failure inside the body never crosses the C frame: it is logged at error
// level, target "qev_spec::ffi_guard", as "panic contained at an FFI
// boundary: " and the failure's text ("<non-string panic>" when it carries
// none), the registered reset hook runs, and the caller's fallback answer is
// returned.
#pragma once

#include <string_view>
#include <utility>

#include "qev/panic.hpp"

namespace qev_gtk {

inline constexpr const char* kFfiGuardTarget = "qev_spec::ffi_guard";

// Registers the function the guard calls after a contained failure; the
// first registration of the process wins, later ones are ignored.
void set_ffi_reset_hook(void (*hook)()) noexcept;

namespace detail {
// The guard's site: its cause for a failure without text and the registered
// reset hook.
qev::ContainmentSite ffi_site() noexcept;
// The guard's error line.
void log_contained_failure(std::string_view text) noexcept;
}  // namespace detail

// Runs `body`; answers its result, or `fallback` when it failed.
template <class R, class Body>
R ffi_guard(R fallback, Body&& body) noexcept {
    return qev::contain(detail::ffi_site(), std::move(fallback), std::forward<Body>(body),
                        &detail::log_contained_failure);
}

// The same for bodies without an answer; true when the body finished.
template <class Body>
bool ffi_guard_void(Body&& body) noexcept {
    return ffi_guard(false, [&] {
        std::forward<Body>(body)();
        return true;
    });
}

}  // namespace qev_gtk
