// Windows: building, further windows, window operations and the reports of
// window size, close requests and activity.
#include "lib/windows/windows.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/base/run_services.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/compat/toolbar_view.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/borrow_cell.hpp"
#include "qev/numbers.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {

namespace events = qev_core::tree::events;

namespace {

// The node of each cover, kept beside its widget.
ObjectStates<uint64_t>& cover_nodes() {
    static thread_local auto covers = ObjectStates<uint64_t>::create();
    return covers;
}

// All bits set; events for the main window are addressed to this value in place of a root's own
// node id.
constexpr uint64_t kFirstRoot = ~uint64_t{0};

// Hooks of this thread, run by destroy_closed_windows for each window it takes down, in the order
// they were added.
qev::BorrowCell<std::vector<WindowTeardownHook>>& teardown_hooks() {
    thread_local qev::BorrowCell<std::vector<WindowTeardownHook>> hooks{
        "the window teardown hooks"};
    return hooks;
}

// Drops the window's header bar entry; the reference goes after the borrow.
void forget_header_bar(GtkWindow* window) {
    std::optional<ObjectRef<GtkWidget>> header;
    {
        auto headers = backend_state().header_bars.borrow_mut();
        // Extracting the node moves the reference out of the map. If it is the last one, the
        // header bar is finalized after the borrow ends, so code run by that cannot meet a
        // borrowed map.
        if (auto node = headers->extract(window)) header = std::move(node.mapped());
    }
}

int32_t window_int(double value) noexcept {
    return qev::saturating_cast<int32_t>(value);
}

// The header bar's allocated height; 47 while it has none.
double header_height(GtkWidget* header) {
    const double height = header != nullptr ? gtk_widget_get_height(header) : 0;
    return height > 0 ? height : kAssumedHeaderHeight;
}

// What the filling cells placed under `widget` need, at their offsets (a
// split asks for what the pages of its columns take). The placed widgets'
// own minimums are not asked: their size requests are their frames at the
// window's current size.
int32_t placed_minimum_width(GtkWidget* widget) {
    // A filling cell with a minimum of its own answers directly; one without falls through to its
    // children. Any other widget that is neither a cell nor a GtkFixed needs nothing.
    if (is_cell(widget) && cell_fills(widget)) {
        if (const int32_t own = cell_minimum_width(widget); own > 0) return own;
    } else if (!is_cell(widget) && !GTK_IS_FIXED(widget)) {
        return 0;
    }
    int32_t widest = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child)) continue;
        const int32_t needed = placed_minimum_width(child);
        // A child without a need is skipped together with its offset, so a plain widget placed far
        // to the right does not widen the window.
        if (needed <= 0) continue;
        double x = 0, y = 0;
        if (GTK_IS_FIXED(widget)) {
            gtk_fixed_get_child_position(GTK_FIXED(widget), child, &x, &y);
        } else if (!cell_fills(widget)) {
            // A child of a cell that does not fill is offset by its frame. Children of a filling
            // cell keep x at 0.
            if (const std::optional<qev_core::Rect> frame = cell_frame_of(widget, child))
                x = frame->x;
        }
        // The offset is rounded up so that the minimum is never a fraction short: a child at x
        // 200.5 needing 300 asks for 201 + 300 = 501.
        widest = std::max(widest, window_int(std::ceil(x)) + needed);
    }
    return widest;
}

// What a size report handler holds.
struct SizeReport {
    WindowRole role;
    uint64_t root_node;
    // A strong reference, because the header's height is read on each report until the window's
    // chrome has been measured.
    ObjectRef<GtkWidget> header;
};

// A secondary window reports to its own root node and is done. The main window reports to the
// first root and then also resizes the widgets that fill it, such as shown covers.
void report_window_size(GtkWindow* window, const SizeReport& report) {
    const qev_core::Size size = window_content_size(window, report.header.get());
    if (report.role == WindowRole::Secondary) {
        emit_node_event(report.root_node, events::WindowResized{size.width, size.height});
        return;
    }
    emit_node_event(kFirstRoot, events::WindowResized{size.width, size.height});
    // A copy taken after the first event, so it includes changes made while that event was
    // handled. The loop emits events too, and those may show or hide covers; iterating the live
    // list under a borrow would clash with that.
    std::vector<WindowFiller> fillers = *backend_state().window_fillers.borrow();
    for (const WindowFiller& filler : fillers) {
        gtk_widget_set_size_request(filler.widget.get(), window_int(size.width),
                                    window_int(size.height));
        emit_node_event(filler.node, events::Resized{size.width, size.height});
    }
}

void on_default_size(GObject* object, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void(
        [&] { report_window_size(GTK_WINDOW(object), *static_cast<SizeReport*>(data)); });
}

struct RootNode {
    uint64_t node;
};

gboolean on_secondary_close(GtkWindow*, gpointer data) noexcept {
    ffi_guard_void(
        [&] { emit_node_event(static_cast<RootNode*>(data)->node, events::CloseRequested{}); });
    // FALSE lets GTK go on with its default handling of the close. The event informs the core and
    // does not hold the window open.
    return FALSE;
}

void on_secondary_active(GObject* object, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        GtkWindow* window = GTK_WINDOW(object);
        emit_node_event(static_cast<RootNode*>(data)->node,
                        events::WindowActive{gtk_window_is_active(window) != 0});
        GtkApplication* application = gtk_window_get_application(window);
        if (application == nullptr) return;
        auto held = ObjectRef<GtkApplication>::retain(application);
        // The check waits for an idle turn because focus moving between two windows can leave
        // neither active for a moment. The captured reference keeps the application alive until
        // then.
        post_idle([held] { app_activity_check(held.get()); });
    });
}

}  // namespace

namespace {

// How much of a window's default size is not its content (the header bar, the
// menu bar once it is installed, and whatever the window keeps around them),
// as measured at the content's last allocation.
struct WindowChrome {
    double width = 0;
    double height = 0;
};

ObjectStates<WindowChrome>& window_chromes() {
    static thread_local auto chromes = ObjectStates<WindowChrome>::create();
    return chromes;
}

// Measures the chrome from the content's allocation.
void measure_chrome(GtkWindow* window, int32_t content_width, int32_t content_height) {
    // With a default size of 800 by 600 and content of 800 by 553 the chrome is 0 by 47. If either
    // size is not yet positive, nothing is stored and an earlier measurement stays in use.
    int width = 0, height = 0;
    g_object_get(window, "default-width", &width, "default-height", &height, nullptr);
    if (width <= 0 || height <= 0 || content_width <= 0 || content_height <= 0) return;
    window_chromes().insert(
        window, WindowChrome{static_cast<double>(std::max(width - content_width, 0)),
                             static_cast<double>(std::max(height - content_height, 0))});
}

}  // namespace

// Builds both the main and the secondary windows; the role decides where size reports go. The
// toolbar view holds the header bar and a filling cell, and the cell holds the root, a GtkFixed.
// Width and height are the window's default size, header bar included. The window is not presented
// here.
BuiltWindow build_main_window(GtkApplication* application, const std::string& title,
                              WindowRole role, uint64_t root_node, double width, double height) {
    BuiltWindow built;
    // GTK itself owns a new toplevel, so a further reference is taken. The root below is an
    // ordinary new widget with a floating reference, which is sunk instead.
    built.window =
        ObjectRef<GtkWindow>::retain(GTK_WINDOW(adw_application_window_new(application)));
    GtkWindow* window = built.window.get();
    gtk_window_set_title(window, title.c_str());
    gtk_window_set_default_size(window, window_int(width), window_int(height));

    built.root = ObjectRef<GtkWidget>::sink(gtk_fixed_new());
    GtkWidget* cell = filling_cell();
    gtk_widget_set_parent(built.root.get(), cell);
    follow_placed_minimum(cell);

    GtkWidget* header = adw_header_bar_new();
    built.header = header;
    // toolbar_record finds the header through this entry; forget_header_bar removes it when the
    // window is torn down.
    backend_state().header_bars.borrow_mut()->insert_or_assign(
        window, ObjectRef<GtkWidget>::retain(header));

    GtkWidget* view = compat::toolbar_view_new();
    compat::toolbar_view_add_top_bar(view, header);
    compat::toolbar_view_set_content(view, cell);
    adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), view);

    for (const char* signal : {"notify::default-width", "notify::default-height"}) {
        // One report for each signal, since each is owned and freed by its own connection. The
        // default size was set before these connect, so the initial size causes no report through
        // them.
        auto* report = new SizeReport{role, root_node, ObjectRef<GtkWidget>::retain(header)};
        connect_owned(window, signal, G_CALLBACK(&on_default_size), report);
    }
    // Until the content has an allocation, the content size is the default
    // size less an assumed header bar; a bar added later (the menu bar) takes
    // its height from the content too. Each new allocation of the content
    // measures what the window keeps around it and reports the size again,
    // after the allocation, so the root is laid out in exactly the space the
    // window shows.
    auto allocated = std::make_shared<std::pair<int32_t, int32_t>>(0, 0);
    // Weak, because the window owns the cell and the cell owns the hook: a strong reference would
    // form a cycle and keep the window alive.
    auto held_window = std::make_shared<WeakObjectRef<GtkWindow>>(window);
    auto report = std::make_shared<SizeReport>(
        SizeReport{role, root_node, ObjectRef<GtkWidget>::retain(header)});
    cell_set_allocate_hook(cell, [allocated, held_window, report](int32_t width, int32_t height) {
        // An allocation of unchanged size stops here, so repeated layouts neither measure again
        // nor queue further reports.
        if (*allocated == std::pair{width, height}) return;
        *allocated = {width, height};
        const ObjectRef<GtkWindow> shown = held_window->lock();
        if (!shown) return;
        measure_chrome(shown.get(), width, height);
        // The report sets size requests on the window's fillers, which must not happen in the
        // middle of an allocation. The window is locked again because it may be gone by the idle
        // turn.
        post_idle([held_window, report] {
            if (const ObjectRef<GtkWindow> window = held_window->lock())
                report_window_size(window.get(), *report);
        });
    });
    return built;
}

qev_core::tree::WindowSetup setup_window(BackendRecord& record, uint64_t root_node,
                                         const qev_core::windows::WindowSpec& spec,
                                         bool fixed_size) {
    if (!record.application) return {qev_core::tree::OpenWindowOutcome::Failed, {}};
    BuiltWindow built =
        build_main_window(GTK_APPLICATION(record.application.get()), spec.title,
                          WindowRole::Secondary, root_node, spec.size.width, spec.size.height);
    GtkWindow* window = built.window.get();
    if (fixed_size) gtk_window_set_resizable(window, FALSE);
    connect_owned(window, "close-request", G_CALLBACK(&on_secondary_close),
                  new RootNode{root_node});
    connect_owned(window, "notify::is-active", G_CALLBACK(&on_secondary_active),
                  new RootNode{root_node});
    // Makes the menu's actions reachable from this window under the "qevmenu" prefix.
    if (record.menu_actions)
        gtk_widget_insert_action_group(GTK_WIDGET(window), "qevmenu",
                                       G_ACTION_GROUP(record.menu_actions.get()));
    gtk_window_present(window);
    // Taken before built.root is moved into the entry on the next statement; afterwards that
    // reference is empty.
    qev_spec::WidgetRef content = widget_ref(built.root.get());
    record.windows.push_back(
        WindowEntry{std::move(built.window), std::move(built.root), root_node});
    return {qev_core::tree::OpenWindowOutcome::Created, std::move(content)};
}

// A secondary window is closed through GTK and so emits close-request, which reaches the core as
// CloseRequested. The main window is destroyed directly. A root that matches neither is ignored.
void close_window(BackendRecord& record, GtkWidget* root) {
    for (const WindowEntry& entry : record.windows) {
        if (entry.root.get() == root) {
            // A reference of its own, because closing runs handlers that may remove the entry from
            // the list. The function returns right after, so the loop never continues over a
            // changed list.
            ObjectRef<GtkWindow> window = entry.window;
            gtk_window_close(window.get());
            return;
        }
    }
    if (record.main_root && record.main_root.get() == root) {
        GtkRoot* main = gtk_widget_get_root(root);
        if (main != nullptr && GTK_IS_WINDOW(main)) {
            auto window = ObjectRef<GtkWindow>::retain(GTK_WINDOW(main));
            gtk_window_destroy(window.get());
        }
    }
}

// Works for the listed windows; the main root or an unknown widget does nothing.
void present_window(BackendRecord& record, GtkWidget* root) {
    for (const WindowEntry& entry : record.windows) {
        if (entry.root.get() == root) {
            ObjectRef<GtkWindow> window = entry.window;
            gtk_window_present(window.get());
            return;
        }
    }
}

void resize_window(BackendRecord& record, GtkWidget* root, double width, double height) {
    for (const WindowEntry& entry : record.windows) {
        if (entry.root.get() != root) continue;
        ObjectRef<GtkWindow> window = entry.window;
        // The request is for the content, so the header bar is added: a content height of 400
        // under a bar of 47 gives a default height of 447. A bar without a height counts with the
        // assumed one.
        gtk_window_set_default_size(window.get(), window_int(width),
                                    window_int(height + header_height(toolbar_record(root))));
        return;
    }
}

void set_window_title(BackendRecord& record, GtkWidget* widget, const std::string& title) {
    for (const WindowEntry& entry : record.windows) {
        if (entry.root.get() == widget) {
            gtk_window_set_title(entry.window.get(), title.c_str());
            return;
        }
    }
    if (record.main_root && record.main_root.get() == widget) {
        GtkRoot* root = gtk_widget_get_root(widget);
        if (root != nullptr && GTK_IS_WINDOW(root))
            gtk_window_set_title(GTK_WINDOW(root), title.c_str());
    }
}

void destroy_closed_windows(BackendRecord& record, GtkWidget* widget) {
    std::vector<WindowEntry> closing;
    // Stable, so the remaining windows keep their order, which dialog_parent relies on when it
    // takes the first active one. The closing entries leave the record before any hook runs, so a
    // hook sees a list without them.
    auto split =
        std::stable_partition(record.windows.begin(), record.windows.end(),
                              [&](const WindowEntry& e) { return e.root.get() != widget; });
    std::move(split, record.windows.end(), std::back_inserter(closing));
    record.windows.erase(split, record.windows.end());
    for (WindowEntry& entry : closing) {
        // The order matters: hooks run while the window still exists, its header entry goes next,
        // then GTK destroys it, and last the root's node is forgotten. The hooks are copied so
        // that one may add another without meeting a borrowed list.
        std::vector<WindowTeardownHook> hooks = *teardown_hooks().borrow();
        for (const WindowTeardownHook& hook : hooks) hook(entry.window.get());
        forget_header_bar(entry.window.get());
        gtk_window_destroy(entry.window.get());
        const LaunchServices& services = launch_services();
        if (services.forget_window_root)
            services.forget_window_root(NodeId::unpack(entry.root_node));
    }
}

void add_window_teardown_hook(WindowTeardownHook hook) {
    teardown_hooks().borrow_mut()->push_back(std::move(hook));
}

// Null when the widget is in no window or its window has no entry. The pointer is borrowed from
// the table, so keep a reference to use it beyond the entry's life.
GtkWidget* toolbar_record(GtkWidget* widget) {
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return nullptr;
    auto headers = backend_state().header_bars.borrow();
    auto found = headers->find(root);
    return found != headers->end() ? found->second.get() : nullptr;
}

// The minimum is computed anew whenever the cell asks for it, so children placed, moved or hidden
// later count without another call.
void follow_placed_minimum(GtkWidget* content) {
    cell_set_minimum_width(content, [](GtkWidget* cell) {
        int32_t widest = 0;
        for (GtkWidget* child = gtk_widget_get_first_child(cell); child != nullptr;
             child = gtk_widget_get_next_sibling(child))
            if (gtk_widget_get_visible(child))
                widest = std::max(widest, placed_minimum_width(child));
        return widest;
    });
}

qev_core::Size window_content_size(GtkWindow* window, GtkWidget* header) {
    int width = 0, height = 0;
    g_object_get(window, "default-width", &width, "default-height", &height, nullptr);
    // Before the first measurement the chrome is assumed to be the header bar alone: a default
    // size of 800 by 600 with a 47 high bar gives content of 800 by 553. Results are clamped, so a
    // window smaller than its chrome reports 0.
    const WindowChrome chrome =
        window_chromes().get(window).value_or(WindowChrome{0, header_height(header)});
    return {std::max(static_cast<double>(width) - chrome.width, 0.0),
            std::max(static_cast<double>(height) - chrome.height, 0.0)};
}

namespace {

void take_out_of_fixed(GtkWidget* widget) {
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent != nullptr && GTK_IS_FIXED(parent)) gtk_fixed_remove(GTK_FIXED(parent), widget);
}

}  // namespace

void register_cover(GtkWidget* cover, uint64_t node) {
    cover_nodes().insert(cover, node);
}

std::optional<uint64_t> cover_node_of(GtkWidget* widget) {
    return cover_nodes().get(widget);
}

// Keep changes nothing. Hide detaches the cover and posts Dismissed. The remaining case styles the
// cover, places it over the main root, enters it among the window fillers and posts its size.
void apply_cover_update(GtkWidget* cover, GtkWidget* main_root,
                        const qev_spec::CoverUpdate& update) {
    namespace cover_update = qev_spec::cover_update;
    // A cover that was never registered falls back to the same value as kFirstRoot.
    const uint64_t node = cover_node_of(cover).value_or(UINT64_MAX);
    if (std::holds_alternative<cover_update::Keep>(update)) return;
    if (std::holds_alternative<cover_update::Hide>(update)) {
        gtk_widget_set_visible(cover, false);
        // The filler entry still holds a reference while the cover leaves its parent, so the entry
        // is erased afterwards. The event below needs the node alone.
        take_out_of_fixed(cover);
        std::erase_if(*backend_state().window_fillers.borrow_mut(),
                      [cover](const WindowFiller& f) { return f.widget.get() == cover; });
        emit_node_event(node, events::Dismissed{});
        return;
    }
    if (const auto* tinted = std::get_if<cover_update::ShowColour>(&update))
        surface_class(cover, tinted->colour, false, 0);
    else
        gtk_widget_add_css_class(cover, "background");
    // Held while it moves, so that leaving its old parent does not finalize it.
    const auto held = ObjectRef<GtkWidget>::retain(cover);
    take_out_of_fixed(cover);
    if (main_root == nullptr) return;
    gtk_fixed_put(GTK_FIXED(main_root), cover, 0, 0);
    // The root's own allocation is used unless its window has a header bar; then the size comes
    // from the window, by the same calculation as the size reports.
    qev_core::Size size = widget_size(main_root);
    if (GtkWidget* header = toolbar_record(main_root)) {
        if (GtkRoot* root = gtk_widget_get_root(main_root); root != nullptr && GTK_IS_WINDOW(root))
            size = window_content_size(GTK_WINDOW(root), header);
    }
    gtk_widget_set_size_request(cover, window_int(size.width), window_int(size.height));
    gtk_widget_set_visible(cover, true);
    // From now on report_window_size resizes the cover with the main window; the entry also keeps
    // it alive until it is hidden.
    backend_state().window_fillers.borrow_mut()->push_back(WindowFiller{held, node});
    emit_node_event(node, events::Resized{size.width, size.height});
}

qev_core::Size widget_size(GtkWidget* widget) {
    return {static_cast<double>(gtk_widget_get_width(widget)),
            static_cast<double>(gtk_widget_get_height(widget))};
}

const char* cursor_name(uint8_t shape) noexcept {
    static constexpr const char* kNames[] = {
        "pointer",   "text",        "vertical-text", "crosshair",   "move",       "grab",
        "grabbing",  "not-allowed", "wait",          "progress",    "help",       "context-menu",
        "copy",      "alias",       "cell",          "zoom-in",     "zoom-out",   "none",
        "ns-resize", "ew-resize",   "nesw-resize",   "nwse-resize", "col-resize", "row-resize"};
    // Shapes count from 1: 1 is "pointer", 24 is "row-resize", while 0 and 25 give null. The
    // bounds must follow the table when a name is added.
    if (shape < 1 || shape > 24) return nullptr;
    return kNames[shape - 1];
}

void set_cursor(GtkWidget* widget, const qev_core::tree::Cursor& cursor) {
    std::string name;
    if (const uint8_t* shape = std::get_if<uint8_t>(&cursor)) {
        const char* named = cursor_name(*shape);
        if (named == nullptr) {
            // An unknown shape clears the widget's own cursor, so it shows the one inherited from
            // its parent.
            gtk_widget_set_cursor(widget, nullptr);
            return;
        }
        name = named;
    } else {
        name = std::get<std::string>(cursor);
    }
    // Used by GTK when the named cursor cannot be shown, which matters for free-form names given
    // as a string.
    const auto fallback = ObjectRef<GdkCursor>::adopt(gdk_cursor_new_from_name("default", nullptr));
    const auto made =
        ObjectRef<GdkCursor>::adopt(gdk_cursor_new_from_name(name.c_str(), fallback.get()));
    gtk_widget_set_cursor(widget, made.get());
}

// The application counts as active while at least one of its windows is. An event goes out on a
// change alone, with 2 for active and 3 for inactive, so repeated checks are harmless.
void app_activity_check(GtkApplication* application) {
    bool active = false;
    for (GList* l = gtk_application_get_windows(application); l != nullptr; l = l->next) {
        if (gtk_window_is_active(GTK_WINDOW(l->data))) {
            active = true;
            break;
        }
    }
    BackendState& state = backend_state();
    if (active == state.app_active) return;
    // Stored before the event is emitted, so a check made while it is handled compares with the
    // new state and does not report it twice.
    state.app_active = active;
    emit_node_event(kFirstRoot, events::Lifecycle{static_cast<uint8_t>(active ? 2 : 3)});
}

}  // namespace qev_gtk
