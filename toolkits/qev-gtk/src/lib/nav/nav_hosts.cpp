// Navigation hosts: their widget structure, their records, the
// self-managing split layouts (divider limits, the sidebar that collapses by
// itself) and the pages that enter, move in and leave them.
#include "lib/nav/nav_hosts.hpp"

#include <adwaita.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "lib/base/cell.hpp"
#include "lib/base/child_transform.hpp"
#include "lib/compat/navigation.hpp"
#include "lib/images/icons.hpp"
#include "qev/numbers.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_gtk {
namespace {

namespace events = qev_core::tree::events;

// Stands in for an empty title, both when a page is attached and when a command sets the title.
constexpr const char* kFallbackTitle = "Qev";
// A sidebar divider beyond this limit is put back to it.
constexpr int32_t kSidebarLimit = 400;
// Divider positions up to this one are not remembered; it lies one below the 160 that the sidebar
// pane requests.
constexpr int32_t kSidebarFloor = 159;
// Room required beyond the sidebar's remembered width before a collapsed sidebar returns. It keeps
// the widths for collapsing and expanding apart, so that small changes of the window do not make
// the sidebar flicker.
constexpr int32_t kExpandSlack = 25;
// The main pane's width when its page needs no more.
constexpr int32_t kMainPaneMinimum = 200;

int minimum_width(GtkWidget* widget) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural, nullptr,
                       nullptr);
    return minimum;
}

// The name carries the attach index: index 0 is "p0", the page kept out of the switcher, and the
// section at position i of the menu's lists is "p" followed by i + 1.
std::string page_name(uint64_t index) {
    return "p" + std::to_string(index);
}

// The registrations kept beside the hosts' children.
ObjectStates<NavPageRegistration>& nav_pages() {
    static thread_local auto pages = ObjectStates<NavPageRegistration>::create();
    return pages;
}

ObjectStates<PendingNavMenu>& pending_nav_menus() {
    static thread_local auto menus = ObjectStates<PendingNavMenu>::create();
    return menus;
}

// A page without registration counts as a page of the main pane.
uint8_t place_of(GtkWidget* page) {
    const std::optional<NavPageRegistration> registration = nav_pages().get(page);
    return registration ? registration->place : 2;
}

// ---- size hooks ------------------------------------------------------------

// A page cell's hook: its one node learns every new positive size.
CellAllocateHook single_node_hook(uint64_t node) {
    auto last = std::make_shared<LastSize>();
    return [last, node](int32_t width, int32_t height) {
        // An empty size is not recorded, so a page that goes to zero and comes back at its former
        // size is not reported again.
        if (width <= 0 || height <= 0) return;
        if (last->width == width && last->height == height) return;
        *last = {width, height};
        post_size(node, width, height);
    };
}

// A split pane's hook: the pages of the host's record placed in its column.
CellAllocateHook column_registry_hook(WidgetKey host, uint8_t column) {
    auto last = std::make_shared<LastSize>();
    return [last, host, column](int32_t width, int32_t height) {
        // Unlike in `single_node_hook`, an empty size is recorded here, so a pane that comes back
        // from zero at its former size is reported again.
        if (last->width == width && last->height == height) return;
        *last = {width, height};
        if (width <= 0 || height <= 0) return;
        std::shared_ptr<NavHost> record;
        {
            // The record is looked up by key at each new size instead of being held by the hook,
            // so a host that has been forgotten reports nothing.
            auto containers = backend_state().nav_containers.borrow();
            auto it = containers->find(host);
            if (it == containers->end()) return;
            record = it->second.record;
        }
        // Copied out so that the pages are not borrowed while events go out; `detach_page` needs
        // them mutably.
        std::vector<std::pair<GtkWidget*, uint64_t>> pages;
        {
            auto entries = record->pages.borrow();
            for (const NavPageEntry& entry : *entries)
                pages.emplace_back(entry.page.get(), entry.node);
        }
        for (const auto& [page, node] : pages) {
            const uint8_t place = place_of(page);
            // Places above 1 all mean the main column, the same rule by which `attach_page`
            // chooses the pane.
            if ((place <= 1 ? place : 2) == column) post_size(node, width, height);
        }
    };
}

// How far the controls below `pane` would reach past its right edge at
// their own minimum widths: the layout places a button at the width its
// text needs even where the page is narrower, and a widget placed in a frame
// narrower than its minimum is allocated its minimum. The walk goes through
// the containers the layout places (they follow the pane's width) and
// through what scrolls only up and down; a control's own parts are its own.
int32_t overhang(GtkWidget* pane, GtkWidget* widget) {
    int32_t furthest = 0;
    for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
         child = gtk_widget_get_next_sibling(child)) {
        if (!gtk_widget_get_visible(child)) continue;
        // The starting value marks a child that is not entered. Only a scrolled window whose
        // horizontal policy is "never" changes it to the value tested below; one that scrolls
        // sideways is measured as a single control.
        GtkPolicyType sideways = GTK_POLICY_AUTOMATIC;
        if (GTK_IS_SCROLLED_WINDOW(child))
            gtk_scrolled_window_get_policy(GTK_SCROLLED_WINDOW(child), &sideways, nullptr);
        if (is_cell(child) || GTK_IS_FIXED(child) || GTK_IS_VIEWPORT(child) ||
            sideways == GTK_POLICY_NEVER) {
            // The recursion passes the same pane on, so nested controls are still measured in the
            // pane's coordinates.
            furthest = std::max(furthest, overhang(pane, child));
            continue;
        }
        graphene_rect_t bounds;
        if (GTK_IS_SCROLLBAR(child) || !gtk_widget_compute_bounds(child, pane, &bounds)) continue;
        // The minimum width counts, not the allocated one. A control at x 250.3 with a minimum of
        // 100 reaches 251 + 100 = 351, which in a pane 300 wide is 51 too far.
        const int32_t reach =
            qev::saturating_cast<int32_t>(std::ceil(bounds.origin.x)) + minimum_width(child);
        furthest = std::max(furthest, reach - gtk_widget_get_width(pane));
    }
    // Zero when every control fits, never negative, since the search starts from zero.
    return furthest;
}

// A pane of the split asks for at least its base width, and for as much
// more as the page it shows needs to place every control whole, so that the
// window never cuts a control off. Measured after each allocation of the
// pane (a page's content may change without a new size), away from GTK's
// layout; the request grows until nothing sticks out and goes back to the
// base when another page is shown.
CellAllocateHook page_minimum_hook(GtkWidget* pane, int32_t base, CellAllocateHook then) {
    // What one measurement leaves for the next: whether a task is already waiting, and which page
    // was shown last time.
    struct Follow {
        bool pending = false;
        GtkWidget* page = nullptr;  // compared only, never used
    };
    auto follow = std::make_shared<Follow>();
    return [pane, base, then, follow](int32_t width, int32_t height) {
        // Called before the early return, so that the pages learn their size even while a
        // measurement is still waiting.
        then(width, height);
        if (follow->pending || width <= 0) return;
        follow->pending = true;
        post_with(pane, [base, follow](GtkWidget* p) {
            // Cleared first, so that an allocation caused by the new request below can post the
            // next measurement.
            follow->pending = false;
            GtkWidget* page = nullptr;
            // The last visible child counts as the page shown; without a visible child the pane
            // goes back to its base width.
            for (GtkWidget* child = gtk_widget_get_first_child(p); child != nullptr;
                 child = gtk_widget_get_next_sibling(child))
                if (gtk_widget_get_visible(child)) page = child;
            int request = 0, ignored = 0;
            gtk_widget_get_size_request(p, &request, &ignored);
            // The same page never lowers the request, a different one starts from the base again.
            // With a base of 200 and a request of 351, the same page keeps 351 and another page
            // starts at 200.
            int32_t wanted = page == follow->page ? std::max(request, base) : base;
            follow->page = page;
            const int32_t lacking = page != nullptr ? overhang(p, p) : 0;
            // The missing part is added to the width the pane has now: 300 wide with 51 lacking
            // asks for 351.
            if (lacking > 0) wanted = std::max(wanted, gtk_widget_get_width(p) + lacking);
            // Setting only a changed request lets the cycle of request, allocation and measurement
            // come to rest.
            if (request != wanted) gtk_widget_set_size_request(p, wanted, -1);
        });
    };
}

// ---- the page changes of the view switcher and the navigation view ----------

struct PageChangeTarget {
    // The handler's view of the host: both members are shared with its `NavHost` record, so a flag
    // set or a node entered there takes effect here at once.
    SuppressFlag suppress;
    NodeCell node_cell;
};

void on_visible_child_name(GObject* object, GParamSpec*, gpointer data) noexcept {
    ffi_guard_void([&] {
        const auto* target = static_cast<PageChangeTarget*>(data);
        // The node cell is empty until `take_nav_menu_sections` fills it; page changes before that
        // have no node to go to and are dropped.
        if (*target->suppress || !target->node_cell->has_value()) return;
        const char* name = adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(object));
        if (name == nullptr) return;
        const std::optional<uint64_t> index = page_index_from_name(name);
        if (!index) return;
        emit_node_event(**target->node_cell, events::Selected{static_cast<int64_t>(*index)});
    });
}

void connect_page_changes(GtkWidget* stack, SuppressFlag suppress, NodeCell node_cell) {
    connect_owned(stack, "notify::visible-child-name", G_CALLBACK(&on_visible_child_name),
                  new PageChangeTarget{std::move(suppress), std::move(node_cell)});
}

void connect_popped(GtkWidget* view, SuppressFlag suppress, uint64_t node) {
    compat::navigation_view_set_popped_callback(view, [suppress = std::move(suppress), node] {
        ffi_guard_void([&] {
            // The flag is set while `apply_nav_command` pops a page, so a pop ordered by the core
            // is not reported back to it.
            if (*suppress) return;
            emit_node_event(node, events::Popped{1});
        });
    });
}

// ---- section labels ----------------------------------------------------------

// The theme icon a section shows: its application icon rendered into the
// icon cache, else the blank icon (so that every section keeps its place in
// the switcher), else none when not even that can be provided.
std::optional<std::string> section_icon(const std::optional<std::string>& name) {
    if (name) {
        if (std::optional<std::string> loaded = load_icon(*name)) return loaded;
    }
    return blank_icon();
}

// A null title leaves the page's title as it is, while the icon is set in every case and cleared
// when `section_icon` finds none.
void label_section(AdwViewStackPage* page, const std::string* title,
                   const std::optional<std::string>& icon_name) {
    if (title != nullptr) adw_view_stack_page_set_title(page, title->c_str());
    const std::optional<std::string> icon = section_icon(icon_name);
    adw_view_stack_page_set_icon_name(page, icon ? icon->c_str() : nullptr);
}

// ---- the three forms -----------------------------------------------------------

void register_host(GtkWidget* host, std::shared_ptr<NavHost> record) {
    // Receives the entry stored earlier under this host, if there was one, and releases it after
    // the borrow has ended. The new entry holds a reference to the host until it is replaced or
    // `forget_nav_widget` takes it out.
    NavContainerEntry replaced;
    {
        auto containers = backend_state().nav_containers.borrow_mut();
        NavContainerEntry& slot = (*containers)[host];
        replaced = std::exchange(
            slot, NavContainerEntry{ObjectRef<GtkWidget>::retain(host), std::move(record)});
    }
}

// The box is the host under which the record is found, while the pages live in the stack inside
// it. Code that works on pages therefore goes through the record's `view_stack`, not through the
// host widget.
GtkWidget* build_view_switcher(uint64_t) {
    GtkWidget* stack = adw_view_stack_new();
    gtk_widget_set_vexpand(stack, TRUE);
    GtkWidget* switcher = adw_view_switcher_new();
    adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
    adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_STACK(stack));
    gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_top(switcher, 6);
    gtk_widget_set_margin_bottom(switcher, 6);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_append(GTK_BOX(box), switcher);
    gtk_box_append(GTK_BOX(box), stack);

    auto record = std::make_shared<NavHost>();
    record->form = NavForm::ViewSwitcher;
    record->view_stack = stack;
    record->sections = std::make_shared<qev::BorrowCell<NavSections>>("a view switcher's sections");
    // Empty at first, because the node that receives selections is that of the menu, which may
    // arrive later.
    record->node_cell = std::make_shared<std::optional<uint64_t>>();
    record->suppress = make_suppress_flag();
    connect_page_changes(stack, record->suppress, record->node_cell);
    register_host(box, std::move(record));
    return box;
}

// Here the view is both host and page container. Its events go to the host's own node, which is
// known now, so the callback takes it by value.
GtkWidget* build_navigation_view(uint64_t node) {
    GtkWidget* view = compat::navigation_view_new();
    auto record = std::make_shared<NavHost>();
    record->form = NavForm::NavigationView;
    record->navigation_view = view;
    record->suppress = make_suppress_flag();
    connect_popped(view, record->suppress, node);
    register_host(view, std::move(record));
    return view;
}

// The callers run inside the paned's own position notification; moving the divider from an idle
// task avoids changing it again in the middle of that.
void set_paned_position_later(GtkWidget* paned, int32_t position) {
    post_with(paned, [position](GtkWidget* p) { gtk_paned_set_position(GTK_PANED(p), position); });
}

// Applies the sidebar's collapsed or hidden state to its pane.
void apply_sidebar(const SplitRecord& split) {
    // Two separate reasons keep the sidebar away: hidden by `toggle_sidebar`, or collapsed by
    // `collapse_hook` for lack of room. Either one is enough.
    const bool shown = !split.sidebar_hidden && !split.sidebar_collapsed;
    if (gtk_widget_get_visible(split.sidebar_pane) != shown)
        gtk_widget_set_visible(split.sidebar_pane, shown);
    if (shown) gtk_paned_set_position(GTK_PANED(split.outer_paned), split.sidebar_width);
}

// Decides at each allocation of the host whether the sidebar has room. With an inner minimum of
// 421, a sidebar minimum of 160 and a remembered width of 240, it collapses below 421 + 160 + 1 =
// 582 and returns from 421 + 240 + 25 = 686 on; between the two it stays as it is.
CellAllocateHook collapse_hook(std::shared_ptr<SplitRecord> split) {
    return [split = std::move(split)](int32_t width, int32_t) {
        SplitRecord& s = *split;
        // A sidebar hidden by the toggle is left alone, whatever the width.
        if (width < 1 || s.sidebar_hidden) return;
        const int inner_minimum = minimum_width(s.inner_paned);
        const bool was_collapsed = s.sidebar_collapsed;
        if (was_collapsed) {
            if (width >= inner_minimum + s.sidebar_width + kExpandSlack)
                s.sidebar_collapsed = false;
        } else if (width < inner_minimum + minimum_width(s.sidebar_pane) + 1) {
            s.sidebar_collapsed = true;
        }
        // The flag has already changed, so further allocations before the idle task runs do not
        // post it again; the task reads the state as it is by then.
        if (s.sidebar_collapsed == was_collapsed) return;
        // Visibility changes are never made inside an allocation.
        post_with(s.outer_cell, [split](GtkWidget*) { apply_sidebar(*split); });
    };
}

// The user drags the sidebar divider: at most 400; within the limits a
// position that leaves the rest its minimum is remembered.
void on_sidebar_position(GObject* object, GParamSpec*, gpointer data) noexcept {
    SplitRecord& s = **static_cast<std::shared_ptr<SplitRecord>*>(data);
    GtkWidget* paned = GTK_WIDGET(object);
    const int position = gtk_paned_get_position(GTK_PANED(paned));
    if (position > kSidebarLimit) {
        // Nothing is remembered yet: putting the divider back notifies this handler again, and the
        // position is then judged as any other.
        set_paned_position_later(paned, kSidebarLimit);
        return;
    }
    if (position <= kSidebarFloor || s.sidebar_hidden || s.sidebar_collapsed) return;
    // The extra 1 is the divider. In a paned 800 wide with an inner minimum of 421, position 377
    // is remembered (799 < 800) and 378 is not.
    if (position + minimum_width(s.inner_paned) + 1 < gtk_widget_get_width(paned))
        s.sidebar_width = position;
}

void on_content_position(GObject* object, GParamSpec*, gpointer data) noexcept {
    SplitRecord& s = **static_cast<std::shared_ptr<SplitRecord>*>(data);
    GtkWidget* paned = GTK_WIDGET(object);
    const int position = gtk_paned_get_position(GTK_PANED(paned));
    // Works as for the sidebar, but with the limits that `build_split` derived for this host from
    // its content width.
    if (position > s.content_limit) {
        set_paned_position_later(paned, s.content_limit);
        return;
    }
    // With the content pane hidden the divider says nothing about its width, so the remembered
    // width must stay.
    if (position < s.content_minimum || !s.content_shown) return;
    if (position + minimum_width(s.main_pane) + 1 < gtk_widget_get_width(paned))
        s.content_width = position;
}

// Null props build a split without a content column: the pane exists but stays hidden. The record
// is filled step by step, then shared by the hooks and handlers, and registered last.
GtkWidget* build_split(const qev_spec::NavNodeProps* props) {
    std::optional<double> content_width;
    bool shown = false;
    if (props != nullptr) {
        content_width = props->content_width;
        shown = props->content_visible != 0;
    }
    auto split = std::make_shared<SplitRecord>();
    SplitRecord& s = *split;

    s.sidebar_pane = filling_cell();
    gtk_widget_add_css_class(s.sidebar_pane, "sidebar-pane");
    gtk_widget_set_size_request(s.sidebar_pane, 160, -1);

    // The content's width is its minimum too, but only up to 220: 300 gives 220, 180 gives 180,
    // and no width gives 220.
    s.content_minimum =
        qev::saturating_cast<int32_t>(content_width ? std::min(*content_width, 220.0) : 220.0);
    s.content_pane = filling_cell();
    gtk_widget_set_size_request(s.content_pane, s.content_minimum, -1);
    // Without a content width the pane starts hidden, even when the props ask for it to be
    // visible.
    s.content_shown = content_width.has_value() && shown;
    gtk_widget_set_visible(s.content_pane, s.content_shown);

    s.main_pane = filling_cell();
    gtk_widget_set_size_request(s.main_pane, kMainPaneMinimum, -1);

    s.content_width = content_width ? qev::saturating_cast<int32_t>(*content_width) : 300;
    // The divider may go to 560, or further when the initial width is larger: 300 gives 560, 700
    // gives 700.
    s.content_limit = qev::saturating_cast<int32_t>(std::max(content_width.value_or(0.0), 560.0));
    // Neither paned lets its start child take up growth, so extra width passes through the inner
    // paned to the main pane.
    s.inner_paned = horizontal_paned(s.content_pane, s.main_pane, false, s.content_width);
    s.outer_paned = horizontal_paned(s.sidebar_pane, s.inner_paned, false, s.sidebar_width);

    s.outer_cell = filling_cell();
    gtk_widget_set_parent(s.outer_paned, s.outer_cell);

    cell_set_allocate_hook(s.outer_cell, collapse_hook(split));
    const std::array<GtkWidget*, 3> panes{s.sidebar_pane, s.content_pane, s.main_pane};
    // The sidebar only reports sizes. Its request does not follow its content, since it is the
    // column that gives way when room is short.
    cell_set_allocate_hook(s.sidebar_pane, column_registry_hook(s.outer_cell, 0));
    const std::array<int32_t, 3> bases{0, s.content_minimum, kMainPaneMinimum};
    // Starts at 1 because the sidebar has its hook already; the first base is there only to keep
    // the indexes equal to the columns.
    for (uint8_t column = 1; column < panes.size(); ++column)
        cell_set_allocate_hook(panes[column],
                               page_minimum_hook(panes[column], bases[column],
                                                 column_registry_hook(s.outer_cell, column)));
    // The sidebar gives way to the other columns (see `collapse_hook`), so
    // the split asks only for what they need.
    cell_set_minimum_width(s.outer_cell,
                           [inner = s.inner_paned](GtkWidget*) { return minimum_width(inner); });

    // Each handler gets its own shared pointer to the record. Both are connected after the first
    // positions are set, so building the split does not go through them.
    connect_owned(s.outer_paned, "notify::position", G_CALLBACK(&on_sidebar_position),
                  new std::shared_ptr<SplitRecord>(split));
    connect_owned(s.inner_paned, "notify::position", G_CALLBACK(&on_content_position),
                  new std::shared_ptr<SplitRecord>(split));

    GtkWidget* outer = s.outer_cell;
    auto record = std::make_shared<NavHost>();
    record->form = NavForm::Split;
    record->split = std::move(split);
    record->suppress = make_suppress_flag();
    register_host(outer, std::move(record));
    return outer;
}

}  // namespace

// Runs `work` from an idle task, keeping `keep` alive until then.
void post_with(GtkWidget* keep, std::move_only_function<void(GtkWidget*)> work) {
    // The reference keeps the widget valid until the task runs, but not its place in a window:
    // work done here has to cope with a widget that was detached or has no size.
    post_idle([held = ObjectRef<GtkWidget>::retain(keep), work = std::move(work)]() mutable {
        work(held.get());
    });
}

void post_size(uint64_t node, int32_t width, int32_t height) {
    emit_node_event(node, events::Resized{static_cast<double>(width), static_cast<double>(height)});
}

// Exactly one side takes the paned's change in width, and neither may shrink below its minimum,
// which makes the panes' size requests limits for the divider. Without a position the divider is
// left to GTK.
GtkWidget* horizontal_paned(GtkWidget* start, GtkWidget* end, bool start_resizes,
                            std::optional<int> position) {
    GtkWidget* paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_paned_set_start_child(GTK_PANED(paned), start);
    gtk_paned_set_end_child(GTK_PANED(paned), end);
    gtk_paned_set_resize_start_child(GTK_PANED(paned), start_resizes);
    gtk_paned_set_resize_end_child(GTK_PANED(paned), !start_resizes);
    gtk_paned_set_shrink_start_child(GTK_PANED(paned), FALSE);
    gtk_paned_set_shrink_end_child(GTK_PANED(paned), FALSE);
    if (position) gtk_paned_set_position(GTK_PANED(paned), *position);
    return paned;
}

// Bit 2 of the mode decides first, so 2 and 3 both give a view switcher. Any other non-zero mode,
// such as 1, gives a navigation view, and 0 a split. Props of another type are treated as the
// split mode.
GtkWidget* build_nav_host(qev::AnyRef props, uint64_t node) {
    const auto* nav = props.get_if<qev_spec::NavNodeProps>();
    const auto mode = static_cast<uint8_t>(nav ? nav->initial_mode : qev_spec::LayoutMode::Split);
    if ((mode & 2) != 0) return build_view_switcher(node);
    if (mode != 0) return build_navigation_view(node);
    return build_split(nav);
}

void register_nav_page(GtkWidget* page, uint64_t node, std::string title, uint8_t place) {
    nav_pages().insert(page, NavPageRegistration{node, std::move(title), place});
}

void register_pending_nav_menu(GtkWidget* menu, PendingNavMenu record) {
    pending_nav_menus().insert(menu, std::move(record));
}

std::optional<NavPageRegistration> nav_page_of(GtkWidget* widget) {
    return nav_pages().get(widget);
}

std::optional<PendingNavMenu> pending_nav_menu_of(GtkWidget* widget) {
    return pending_nav_menus().get(widget);
}

// The record is returned as a shared pointer, so callers can use it after the table's borrow has
// ended, and still after the host has been forgotten.
std::shared_ptr<NavHost> nav_host_of(GtkWidget* widget) {
    if (widget == nullptr) return nullptr;
    auto containers = backend_state().nav_containers.borrow();
    auto it = containers->find(widget);
    return it != containers->end() ? it->second.record : nullptr;
}

// ---- pages entering and leaving ------------------------------------------------------

bool attach_page(GtkWidget* host, GtkWidget* page, uint64_t index) {
    std::shared_ptr<NavHost> record = nav_host_of(host);
    if (!record) return false;
    // A page without registration is still accepted, with the default node and, as its title is
    // empty, the fallback title.
    NavPageRegistration registration = nav_pages().get(page).value_or(NavPageRegistration{});
    const uint64_t node = registration.node;
    std::string title = std::move(registration.title);
    if (title.empty()) title = kFallbackTitle;

    // The page object stays empty except in a navigation view, which is why commands for the top
    // page find nothing to act on in the other forms.
    NavPageEntry entry{ObjectRef<GtkWidget>::retain(page), node, {}};
    switch (record->form) {
        case NavForm::ViewSwitcher: {
            AdwViewStack* stack = ADW_VIEW_STACK(record->view_stack);
            GtkWidget* cell = filling_cell();
            gtk_widget_set_parent(page, cell);
            // Adding may make the cell the visible page: the backend's own change.
            Suppressed quiet(record->suppress);
            // The page at index 0 is no section: its cell and its stack page are both hidden, so
            // the switcher does not offer it. Sections start at index 1.
            if (index == 0) gtk_widget_set_visible(cell, FALSE);
            AdwViewStackPage* stack_page =
                adw_view_stack_add_named(stack, cell, page_name(index).c_str());
            if (index == 0) {
                adw_view_stack_page_set_visible(stack_page, FALSE);
            } else {
                // Index 1 is the first section, so it takes the title and icon at position 0 of
                // the menu's lists. The branch above has ruled out index 0, so this cannot wrap.
                const std::size_t section = index - 1;
                std::optional<std::string> section_title;
                std::optional<std::string> icon_name;
                {
                    // Title and icon name are copied so that the borrow ends before the stack is
                    // touched. If the menu has not come yet both stay empty, and
                    // `relabel_sections` supplies them later.
                    auto sections = record->sections->borrow();
                    if (section < sections->titles.size())
                        section_title = sections->titles[section];
                    if (section < sections->icon_names.size())
                        icon_name = sections->icon_names[section];
                }
                label_section(stack_page, section_title ? &*section_title : nullptr, icon_name);
                // Without a visible page so far, this section becomes it; a page already visible
                // is not displaced by later ones.
                if (adw_view_stack_get_visible_child(stack) == nullptr)
                    adw_view_stack_set_visible_child(stack, cell);
            }
            cell_set_allocate_hook(cell, single_node_hook(node));
            break;
        }
        case NavForm::NavigationView: {
            // Pushing is the backend's own change, so no pop event may come out of it.
            Suppressed quiet(record->suppress);
            // What the push returns is kept with the page, because later commands set the title
            // and the permission to pop on that object, not on the page widget.
            entry.page_object = ObjectRef<GObject>::retain(
                compat::navigation_view_push(record->navigation_view, page, title));
            break;
        }
        case NavForm::Split: {
            const SplitRecord& split = *record->split;
            const uint8_t place = place_of(page);
            GtkWidget* pane = place == 0   ? split.sidebar_pane
                              : place == 1 ? split.content_pane
                                           : split.main_pane;
            gtk_widget_set_parent(page, pane);
            break;
        }
    }
    // Appended at the end, so that the last entry of a navigation view is the page on top, as the
    // commands expect.
    record->pages.borrow_mut()->push_back(std::move(entry));
    return true;
}

bool detach_page(GtkWidget* host, GtkWidget* page) {
    std::shared_ptr<NavHost> record = nav_host_of(host);
    if (!record) return false;
    std::optional<NavPageEntry> entry;
    {
        auto pages = record->pages.borrow_mut();
        auto it = std::find_if(pages->begin(), pages->end(),
                               [&](const NavPageEntry& e) { return e.page.get() == page; });
        // True says only that the host is a navigation host; a page that is not listed needs no
        // further work.
        if (it == pages->end()) return true;
        // Moving the entry out keeps a reference to the page while it is taken from its parent
        // below.
        entry = std::move(*it);
        pages->erase(it);
    }
    GtkWidget* parent = gtk_widget_get_parent(page);
    switch (record->form) {
        case NavForm::ViewSwitcher:
            if (is_cell(parent)) {
                // The stack may drop the last reference to the cell.
                ObjectRef<GtkWidget> cell = ObjectRef<GtkWidget>::retain(parent);
                {
                    // Another page may become visible: the backend's own change.
                    Suppressed quiet(record->suppress);
                    // The cell leaves the stack before the page leaves the cell, so the stack
                    // never shows an empty cell in between.
                    adw_view_stack_remove(ADW_VIEW_STACK(record->view_stack), cell.get());
                }
                cell_remove_child(cell.get(), page);
            }
            break;
        case NavForm::Split:
            if (is_cell(parent)) cell_remove_child(parent, page);
            break;
        case NavForm::NavigationView:
            break;  // pages leave a navigation view by a pop
    }
    // Dropped only now, after the page has left its parent; this may be the last reference to it.
    entry.reset();
    return true;
}

// ---- sections --------------------------------------------------------------------

bool take_nav_menu_sections(GtkWidget* host, const PendingNavMenu& menu) {
    std::shared_ptr<NavHost> record = nav_host_of(host);
    if (!record || record->form != NavForm::ViewSwitcher) return false;
    *record->node_cell = menu.node;
    {
        // The lists are stored for sections attached later, while the relabelling below reaches
        // those already in the stack. So menu and pages may arrive in either order.
        auto sections = record->sections->borrow_mut();
        sections->titles = menu.titles;
        sections->icon_names = menu.image_names;
    }
    relabel_sections(record->view_stack, menu.titles, menu.image_names);
    return true;
}

bool offer_nav_menu_sections(GtkWidget* from, const PendingNavMenu& menu) {
    // Starts with the widget itself and goes up through its parents; the nearest view switcher
    // takes the sections, and hosts of other forms are passed over.
    for (GtkWidget* widget = from; widget != nullptr; widget = gtk_widget_get_parent(widget))
        if (take_nav_menu_sections(widget, menu)) return true;
    return false;
}

void relabel_sections(GtkWidget* stack, const std::vector<std::string>& titles,
                      const std::vector<std::optional<std::string>>& icon_names) {
    for (std::size_t i = 0; i < titles.size(); ++i) {
        // The title at position 0 belongs to page "p1", the one at position 1 to "p2". A section
        // not attached yet has no child and is skipped; it gets its label in `attach_page`.
        GtkWidget* child =
            adw_view_stack_get_child_by_name(ADW_VIEW_STACK(stack), page_name(i + 1).c_str());
        if (child == nullptr) continue;
        AdwViewStackPage* page = adw_view_stack_get_page(ADW_VIEW_STACK(stack), child);
        // An icon list shorter than the titles is allowed; the sections beyond its end are
        // labelled as having no icon name.
        label_section(page, &titles[i], i < icon_names.size() ? icon_names[i] : std::nullopt);
    }
}

// ---- commands -------------------------------------------------------------------

void apply_nav_command(GtkWidget* host, const qev_spec::NavCommand& command) {
    namespace nav_command = qev_spec::nav_command;
    std::shared_ptr<NavHost> record = nav_host_of(host);
    if (!record) return;
    if (std::holds_alternative<nav_command::Pop>(command)) {
        if (record->form != NavForm::NavigationView) return;
        // The flag keeps `connect_popped` from reporting this pop to the core, which ordered it.
        Suppressed quiet(record->suppress);
        compat::navigation_view_pop(record->navigation_view);
    } else if (const auto* can_pop = std::get_if<nav_command::CanPop>(&command)) {
        // Taken with its own reference, so that the borrow of the pages has ended before the page
        // object is changed.
        ObjectRef<GObject> top;
        {
            auto pages = record->pages.borrow();
            if (!pages->empty()) top = pages->back().page_object;
        }
        // The flag says the page holds the user back, so it is not poppable.
        if (top) compat::navigation_page_set_can_pop(top.get(), !can_pop->flag);
    } else if (const auto* title = std::get_if<nav_command::PageTitle>(&command)) {
        // The title of the page just pushed, which a navigation view shows.
        if (record->form != NavForm::NavigationView) return;
        ObjectRef<GObject> top;
        {
            auto pages = record->pages.borrow();
            if (!pages->empty()) top = pages->back().page_object;
        }
        if (top)
            compat::navigation_page_set_title(top.get(),
                                              title->text.empty() ? kFallbackTitle : title->text);
    } else if (const auto* select = std::get_if<nav_command::ShowPage>(&command)) {
        // The largest index is refused because adding 1 would wrap to 0 and select "p0", the page
        // that is no section.
        if (record->form != NavForm::ViewSwitcher || select->index == UINT64_MAX) return;
        AdwViewStack* stack = ADW_VIEW_STACK(record->view_stack);
        GtkWidget* child =
            adw_view_stack_get_child_by_name(stack, page_name(select->index + 1).c_str());
        if (child == nullptr) return;
        // Selecting the page notifies `on_visible_child_name`; the flag keeps the core's own
        // choice from coming back as a selection.
        Suppressed quiet(record->suppress);
        adw_view_stack_set_visible_child(stack, child);
    } else if (const auto* show = std::get_if<nav_command::ContentVisible>(&command)) {
        if (record->form != NavForm::Split) return;
        SplitRecord& split = *record->split;
        // Set before the visibility, so that a divider notification caused by the change is judged
        // by the new state: when hiding, the remembered width is left alone.
        split.content_shown = show->flag;
        if (gtk_widget_get_visible(split.content_pane) != show->flag)
            gtk_widget_set_visible(split.content_pane, show->flag);
        // Gives the pane back the width it had before it was hidden, or its initial one.
        if (show->flag) gtk_paned_set_position(GTK_PANED(split.inner_paned), split.content_width);
    }
}

bool toggle_sidebar(GtkWidget* widget) {
    std::shared_ptr<NavHost> record = nav_host_of(widget);
    if (!record || record->form != NavForm::Split) return false;
    SplitRecord& split = *record->split;
    // Only the hidden flag is toggled. A sidebar that is merely collapsed therefore becomes
    // hidden, and the next call shows it.
    const bool was_hidden = split.sidebar_hidden;
    split.sidebar_hidden = !was_hidden;
    // Forgotten in both directions, so that a sidebar shown again is really visible; the next
    // allocation of the host may collapse it again if there is no room.
    split.sidebar_collapsed = false;
    if (gtk_widget_is_visible(split.sidebar_pane) != was_hidden)
        gtk_widget_set_visible(split.sidebar_pane, was_hidden);
    if (was_hidden) gtk_paned_set_position(GTK_PANED(split.outer_paned), split.sidebar_width);
    // Hiding or showing a column changes the width of others, so every page is reported, from an
    // idle task and not inside this call.
    post_nav_page_sizes(widget);
    return true;
}

// ---- sizes -------------------------------------------------------------------------

int32_t column_width(const SplitRecord& split, uint8_t place) {
    // A hidden pane counts as zero wide, so that an old allocation is not taken for its present
    // width and the fallbacks below apply.
    auto shown_width = [](GtkWidget* pane) {
        return gtk_widget_get_visible(pane) ? gtk_widget_get_width(pane) : 0;
    };
    if (place == 0) {
        const int width = shown_width(split.sidebar_pane);
        return width > 0 ? width : split.sidebar_width;
    }
    if (place == 1) {
        const int width = shown_width(split.content_pane);
        return width > 0 ? width : split.content_width;
    }
    if (const int width = shown_width(split.main_pane); width > 0) return width;
    // With no allocated width the main column is what the others leave, one pixel going to each
    // divider. At 1000 with a sidebar of 240 and a content column of 300 shown, that is 1000 - 241
    // - 301 = 458; a negative rest becomes 0.
    double rest = gtk_widget_get_width(split.outer_paned);
    if (!split.sidebar_hidden && !split.sidebar_collapsed) rest -= split.sidebar_width + 1.0;
    if (split.content_shown) rest -= split.content_width + 1.0;
    return qev::saturating_cast<int32_t>(std::max(rest, 0.0));
}

void report_nav_page_sizes(GtkWidget* host) {
    std::shared_ptr<NavHost> record = nav_host_of(host);
    if (!record) return;
    std::vector<std::pair<GtkWidget*, uint64_t>> pages;
    {
        auto entries = record->pages.borrow();
        for (const NavPageEntry& entry : *entries) pages.emplace_back(entry.page.get(), entry.node);
    }
    struct Report {
        uint64_t node;
        int32_t width, height;
    };
    // All sizes are read before the first event goes out, so that a change made in answer to one
    // event cannot affect the others or the page pointers read here.
    std::vector<Report> reports;
    if (record->form == NavForm::Split) {
        const SplitRecord& split = *record->split;
        const int width = gtk_widget_get_width(split.outer_paned);
        const int height = gtk_widget_get_height(split.outer_paned);
        // A host without allocation reports nothing; the allocate hooks send the sizes once the
        // panes have them.
        if (width < 1 || height < 1) return;
        for (const auto& [page, node] : pages)
            reports.push_back({node, column_width(split, place_of(page)), height});
    } else {
        GtkWidget* view =
            record->form == NavForm::ViewSwitcher ? record->view_stack : record->navigation_view;
        const int width = gtk_widget_get_width(view);
        const int height = gtk_widget_get_height(view);
        if (width < 1 || height < 1) return;
        // Every page gets the full size of the view, including those not shown at the moment.
        for (const auto& page : pages) reports.push_back({page.second, width, height});
    }
    for (const Report& r : reports) post_size(r.node, r.width, r.height);
}

void post_nav_page_sizes(GtkWidget* host) {
    post_with(host, [](GtkWidget* h) { report_nav_page_sizes(h); });
}

void forget_nav_widget(GtkWidget* widget) {
    // The entry leaves its table under the borrow; its references go after.
    std::optional<NavContainerEntry> container;
    {
        auto containers = backend_state().nav_containers.borrow_mut();
        // For a widget that is no host, the extracted node is empty and nothing happens. Otherwise
        // the entry goes at the end of the function, with its references to the host and the
        // record.
        if (auto node = containers->extract(widget)) container = std::move(node.mapped());
    }
}

}  // namespace qev_gtk
