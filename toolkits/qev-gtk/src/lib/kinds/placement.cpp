// Absolute placement of child widgets in GtkFixed containers and cells.
#include "lib/kinds/placement.hpp"

#include <adwaita.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "lib/base/cell.hpp"
#include "lib/base/child_transform.hpp"
#include "lib/compat/navigation.hpp"
#include "lib/kinds/placed_label.hpp"
#include "lib/menus/menus.hpp"
#include "lib/nav/inspector_host.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "lib/windows/windows.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/widget_states.hpp"

namespace qev_gtk {

using qev_core::tree::ChildTransform;

// Finds the widget that children are really put into. GtkScrolledWindow wraps a child that cannot
// scroll itself, such as a GtkFixed, in a GtkViewport, so scroller, viewport and fixed yield the
// fixed. A child that scrolls itself, such as a list view, is returned directly. An empty viewport
// is returned itself, an empty scroller gives null, and any other widget, null included, comes
// back unchanged.
GtkWidget* content_container(GtkWidget* widget) {
    if (widget != nullptr && GTK_IS_SCROLLED_WINDOW(widget)) {
        GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget));
        if (child != nullptr && GTK_IS_VIEWPORT(child)) {
            if (GtkWidget* inner = gtk_viewport_get_child(GTK_VIEWPORT(child))) return inner;
        }
        return child;
    }
    return widget;
}

void attach_child(GtkWidget* parent, GtkWidget* child, uint64_t index) {
    // A navigation menu hands its sections to the view switcher above it.
    if (const std::optional<PendingNavMenu> pending = pending_nav_menu_of(child))
        offer_nav_menu_sections(parent, *pending);
    // Navigation hosts and inspectors get the first say, since they place children by their own
    // rules and are the ones that use `index`. In a GtkFixed or a cell the child simply goes last.
    if (attach_page(parent, child, index)) {
        post_nav_page_sizes(parent);
        return;
    }
    if (attach_inspector_child(parent, child, index)) return;
    GtkWidget* container = content_container(parent);
    if (container == nullptr) return;
    if (GTK_IS_FIXED(container)) {
        // The position is a stand-by until `move_child` brings the first frame.
        gtk_fixed_put(GTK_FIXED(container), child, 0, 0);
    } else if (is_cell(container)) {
        gtk_widget_set_parent(child, container);
    }
    // Any other container leaves the child unattached.
}

// Undoes `attach_child`, asking the same owners in the same order, so that a page or pane is taken
// out by the host that took it in.
void detach_child(GtkWidget* parent, GtkWidget* child) {
    if (detach_page(parent, child) || detach_inspector_child(parent, child)) return;
    GtkWidget* container = content_container(parent);
    if (container == nullptr) return;
    if (GTK_IS_FIXED(container)) {
        // GTK complains when asked to remove a child that the fixed does not hold, so a second
        // detach, or one after a move elsewhere, does nothing here.
        if (gtk_widget_get_parent(child) == container)
            gtk_fixed_remove(GTK_FIXED(container), child);
    } else if (is_cell(container)) {
        cell_remove_child(container, child);
    }
}

namespace {

// The built-in kinds whose widgets show text on a baseline; the others have
// none.
bool has_baseline(qev_spec::PieceKind kind) {
    using qev_spec::PieceKind;
    // A kind that is not listed falls to the default and reports no baseline, so a new kind that
    // shows text has to be added here.
    switch (kind) {
        case PieceKind::Label:
        case PieceKind::Button:
        case PieceKind::TextField:
        case PieceKind::TextArea:
        case PieceKind::Picker:
        case PieceKind::Tree:
            return true;
        default:
            return false;
    }
}

// The table is keyed by the widget's address. The entry takes a reference when it is first made,
// so the address cannot pass to another widget while the entry stands; later moves only overwrite
// the position. `release_widget` drops the entry.
void record_position(GtkWidget* widget, float x, float y) {
    auto positions = backend_state().placed_positions.borrow_mut();
    auto [it, inserted] = positions->try_emplace(widget);
    if (inserted) it->second.widget = ObjectRef<GtkWidget>::retain(widget);
    it->second.x = x;
    it->second.y = y;
}

// Returns a copy, so that the borrow of the motion table has ended before the caller applies the
// transform.
std::optional<ChildTransform> transform_of(GtkWidget* widget) {
    auto motions = backend_state().motion_records.borrow();
    auto it = motions->find(widget);
    if (it == motions->end()) return std::nullopt;
    return it->second.transform;
}

}  // namespace

// Gives a widget its frame from the layout. Navigation pages are skipped, as their hosts size
// them. In a cell the frame is only recorded with the cell; elsewhere the size becomes a size
// request, and in a GtkFixed the position is set too.
void move_child(GtkWidget* widget, qev_core::Rect frame) {
    if (nav_page_of(widget)) return;
    GtkWidget* parent = gtk_widget_get_parent(widget);
    const float x = static_cast<float>(frame.x);
    const float y = static_cast<float>(frame.y);
    // This comes before the cell branch, which returns early, so that labels in cells are also cut
    // or drawn whole for their new width.
    if (is_placed_label(widget)) placed_label_fit(widget, gtk_size(frame.width));
    if (parent != nullptr && is_cell(parent)) {
        record_position(widget, x, y);
        cell_record_frame(parent, widget, frame);
        return;
    }
    if (parent != nullptr && GTK_IS_FIXED(parent)) {
        record_position(widget, x, y);
        gtk_fixed_move(GTK_FIXED(parent), widget, frame.x, frame.y);
        // `gtk_fixed_move` replaces the child's whole transform with a plain translation, so a
        // recorded scale or rotation has to be laid on again after every move.
        std::optional<ChildTransform> transform = transform_of(widget);
        if (transform && !is_identity(*transform))
            apply_child_transform(parent, widget, *transform, frame.width, frame.height);
    }
    gtk_widget_set_size_request(widget, gtk_size(frame.width), gtk_size(frame.height));
    // The view switcher and the navigation view tell their pages the new size;
    // the split's panes report through their own allocate hooks.
    if (std::shared_ptr<NavHost> host = nav_host_of(widget); host && host->form != NavForm::Split)
        post_nav_page_sizes(widget);
}

void set_content_size(GtkWidget* widget, double width, double height) {
    GtkWidget* content = content_container(widget);
    // A widget that is its own container keeps the size request `move_child` gave it; only the
    // content inside a scroller is sized here, which sets how far it scrolls.
    if (content == nullptr || content == widget) return;
    gtk_widget_set_size_request(content, gtk_size(width), gtk_size(height));
}

std::optional<double> native_baseline(std::optional<qev_spec::PieceKind> kind, GtkWidget* widget,
                                      double width) {
    // Built-in kinds without text have no baseline; add-on kinds are asked.
    if (kind && !has_baseline(*kind)) return std::nullopt;
    // A width of zero or less asks for the baseline at the natural width, which GTK writes as -1.
    const int for_size = width > 0 ? gtk_size(width) : -1;
    // A label that has its frame reports no baseline through `gtk_widget_measure`, so labels are
    // asked through their own function.
    if (is_placed_label(widget)) {
        const std::optional<int> baseline = placed_label_baseline(widget, for_size);
        if (!baseline) return std::nullopt;
        return static_cast<double>(*baseline);
    }
    int minimum = 0, natural = 0, minimum_baseline = -1, natural_baseline = -1;
    gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, for_size, &minimum, &natural,
                       &minimum_baseline, &natural_baseline);
    if (natural_baseline < 0) return std::nullopt;
    return static_cast<double>(natural_baseline);
}

// Windows and observers are dealt with first, while the tables still know the widget; then the
// tables forget it, and last it leaves its parent. A null `record` skips only the windows.
void release_widget(BackendRecord* record, GtkWidget* widget) {
    if (widget == nullptr) return;
    if (record != nullptr) destroy_closed_windows(*record, widget);
    qev_spec::notify_widget_destroyed(widget);
    {
        // Take the entries out under the borrows; their references go after.
        std::optional<MotionRecord> motion;
        // Declared outside the inner scopes, so the references are dropped after both borrows end.
        // Dropping the last reference to a widget runs its teardown, which must not meet a table
        // that is still borrowed.
        std::optional<PlacedPosition> position;
        BackendState& state = backend_state();
        {
            auto motions = state.motion_records.borrow_mut();
            if (auto node = motions->extract(widget)) motion = std::move(node.mapped());
        }
        {
            auto positions = state.placed_positions.borrow_mut();
            if (auto node = positions->extract(widget)) position = std::move(node.mapped());
        }
    }
    forget_nav_widget(widget);
    forget_inspector_widget(widget);
    forget_menus_widget(widget);
    // The parent is read directly rather than through `content_container`, because each kind of
    // parent has its own call for removing a child.
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent == nullptr) return;
    if (ADW_IS_VIEW_STACK(parent)) {
        adw_view_stack_remove(ADW_VIEW_STACK(parent), widget);
    } else if (compat::is_navigation_view(parent)) {
        compat::navigation_view_remove(parent, widget);
    } else if (GTK_IS_FIXED(parent)) {
        gtk_fixed_remove(GTK_FIXED(parent), widget);
    } else if (is_cell(parent)) {
        cell_remove_child(parent, widget);
    }
}

}  // namespace qev_gtk
