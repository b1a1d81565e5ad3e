// The window registry: opening, covers, closing and the end of the
// application.
#include "qev_core/windows/windows.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/log.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/hooks/window_root.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_core::windows {
namespace {

constexpr const char* kTarget = "qev_core::windows";
// Used for a new window only when the tree reports no root size.
constexpr double kNewWindowWidth = 800.0;
constexpr double kNewWindowHeight = 600.0;

using CloseCallbacks = qev::BorrowCell<std::vector<qev::SharedFn<void()>>>;

struct WindowRecord {
    std::optional<std::string> name;
    WindowKind kind = WindowKind::Separate;
    // The window's root; a cover's node for a cover.
    NodeId root;
    // Parent of whatever the content creates in this window's scope; `close_record` disposes it.
    qev_reactive::OwnerKey owner{};
    // Held by shared pointer, so copies of a record share one list, and `on_window_closed` can
    // append to it after the registry's borrow has ended.
    std::shared_ptr<CloseCallbacks> close_callbacks =
        std::make_shared<CloseCallbacks>("a window's close callbacks");
    // An auxiliary window does not keep the application running: `close_window` looks for a
    // remaining record without this mark.
    bool auxiliary = false;
    bool active = false;
    // A cover's: whether it has appeared.
    std::shared_ptr<bool> shown;
};

struct Registration {
    WindowSpec spec;
    WindowContent content;
};

// One registry per thread. Functions here copy or move what they need out of these cells and end
// the borrow before calling content or callbacks, which may come back into the registry.
struct WindowState {
    qev::BorrowCell<std::vector<WindowRecord>> windows{"the window registry"};
    qev::BorrowCell<std::optional<WindowContent>> window_handler{"the New Window handler"};
    qev::BorrowCell<std::optional<Registration>> preferences{"the preferences registration"};
    qev::BorrowCell<std::optional<WindowSpec>> main_window_spec{"the main window's spec"};
    // A none id until `register_main_window` runs; `remove_native` compares against it to treat
    // the first root differently.
    NodeId main_window{};
};

WindowState& state() {
    thread_local WindowState windows;
    return windows;
}

// The newest window becomes the active one, and clearing the others first keeps a single record
// active.
void add_record(WindowRecord record) {
    auto windows = state().windows.borrow_mut();
    for (WindowRecord& r : *windows) r.active = false;
    record.active = true;
    windows->push_back(std::move(record));
}

void set_active(NodeId root, bool active) {
    auto windows = state().windows.borrow_mut();
    // The marks are a copy in registry order, written back by index below. The borrow is held
    // across both loops, so the positions still match.
    std::vector<hooks::ActiveMark> marks;
    for (const WindowRecord& r : *windows) marks.push_back({r.root, r.active});
    hooks::apply_window_active(marks, root, active);
    for (std::size_t i = 0; i < marks.size(); ++i) (*windows)[i].active = marks[i].active;
}

// The event handler of a separate window's root. The first root's own
// handler already answers the main window's resizes.
void install_window_handler(NodeId root, bool handles_resizes) {
    hooks::WindowRootServices services;
    if (handles_resizes) {
        services.set_size_of_root = [](NodeId r, double width, double height) {
            tree::set_root_size_now(r, width, height);
        };
        services.set_size_class = ambient::size_class_service();
    }
    services.close_window = [](NodeId r) { close_window(r); };
    services.set_window_active = [](NodeId r, bool active) { set_active(r, active); };
    tree::add_node_handler(root, hooks::window_root_handler(root, std::move(services)));
}

// Runs the content under the window's owner and with the window as the current one, so what it
// creates is tied to this window and not to the caller's. Empty content builds nothing.
void build_content(NodeId root, qev_reactive::OwnerKey owner, const WindowContent& content) {
    qev_reactive::with_owner(owner, [&] {
        ambient::with_current_window(root, [&] {
            if (content) content(root);
        });
    });
}

// Title, window name and minimum size come from the adopted main window spec, if there is one. The
// size is the root's present size, so a main window resized to 1000 by 700 gives a new window of
// 1000 by 700.
WindowSpec new_window_spec() {
    WindowSpec spec;
    if (std::optional<WindowSpec> main = *state().main_window_spec.borrow()) {
        spec.minimum_size = main->minimum_size;
        spec.title = main->title;
        spec.window_name = main->window_name;
    }
    spec.size = tree::root_size().value_or(Size{kNewWindowWidth, kNewWindowHeight});
    spec.fit_height = false;
    return spec;
}

// Shows the content as a cover over the first root.
NodeId realize_cover(std::optional<std::string> name, const WindowContent& content,
                     bool auxiliary) {
    const NodeId first = tree::root_node();
    // Shared by the cover's layout and the handler below: a resize event writes the size here for
    // the layout to use.
    auto cell = layout::make_cover_size_cell();
    const NodeId cover = tree::mount_piece(first, qev_spec::PieceKind::Cover, {},
                                           std::make_shared<layout::CoverLayout>(cell), {},
                                           tree::LayoutBoundary::Yes);
    // The root starts at zero size; the first Resized event with another size supplies the real
    // one.
    tree::add_root(cover, 0.0, 0.0);
    const qev_reactive::OwnerKey owner =
        qev_reactive::create_child_owner_of(qev_reactive::root_owner());
    // Shared by the record and the handler, which sets it on the first Popped event.
    auto shown = std::make_shared<bool>(false);
    WindowRecord record;
    record.name = std::move(name);
    record.kind = WindowKind::Cover;
    record.root = cover;
    record.owner = owner;
    record.auxiliary = auxiliary;
    record.shown = shown;
    // Recorded before the content is built, so that the content can already register a close
    // callback for this root.
    add_record(std::move(record));
    tree::add_node_handler(cover, [cover, cell, shown](const tree::NodeEvent& event) {
        if (const auto* resized = std::get_if<tree::events::Resized>(&event)) {
            const Size size{resized->width, resized->height};
            {
                // The inner block ends the borrow before the root is resized, since the layout
                // holds the same cell. An unchanged size returns early and causes no further work.
                auto held = cell->borrow_mut();
                if (*held == size) return;
                *held = size;
            }
            tree::set_root_size_now(cover, size.width, size.height);
        } else if (std::holds_alternative<tree::events::Popped>(event)) {
            // Only the first Popped event fades the cover in; repeats are ignored.
            if (*shown) return;
            *shown = true;
            tree::with_tree([&](tree::NativeTree& t) { t.fade(cover, 1.0); });
        } else if (std::holds_alternative<tree::events::Dismissed>(event)) {
            // A dismissal before the cover has appeared is ignored.
            if (!*shown) return;
            // Posted instead of called, because closing detaches the cover while its own handler
            // would still be running.
            qev_reactive::post_to_main([cover] { close_window(cover); });
        }
    });
    build_content(cover, owner, content);
    tree::relayout_now();
    return cover;
}

// Tries a native window first and falls back to a cover over the first root when that fails. The
// answer is the root under which the new record is kept, whichever way was taken.
NodeId open_with(const WindowSpec& spec, const WindowContent& content,
                 std::optional<std::string> name, bool fixed_size, bool auxiliary) {
    const tree::OpenWindowResult opened =
        tree::open_window(qev::AnyValue::of(spec), spec.size.width, spec.size.height, fixed_size);
    switch (opened.outcome) {
        case tree::OpenWindowOutcome::Created: {
            const qev_reactive::OwnerKey owner =
                qev_reactive::create_child_owner_of(qev_reactive::root_owner());
            WindowRecord record;
            record.name = std::move(name);
            record.root = opened.node;
            record.owner = owner;
            record.auxiliary = auxiliary;
            add_record(std::move(record));
            // The record and the handler come before the content, so calls made while building
            // already find the window.
            install_window_handler(opened.node, true);
            build_content(opened.node, owner, content);
            tree::relayout_now();
            if (spec.fit_height) {
                const double bottom = tree::content_bottom(opened.node);
                // The height only ever shrinks. With a spec of 520 by 640, content ending at 410
                // gives a window of 520 by 410; content ending at 0 or at 700 leaves it at 640.
                if (bottom > 0.0 && bottom < spec.size.height) {
                    tree::resize_root_now(opened.node, spec.size.width, bottom);
                    tree::relayout_now();
                }
            }
            return opened.node;
        }
        case tree::OpenWindowOutcome::KeptWithoutWindow: {
            // The node is recorded and gets its handler and owner, but the content is not run here
            // and no layout pass follows.
            WindowRecord record;
            record.name = std::move(name);
            record.kind = WindowKind::Managed;
            record.root = opened.node;
            record.owner = qev_reactive::create_child_owner_of(qev_reactive::root_owner());
            record.auxiliary = auxiliary;
            add_record(std::move(record));
            install_window_handler(opened.node, true);
            return opened.node;
        }
        case tree::OpenWindowOutcome::Failed:
            break;
    }
    // Reached only after Failed. The other outcomes return first, so `name` has not been moved
    // from yet.
    return realize_cover(std::move(name), content, auxiliary);
}

// Removes the record before any closing work starts, so a nested `close_window` for the same root
// finds nothing and returns.
std::optional<WindowRecord> take_record(NodeId root) {
    auto windows = state().windows.borrow_mut();
    auto found = std::find_if(windows->begin(), windows->end(),
                              [root](const WindowRecord& r) { return r.root == root; });
    if (found == windows->end()) return std::nullopt;
    WindowRecord record = std::move(*found);
    windows->erase(found);
    return record;
}

void remove_native(const WindowRecord& record) {
    if (record.kind == WindowKind::Cover) {
        tree::with_tree([&](tree::NativeTree& t) {
            t.drop_root_entry(record.root);
            t.detach(record.root);
        });
        tree::relayout_now();
        return;
    }
    // A copy of the child list, because detaching children below may change the node's own.
    const std::vector<NodeId> children = tree::with_tree([&](tree::NativeTree& t) {
        const tree::NodeRecord* r = t.lookup(record.root);
        return r != nullptr ? r->children : std::vector<NodeId>{};
    });
    for (NodeId child : children) {
        // The copy can name a child that has gone since it was taken.
        if (tree::is_live(child)) tree::detach_native(child);
    }
    if (record.root == state().main_window) {
        // The first root stays in the tree until the tree goes; the toolkit
        // closes the main window itself.
        tree::relayout_now();
        tree::close_native_window(record.root);
        return;
    }
    tree::remove_root(record.root);
    tree::relayout_now();
}

void run_close_callbacks(const WindowRecord& record) {
    // Copied so that the cell is not borrowed while the callbacks run; one added meanwhile is not
    // called in this round.
    const std::vector<qev::SharedFn<void()>> callbacks = *record.close_callbacks->borrow();
    for (const qev::SharedFn<void()>& callback : callbacks) {
        if (callback) callback();
    }
}

// Covers count as well, unless they are auxiliary.
bool has_primary_window() {
    auto windows = state().windows.borrow();
    return std::any_of(windows->begin(), windows->end(),
                       [](const WindowRecord& r) { return !r.auxiliary; });
}

// Expects a record already taken out of the registry. The owner is disposed while the window's
// nodes are still in the tree, and the callbacks run last, when the native side has been removed
// and the registry no longer lists the window.
void close_record(WindowRecord record) {
    toolbar::forget_window(record.root);
    qev_reactive::dispose_owner(record.owner);
    ambient::forget_window_env(record.root);
    remove_native(record);
    run_close_callbacks(record);
}

}  // namespace

WindowSpec preferences_spec() {
    WindowSpec spec;
    spec.title = "Settings";
    spec.size = Size{520.0, 640.0};
    // Makes 640 an upper limit: `open_with` shrinks the window to its content.
    spec.fit_height = true;
    return spec;
}

void register_window_handler(WindowContent content) {
    // Declared outside the block so that the replaced content is destroyed after the borrow ends;
    // its captured objects may run code of their own.
    std::optional<WindowContent> previous;
    {
        auto slot = state().window_handler.borrow_mut();
        previous = std::exchange(*slot, std::move(content));
    }
    CoreState& core = core_state();
    // The action is registered only while there is no id. It calls `open_new_window`, which reads
    // the handler when it runs, so a later handler takes effect without a new action.
    if (core.new_window_action == 0) {
        core.new_window_action = menu::register_action([] { open_new_window(); });
    }
    menu::rebuild_menus();
}

void register_preferences(WindowContent content) {
    // Keeps the replaced registration alive past the borrow, as for the New Window handler.
    std::optional<Registration> previous;
    {
        auto slot = state().preferences.borrow_mut();
        previous = std::exchange(*slot, Registration{preferences_spec(), std::move(content)});
    }
    CoreState& core = core_state();
    // A repeated registration keeps the existing id, since the action looks up the current content
    // when it runs.
    if (core.preferences_action == 0) {
        core.preferences_action = menu::register_action([] { open_preferences(); });
    }
    // The installed menus gain the Preferences item in their first submenu.
    menu::rebuild_menus();
}

NodeId open_new_window() {
    // A copy, so the content may register another handler while it is being run. Without a handler
    // the answer is a none id.
    const std::optional<WindowContent> content = *state().window_handler.borrow();
    if (!content) return NodeId{};
    return open_with(new_window_spec(), *content, std::nullopt, false, false);
}

// Keeps to one preferences window: one that is already open is brought forward, and content is
// built only when none is found.
void open_preferences() {
    std::optional<WindowRecord> open;
    {
        auto windows = state().windows.borrow();
        for (const WindowRecord& r : *windows) {
            if (r.name == kPreferencesName) {
                // The record is copied so that the registry is no longer borrowed during the tree
                // calls below.
                open = r;
                break;
            }
        }
    }
    if (open) {
        if (open->kind == WindowKind::Cover) {
            // A cover has no native window to present, so it is faded to full opacity instead.
            tree::with_tree([&](tree::NativeTree& t) { t.fade(open->root, 1.0); });
        } else {
            tree::present_window(open->root);
        }
        return;
    }
    const std::optional<Registration> registration = *state().preferences.borrow();
    if (!registration) {
        QEV_WARN(kTarget, "open_preferences without register_preferences — ignored");
        return;
    }
    // The two flags give it a fixed size and make it auxiliary, so an open preferences window
    // alone does not keep the application running.
    open_with(registration->spec, registration->content, std::string(kPreferencesName), true, true);
}

// Closes one window and, when no primary window is left, all the others. With a main and a
// preferences window open, closing preferences leaves the main one, while closing the main one
// closes preferences too. An unknown root is ignored.
void close_window(NodeId root) {
    std::optional<WindowRecord> record = take_record(root);
    if (!record) return;
    // Read before the record is moved into `close_record`.
    const bool auxiliary = record->auxiliary;
    close_record(std::move(*record));
    if (auxiliary || has_primary_window()) return;
    close_all_windows();
    tree::try_with_tree([](tree::NativeTree& t) { t.reserved_73(); });
}

// Takes one record at a time and ends the borrow before closing it, because disposal and callbacks
// may use the registry. Testing for empty on each round also catches a window opened during a
// close.
void close_all_windows() {
    for (;;) {
        std::optional<WindowRecord> remaining;
        {
            auto windows = state().windows.borrow_mut();
            if (windows->empty()) break;
            remaining = std::move(windows->front());
            windows->erase(windows->begin());
        }
        close_record(std::move(*remaining));
    }
    // Delivered once the registry is empty, and also when there was no window to close.
    lifecycle::deliver(lifecycle::LifecyclePhase::WillTerminate);
}

// The callback joins the end of the window's list and runs after the window's native side is
// removed. For a root without a record it is dropped.
void on_window_closed(NodeId root, qev::SharedFn<void()> callback) {
    std::shared_ptr<CloseCallbacks> callbacks;
    {
        auto windows = state().windows.borrow();
        for (const WindowRecord& r : *windows) {
            if (r.root == root) callbacks = r.close_callbacks;
        }
    }
    if (callbacks) callbacks->borrow_mut()->push_back(std::move(callback));
}

void register_main_window(NodeId root, qev_reactive::OwnerKey owner) {
    // A main window starts the registry afresh: records left by an earlier
    // run's tree name roots that are gone.
    std::vector<WindowRecord> stale;
    // The old records are swapped out and destroyed at the end of the function, outside the
    // borrow. They are not closed: no callback runs and no owner is disposed here.
    stale.swap(*state().windows.borrow_mut());
    WindowRecord record;
    record.root = root;
    record.owner = owner;
    add_record(std::move(record));
    install_window_handler(root, false);
    state().main_window = root;
}

void adopt_native_window(WindowSpec spec) {
    // Receives the old spec so that it is destroyed after the borrow; the new one serves as the
    // model for later new windows.
    std::optional<WindowSpec> previous;
    {
        auto slot = state().main_window_spec.borrow_mut();
        previous = std::exchange(*slot, std::move(spec));
    }
}

// Answers the first record with that name, or a none id. Unnamed windows do not match, not even an
// empty name, since an empty optional differs from any string. For a cover it is the cover's own
// node.
NodeId find_window(std::string_view name) {
    auto windows = state().windows.borrow();
    for (const WindowRecord& r : *windows) {
        if (r.name == name) return r.root;
    }
    return NodeId{};
}

NodeId window_node(std::string_view name) {
    WindowKind kind = WindowKind::Separate;
    NodeId root;
    {
        auto windows = state().windows.borrow();
        for (const WindowRecord& r : *windows) {
            if (r.name == name) {
                kind = r.kind;
                root = r.root;
                break;
            }
        }
    }
    if (root.is_none()) return root;
    // A cover lives inside the first root's window, so that root is answered for it, where
    // `find_window` would give the cover's node.
    return kind == WindowKind::Cover ? tree::root_node() : root;
}

std::vector<NodeId> open_windows() {
    auto windows = state().windows.borrow();
    std::vector<NodeId> roots;
    for (const WindowRecord& r : *windows) roots.push_back(r.root);
    return roots;
}

// Answers a none id when no window is marked active, as after the active one has closed and no
// other has been activated.
NodeId active_window() {
    auto windows = state().windows.borrow();
    for (const WindowRecord& r : *windows) {
        if (r.active) return r.root;
    }
    return NodeId{};
}

namespace detail {
void reset_for_tests() {
    WindowState& s = state();
    // These locals take over the old contents, which are then destroyed on return, after the
    // borrows have ended. No close callback runs.
    std::vector<WindowRecord> records;
    std::optional<WindowContent> handler;
    std::optional<Registration> preferences;
    {
        records.swap(*s.windows.borrow_mut());
        handler = std::exchange(*s.window_handler.borrow_mut(), std::nullopt);
        preferences = std::exchange(*s.preferences.borrow_mut(), std::nullopt);
        *s.main_window_spec.borrow_mut() = std::nullopt;
    }
    s.main_window = NodeId{};
    // With the ids back at 0, the next registration registers its menu action again.
    core_state().new_window_action = 0;
    core_state().preferences_action = 0;
}
}  // namespace detail

}  // namespace qev_core::windows
