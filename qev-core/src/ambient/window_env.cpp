// Window environments: the per-thread list of records, their creation, and the
// size-class operations over them.
#include "qev_core/ambient/window_env.hpp"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/numbers.hpp"
#include "qev/utf8.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::ambient {
namespace {

// Keeps a per-thread list of window environments, each with signals for the size class in force,
// the class last reported for the window and the safe area. window_env finds a record by its root
// or creates it on first request, and the size-class functions go through it. They write the class
// in force and lay the tree out only when that class changes.
struct EnvEntry {
    NodeId root;
    WindowEnv env;
};

// The list lives beside the core state, per thread, for the thread's life.
qev::BorrowCell<std::vector<EnvEntry>>& window_envs() {
    thread_local qev::BorrowCell<std::vector<EnvEntry>> envs{"the window environments"};
    return envs;
}

NodeId first_root() {
    return tree::with_tree([](tree::NativeTree& t) { return t.first_root(); });
}

void lay_out_now() {
    tree::with_tree([](tree::NativeTree& t) { t.flush(); });
}

}  // namespace

SafeAreaInsets safe_area_from_env() {
    SafeAreaInsets insets;
    const char* raw = std::getenv("QEV_SAFE_AREA_TOP");
    if (raw == nullptr) return insets;
    const std::string_view text(raw);
    if (!qev::utf8::is_valid(text)) return insets;
    // Text that does not parse leaves the default inset, as an unset variable does.
    if (const std::optional<double> top = qev::parse_double(text)) insets.top = *top;
    return insets;
}

WindowEnv new_window_env(qev_reactive::OwnerKey owner, NodeId window) {
    return qev_reactive::with_owner(owner, [&] {
        return with_current_window(window, [] {
            // The signals are created under root_owner(), not directly under the owner passed in.
            // Both classes start unknown until one is reported or forced.
            const qev_reactive::OwnerKey root = qev_reactive::root_owner();
            WindowEnv env;
            env.size_class =
                qev_reactive::Signal<SizeClass>::create_under(root, SizeClass::unknown());
            env.window_size_class =
                qev_reactive::Signal<SizeClass>::create_under(root, SizeClass::unknown());
            env.safe_area =
                qev_reactive::Signal<SafeAreaInsets>::create_under(root, safe_area_from_env());
            return env;
        });
    });
}

WindowEnv window_env(NodeId window_root) {
    // The exclusive borrow covers search, creation and insertion. Callers get a copy of the
    // record, so they read and write its signals after the borrow has ended.
    auto envs = window_envs().borrow_mut();
    for (const EnvEntry& entry : *envs) {
        if (entry.root == window_root) return entry.env;
    }
    WindowEnv env = new_window_env(qev_reactive::root_owner(), window_root);
    envs->push_back(EnvEntry{window_root, env});
    return env;
}

// A later window_env call for the same root builds a fresh record with unknown classes.
void forget_window_env(NodeId window_root) {
    auto envs = window_envs().borrow_mut();
    std::erase_if(*envs, [&](const EnvEntry& e) { return e.root == window_root; });
}

SizeClass current_size_class() {
    CoreState& state = core_state();
    {
        // A shared look: an exclusive borrow in progress is a conflict.
        auto look = state.tree_borrow.borrow(tree::kTreeBorrowName);
        if (!state.tree) return SizeClass::unknown();
    }
    // The look above has ended by now, because first_root enters the tree itself.
    const NodeId window = state.current_window.valid() ? state.current_window : first_root();
    return size_class_at(window);
}

SizeClass size_class_at(NodeId window_root) {
    return window_env(window_root).size_class.get();
}

SizeClass try_size_class_at(NodeId window_root) {
    // An untracked read does not subscribe the running computation, unlike size_class_at; the
    // record is still created if the root has none.
    return window_env(window_root).size_class.get_untracked();
}

void set_size_class(NodeId window_root, SizeClass reported) {
    const WindowEnv env = window_env(window_root);
    // Recorded before the early return, so that reset_root_size_class has the latest report to go
    // back to even when the class in force already matches. A report that differs also replaces a
    // forced class.
    env.window_size_class.set(reported);
    if (env.size_class.get_untracked() == reported) return;
    env.size_class.set(reported);
    lay_out_now();
}

void set_root_size_class(SizeClass forced) {
    // window_size_class is left alone here, which is what makes the forced class reversible.
    const WindowEnv env = window_env(first_root());
    if (env.size_class.get_untracked() == forced) return;
    env.size_class.set(forced);
    lay_out_now();
}

void reset_root_size_class() {
    const WindowEnv env = window_env(first_root());
    const SizeClass reported = env.window_size_class.get_untracked();
    // Without a report there is nothing to go back to, and the forced class stays.
    if (!reported.is_known()) return;
    if (env.size_class.get_untracked() == reported) return;
    env.size_class.set(reported);
    lay_out_now();
}

qev::SharedFn<void(NodeId, SizeClass)> size_class_service() {
    return [](NodeId root, SizeClass c) { set_size_class(root, c); };
}

}  // namespace qev_core::ambient
