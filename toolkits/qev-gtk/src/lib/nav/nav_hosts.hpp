// Navigation hosts: the widgets that hold whole pages rather than single
// controls, and how pages enter, move in and leave them. The inspector host
// (inspector_host.hpp) shares their size reports and paned layout.
//
// Terms:
// - A navigation host (`PieceKind::Nav`) comes in three forms: a view switcher over
//   a view stack (form 1), a navigation view that stacks pages with a back
//   action (form 2), and a three-column split of sidebar, content column and
//   main column (form 0). Its record sits in `nav_containers` under the
//   host's outer widget.
// - Its pages are `PieceKind::NavPage` widgets (GtkFixed) registered at creation
//   with their node, title and split place (0 sidebar, 1 content, 2 main).
//   Registrations (pages, pending navigation menus)
//   are kept beside their widgets (renderer_support.hpp) and go with them.
//   View-stack pages are named "p" and their attach index; section i is the
//   page "p" + (i + 1), and the page attached first is no section and stays
//   hidden.
//
// Invariants:
// 1. A host's page list is in attach order and holds every attached page
//    until the core detaches it (a popped page stays listed until then).
// 2. The backend's own changes of a host (visible page, push, pop) are made
//    under the host's suppress flag and never come back as node events.
// 3. Every page learns its size through node event 21, posted from idle
//    tasks or allocate hooks, never inside a native-tree operation; a size
//    that did not change is not posted again.
// 4. Records hold borrowed pointers to the host's own widgets (the hooks on
//    those widgets hold the records) and references to the pages placed in
//    them; idle tasks keep the outer widget alive until they run.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lib/base/signals.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/any_value.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_gtk {

enum class NavForm : uint8_t { Split = 0, ViewSwitcher = 1, NavigationView = 2 };

// The node a view switcher reports its page changes to (a navigation menu's
// node once one below it handed over its sections); empty at creation.
using NodeCell = std::shared_ptr<std::optional<uint64_t>>;

// The section titles and icon names of a view switcher; index i describes
// section i.
struct NavSections {
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> icon_names;
};
using SharedSections = std::shared_ptr<qev::BorrowCell<NavSections>>;

// The three-column split: outer paned (sidebar | inner paned), inner paned
// (content | main), three filling panes.
struct SplitRecord {
    GtkWidget* outer_cell = nullptr;
    GtkWidget* outer_paned = nullptr;
    GtkWidget* inner_paned = nullptr;
    GtkWidget* sidebar_pane = nullptr;
    GtkWidget* content_pane = nullptr;
    GtkWidget* main_pane = nullptr;
    int32_t sidebar_width = 240;
    int32_t content_width = 0;
    bool sidebar_hidden = false;
    bool sidebar_collapsed = false;
    bool content_shown = false;
    // The content pane's size request and the content divider's limit.
    int32_t content_minimum = 220;
    int32_t content_limit = 560;
};

struct NavPageEntry {
    ObjectRef<GtkWidget> page;
    uint64_t node = 0;
    ObjectRef<GObject> page_object;  // the navigation view's page (form 2)
};

struct NavHost {
    NavForm form = NavForm::Split;
    GtkWidget* view_stack = nullptr;       // form 1
    GtkWidget* navigation_view = nullptr;  // form 2
    std::shared_ptr<SplitRecord> split;    // form 0
    SharedSections sections;               // form 1
    NodeCell node_cell;                    // form 1
    SuppressFlag suppress;
    qev::BorrowCell<std::vector<NavPageEntry>> pages{"a navigation host's pages"};
};

// A navigation page's registration.
struct NavPageRegistration {
    uint64_t node = 0;
    std::string title;
    uint8_t place = 2;
};

// A navigation menu's sections and node, offered to its ancestors when the
// menu is attached: the titles and the leading image names of its rows.
struct PendingNavMenu {
    std::vector<std::string> titles;
    std::vector<std::optional<std::string>> image_names;
    uint64_t node = 0;
};

// Creation of `PieceKind::Nav`: navigation props select the form; split props
// give the split form with its content column; other props the plain split.
GtkWidget* build_nav_host(qev::AnyRef props, uint64_t node);

// Registrations made when the hosts' children are created; a later one
// replaces an earlier one of the same widget.
void register_nav_page(GtkWidget* page, uint64_t node, std::string title, uint8_t place);
void register_pending_nav_menu(GtkWidget* menu, PendingNavMenu record);

// The widget's registration as a navigation page, or none.
std::optional<NavPageRegistration> nav_page_of(GtkWidget* widget);
// The record a navigation menu offers to its ancestors, or none.
std::optional<PendingNavMenu> pending_nav_menu_of(GtkWidget* widget);

std::shared_ptr<NavHost> nav_host_of(GtkWidget* widget);

// Puts a page into a navigation host; false when the widget is none.
bool attach_page(GtkWidget* host, GtkWidget* page, uint64_t index);
// Takes a page out of a navigation host; false when the widget is none.
bool detach_page(GtkWidget* host, GtkWidget* page);

// Offers a navigation menu's sections to `from` and then to each ancestor
// until a view switcher takes them; answers whether one did.
bool offer_nav_menu_sections(GtkWidget* from, const PendingNavMenu& record);
// A view switcher takes the sections: it reports its page changes to the
// menu's node from then on and relabels its pages. Other widgets decline.
bool take_nav_menu_sections(GtkWidget* host, const PendingNavMenu& record);
void relabel_sections(GtkWidget* stack, const std::vector<std::string>& titles,
                      const std::vector<std::optional<std::string>>& icon_names);

// Acts on Pop, CanPop, ShowPage and ContentVisible; the other commands
// change nothing the host shows.
void apply_nav_command(GtkWidget* host, const qev_spec::NavCommand& command);
// The sidebar toggle of a split host; false for any other widget.
bool toggle_sidebar(GtkWidget* widget);

// The width a page of the split is reported at, by its place.
int32_t column_width(const SplitRecord& split, uint8_t place);
// Posts node event 21 with its size to every page of the host.
void report_nav_page_sizes(GtkWidget* host);
// Posts `report_nav_page_sizes` as an idle task.
void post_nav_page_sizes(GtkWidget* host);

// Forgets the widget as a navigation host (its release).
void forget_nav_widget(GtkWidget* widget);

// Shared with the inspector host (inspector_host.cpp).

// Runs `work` from an idle task, keeping `keep` alive until then.
void post_with(GtkWidget* keep, std::move_only_function<void(GtkWidget*)> work);
// The last size an allocate hook reported.
struct LastSize {
    int32_t width = 0;
    int32_t height = 0;
};
// Posts node event 21 with the size to the node.
void post_size(uint64_t node, int32_t width, int32_t height);
// A horizontal paned of two children that neither shrinks below its
// minimum; the child that does not resize keeps its width.
GtkWidget* horizontal_paned(GtkWidget* start, GtkWidget* end, bool start_resizes,
                            std::optional<int> position);

}  // namespace qev_gtk
