// Navigation-menu records and the in-place rebuild and selection of a
// menu's rows.
#include "lib/nav/nav_menu_updates.hpp"

#include <limits>
#include <memory>

#include "lib/base/widget_helpers.hpp"
#include "lib/menus/menus.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

// The suppress flag and the selection cell come from the caller of `register_nav_menu`; the cell
// is a shared pointer, so a write here is seen by its other holders.
struct NavMenuRecord {
    GtkListBox* list_box = nullptr;  // borrowed: a descendant of the outer widget
    // Counted from the row children at registration, then taken from the title count at each
    // rebuild; a selection change leaves it alone.
    std::size_t rows = 0;
    SuppressFlag suppress;
    NavMenuSelection selection;
};

// The records by outer widget; one goes with its widget.
ObjectStates<std::shared_ptr<NavMenuRecord>>& nav_menu_records() {
    // One registry per thread: a menu registered on one thread has no record when looked up from
    // another.
    static thread_local auto records = ObjectStates<std::shared_ptr<NavMenuRecord>>::create();
    return records;
}

std::shared_ptr<NavMenuRecord> record_of(GtkWidget* outer) {
    return nav_menu_records().get(outer).value_or(nullptr);
}

// The cell keeps the requested index even where no row exists: with 3 rows and index 7 the list
// ends up unselected and the cell holds 7. A negative index counts as no selection and empties the
// cell.
void select_row(NavMenuRecord& record, std::optional<int64_t> selected) {
    if (selected && *selected >= 0) {
        // GTK takes an int, and a plain cast of a larger value could wrap round to a real row.
        // Here 3000000000 becomes 2147483647, which finds no row in a menu of ordinary size.
        const int index = *selected > std::numeric_limits<int>::max()
                              ? std::numeric_limits<int>::max()
                              : static_cast<int>(*selected);
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(record.list_box, index);
        if (row != nullptr)
            gtk_list_box_select_row(record.list_box, row);
        else
            gtk_list_box_unselect_all(record.list_box);
        *record.selection = *selected;
    } else {
        gtk_list_box_unselect_all(record.list_box);
        record.selection->reset();
    }
}

}  // namespace

void register_nav_menu(GtkWidget* outer, GtkWidget* list_box, SuppressFlag suppress,
                       NavMenuSelection selection) {
    std::size_t rows = 0;
    // Children that are not rows, such as a list box's placeholder, are left out of the count.
    for (GtkWidget* c = gtk_widget_get_first_child(list_box); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_LIST_BOX_ROW(c)) ++rows;
    nav_menu_records().insert(
        outer, std::make_shared<NavMenuRecord>(NavMenuRecord{
                   GTK_LIST_BOX(list_box), rows, std::move(suppress), std::move(selection)}));
}

void update_nav_menu(GtkWidget* outer, const qev_spec::NavMenuProps& sections,
                     std::optional<int64_t> selected) {
    // The shared pointer keeps the record alive through the GTK calls below, even if its registry
    // entry goes meanwhile.
    const std::shared_ptr<NavMenuRecord> record = record_of(outer);
    if (record == nullptr) return;
    // Taken before the first removal and held to the end of the function, so that it covers the
    // removals, the rebuild and the selection alike.
    Suppressed quiet(record->suppress);
    while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(record->list_box)))
        gtk_list_box_remove(record->list_box, child);
    nav_menu_row(record->list_box, sections);
    record->rows = sections.titles.size();
    // Comes last because the row is looked up by index among the newly built ones.
    select_row(*record, selected);
}

void select_nav_menu_row(GtkWidget* outer, std::optional<int64_t> selected) {
    const std::shared_ptr<NavMenuRecord> record = record_of(outer);
    if (record == nullptr) return;
    Suppressed quiet(record->suppress);
    select_row(*record, selected);
}

PendingNavMenu pending_nav_menu(const qev_spec::NavMenuProps& columns, uint64_t node) {
    PendingNavMenu record{columns.titles, {}, node};
    // Keeps one entry per title: 3 titles with 1 image give one name and two default entries,
    // while images beyond the last title are dropped.
    record.image_names.resize(record.titles.size());
    for (std::size_t i = 0; i < record.titles.size() && i < columns.leading_images.size(); ++i)
        record.image_names[i] = columns.leading_images[i];
    return record;
}

void hand_over_nav_menu_sections(GtkWidget* outer, const qev_spec::NavMenuProps& columns) {
    // The new titles reuse the node id of the sections registered earlier, so a menu that never
    // registered any is not handed over.
    const std::optional<PendingNavMenu> earlier = pending_nav_menu_of(outer);
    if (!earlier) return;
    PendingNavMenu record = pending_nav_menu(columns, earlier->node);
    register_pending_nav_menu(outer, record);
    offer_nav_menu_sections(gtk_widget_get_parent(outer), record);
}

void apply_nav_menu_update(GtkWidget* outer, const qev_spec::NavMenuUpdate& update) {
    namespace menu = qev_spec::nav_menu_update;
    // An update that is not `Rows` is read as `Select`; a further alternative in the variant would
    // make `std::get` throw.
    if (const auto* rows = std::get_if<menu::Rows>(&update)) {
        update_nav_menu(outer, rows->columns, rows->selected);
        hand_over_nav_menu_sections(outer, rows->columns);
    } else
        select_nav_menu_row(outer, std::get<menu::Select>(update).index);
}

std::size_t nav_menu_row_count(GtkWidget* outer) {
    const std::shared_ptr<NavMenuRecord> record = record_of(outer);
    return record == nullptr ? 0 : record->rows;
}

}  // namespace qev_gtk
