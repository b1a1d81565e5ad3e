// The window environment: each window root's ambient record of reactive
// signals (its size classes and safe-area insets), and the operations through
// which the toolkit reports sizes and pieces follow them.
//
// Terms. The effective class (`size_class`) is what pieces read; the reported
// class (`window_size_class`) is the last class measured from the window.
//
// Invariants.
// 1. A window root has at most one record in this thread's list; records stay
//    in creation order, and a lookup for a root without one appends it.
// 2. The record's signals belong to the reactive root owner, so they live as
//    long as the runtime, whoever asked first.
// 3. The effective class changes only when a size report or an override
//    differs from it, and every such change lays the tree out at once.
// 4. The list's borrow is never held while a signal is read or written.
//
// Where state moves: `set_size_class` (the window-root handler, one writer per
// window), `set_root_size_class` (an override of the first root's class) and
// `reset_root_size_class` (ends the override); `forget_window_env` drops a
// closed window's record.
#pragma once

#include <functional>
#include <utility>

#include "qev/shared_fn.hpp"
#include "qev_core/ambient/size_class.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_core::ambient {

// Safe-area insets in points; only the top one is ever non-zero here.
struct SafeAreaInsets {
    double top = 0.0;
    double leading = 0.0;
    double bottom = 0.0;
    double trailing = 0.0;
    friend bool operator==(const SafeAreaInsets&, const SafeAreaInsets&) = default;
};

// Copies share the signals.
struct WindowEnv {
    qev_reactive::Signal<SizeClass> size_class;
    qev_reactive::Signal<SizeClass> window_size_class;
    qev_reactive::Signal<SafeAreaInsets> safe_area;
};

// A new record: `owner` is current while the signals are made (each under the
// runtime's root owner) and `window` is the current window meanwhile.
WindowEnv new_window_env(qev_reactive::OwnerKey owner, NodeId window = NodeId{});

// The top inset from QEV_SAFE_AREA_TOP when it is set, valid text and a
// decimal number (sign and range unchecked); otherwise all zeros.
SafeAreaInsets safe_area_from_env();

// The record of a window root, made and appended on the first lookup.
WindowEnv window_env(NodeId window_root);
// Drops the records of a closed window; a later lookup makes fresh signals.
void forget_window_env(NodeId window_root);

// The effective class of the current window (the window being built, else the
// first root), read tracked; unknown when no tree is installed. A programming
// error while the tree is borrowed.
SizeClass current_size_class();
// The effective class of that window, tracked / untracked.
SizeClass size_class_at(NodeId window_root);
SizeClass try_size_class_at(NodeId window_root);

// The toolkit's size report for a window: stores the reported class, and when
// the effective class differs, replaces it and lays the tree out.
void set_size_class(NodeId window_root, SizeClass reported);
// Forces the first root's effective class; the reported class is left alone.
void set_root_size_class(SizeClass forced);
// Gives the first root's effective class back the reported one (nothing while
// the window has not reported yet).
void reset_root_size_class();
// The same operation under its other name.
inline void root_size_class() {
    reset_root_size_class();
}

// The `set_size_class` slot of the window-root handler's services.
qev::SharedFn<void(NodeId root, SizeClass size_class)> size_class_service();

// Runs `build` with `window` as the current window, restoring the previous one
// afterwards, also when `build` fails.
template <class F>
decltype(auto) with_current_window(NodeId window, F&& build) {
    struct Restore {
        NodeId previous;
        ~Restore() { core_state().current_window = previous; }
    } restore{std::exchange(core_state().current_window, window)};
    return std::invoke(std::forward<F>(build));
}

}  // namespace qev_core::ambient
