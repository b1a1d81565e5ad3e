// The menu bar, accelerators, context menus and navigation-menu rows.
#include "lib/menus/menus.hpp"

#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/base/run_services.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/compat/menus.hpp"
#include "lib/compat/toolbar_view.hpp"
#include "lib/images/image_files.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

using qev_core::menu::Item;
using qev_core::menu::MenuEntry;
using qev_core::menu::MenuRole;
using qev_core::menu::Submenu;

constexpr uint64_t kFirstRoot = std::numeric_limits<uint64_t>::max();
// Marks set as object data so that a widget gets its destroy handler and its press controllers
// just once, however often its menu is replaced. Only their presence counts, and they stay for the
// widget's life.
constexpr const char* kWatchedKey = "qev-menus-watched";
constexpr const char* kContextPressKey = "qev-context-press";

using PopoverRef = ObjectRef<GtkWidget>;

// The menu tables of the backend state.
auto& context_popovers() {
    return backend_state().context_popovers;
}
auto& nav_menu_popovers() {
    return backend_state().nav_menu_popovers;
}
// Each navigation-menu list box's section titles, one optional title per row,
// kept beside the list box.
using SectionTitles = std::vector<std::optional<std::string>>;
// Each thread that asks gets its own table, created on first use.
ObjectStates<SectionTitles>& nav_menu_sections() {
    static thread_local auto sections = ObjectStates<SectionTitles>::create();
    return sections;
}
auto& menu_bar_cell() {
    return backend_state().menu_bar;
}

// Unparenting drops the parent's reference; the one held by the caller keeps the popover valid
// until this returns. A popover already without a parent is left alone.
void detach(const PopoverRef& popover) {
    if (popover && gtk_widget_get_parent(popover.get()) != nullptr)
        gtk_widget_unparent(popover.get());
}

// Takes the entries keyed by `widget` (or, with `descendants`, by one of its
// descendants) out of the tables, then detaches their popovers.
void drop_entries(GtkWidget* widget, bool descendants) {
    // The ancestor test follows the current parent links, so a subtree has to be forgotten while
    // it is still connected.
    auto matches = [&](GtkWidget* key) {
        return key == widget || (descendants && gtk_widget_is_ancestor(key, widget));
    };
    // The popovers are collected first and detached only after both table borrows have ended.
    // Unparenting can run signal handlers, and one that reaches these tables must not find them
    // borrowed.
    std::vector<PopoverRef> dropped;
    {
        auto table = context_popovers().borrow_mut();
        for (auto it = table->begin(); it != table->end();) {
            if (!matches(it->first)) {
                ++it;
                continue;
            }
            dropped.push_back(std::move(it->second));
            it = table->erase(it);
        }
    }
    {
        auto table = nav_menu_popovers().borrow_mut();
        for (auto it = table->begin(); it != table->end();) {
            if (!matches(it->first)) {
                ++it;
                continue;
            }
            // An entry here is keyed by the list box but holds the popovers of its rows, which are
            // parented to the row children, not to the key.
            for (PopoverRef& p : it->second) dropped.push_back(std::move(p));
            it = table->erase(it);
        }
    }
    for (const PopoverRef& p : dropped) detach(p);
}

// A popover parented to a widget must leave before the widget finalises;
// the widget's own dispose does not unparent foreign children.
void on_watched_destroy(GtkWidget* widget, gpointer) noexcept {
    // Two passes, because a row child is not itself a key in the tables: `drop_entries` serves
    // widgets with a context menu and list boxes, and the walk over the children takes the popover
    // off a row child. The next sibling is read before unparenting, which would break the link.
    ffi_guard_void([&] {
        drop_entries(widget, false);
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;) {
            GtkWidget* next = gtk_widget_get_next_sibling(c);
            if (GTK_IS_POPOVER_MENU(c)) gtk_widget_unparent(c);
            c = next;
        }
    });
}

// Can be called again for the same widget; only the first call connects.
void watch(GtkWidget* widget) {
    if (g_object_get_data(G_OBJECT(widget), kWatchedKey) != nullptr) return;
    g_object_set_data(G_OBJECT(widget), kWatchedKey, GINT_TO_POINTER(1));
    g_signal_connect(widget, "destroy", G_CALLBACK(on_watched_destroy), nullptr);
}

GtkWidget* pressed_widget(gpointer gesture) {
    return gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
}

// The popover is looked up at each press, so replacing a menu needs no new controllers. A widget
// whose menu was removed keeps its controllers, and a press then does nothing.
void open_context(GtkWidget* widget, double x, double y) {
    if (GtkPopover* popover = context_popover(widget)) popup_at(popover, x, y);
}

void on_context_click(GtkGestureClick* gesture, int, double x, double y, gpointer) noexcept {
    ffi_guard_void([&] { open_context(pressed_widget(gesture), x, y); });
}

void on_context_long_press(GtkGestureLongPress* gesture, double x, double y, gpointer) noexcept {
    ffi_guard_void([&] { open_context(pressed_widget(gesture), x, y); });
}

// A row child carries exactly one popover, its row menu.
void open_row_menu(GtkWidget* child, double x, double y) {
    // Row menus are found among the children of the pressed widget, not through the table, which
    // is keyed by the list box.
    for (GtkWidget* c = gtk_widget_get_first_child(child); c; c = gtk_widget_get_next_sibling(c))
        if (GTK_IS_POPOVER_MENU(c)) return popup_at(GTK_POPOVER(c), x, y);
}

void on_row_click(GtkGestureClick* gesture, int, double x, double y, gpointer) noexcept {
    ffi_guard_void([&] { open_row_menu(pressed_widget(gesture), x, y); });
}

void on_row_long_press(GtkGestureLongPress* gesture, double x, double y, gpointer) noexcept {
    ffi_guard_void([&] { open_row_menu(pressed_widget(gesture), x, y); });
}

// The two handler types differ because the signals do: a click's "pressed" also passes the press
// count, a long press only the position. `G_CALLBACK` removes the type check, so the handlers must
// match these signatures exactly.
template <class Click, class LongPress>
void add_press_controllers(GtkWidget* widget, Click click_handler, LongPress long_press_handler) {
    const MenuPresses presses = add_menu_presses(widget);
    g_signal_connect(presses.click, "pressed", G_CALLBACK(click_handler), nullptr);
    g_signal_connect(presses.long_press, "pressed", G_CALLBACK(long_press_handler), nullptr);
}

// `data` points to the id that `add_preferences_action` allocated for this connection; it is read
// here, not freed.
void activate_preferences(GSimpleAction*, GVariant*, gpointer data) noexcept {
    ffi_guard_void([&] {
        emit_node_event(kFirstRoot,
                        qev_core::tree::events::MenuAction{*static_cast<uint64_t*>(data)});
    });
}

// Registers the accelerators of the entries and collects their actions.
void register_accels(GtkApplication* application, const std::vector<MenuEntry>& entries,
                     std::set<std::string>& registered) {
    // Submenus are walked recursively into the same set. An item with action 7 is registered as
    // the menu prefix followed by ".a7". Setting accelerators replaces those an action had, so
    // when two items share an action, the later one's key is in force.
    for (const MenuEntry& entry : entries) {
        if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
            register_accels(application, submenu->children, registered);
        } else if (const auto* item = std::get_if<Item>(&entry.value)) {
            if (!item->accelerator || item->action == qev_core::menu::kNoAction) continue;
            std::string action =
                std::string(kMenuActionPrefix) + ".a" + std::to_string(item->action);
            set_accels(application, action, {accelerator_string(*item->accelerator)});
            registered.insert(std::move(action));
        }
    }
}

// Clears the accelerators of menu actions the new menu bar no longer has, so
// that their keys neither reach a stale id nor shadow other bindings.
void clear_stale_accels(GtkApplication* application, const std::set<std::string>& kept) {
    // Only names with the menu's own prefix are touched, so accelerators set for other actions
    // survive. If the old bar had keys for actions 3 and 7 and the new one only for 7, the action
    // ending in ".a3" is given an empty list, which removes its keys.
    const std::string prefix = std::string(kMenuActionPrefix) + ".a";
    char** actions = gtk_application_list_action_descriptions(application);
    for (char** a = actions; a != nullptr && *a != nullptr; ++a) {
        const std::string action(*a);
        if (action.starts_with(prefix) && !kept.contains(action))
            set_accels(application, action, {});
    }
    g_strfreev(actions);
}

// Searches depth first in menu order and passes over a preferences item that has no action. The
// result points into `entries` and is valid only as long as they are.
const Item* first_preferences(const std::vector<MenuEntry>& entries) {
    for (const MenuEntry& entry : entries) {
        if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
            if (const Item* found = first_preferences(submenu->children)) return found;
        } else if (const auto* item = std::get_if<Item>(&entry.value)) {
            if (item->role == MenuRole::Preferences && item->action != qev_core::menu::kNoAction)
                return item;
        }
    }
    return nullptr;
}

void add_preferences_action(GtkApplication* application, uint64_t id) {
    // Adding an action under a name already in the map replaces the earlier one, so after a
    // reinstall the action emits the new id. The map takes its own reference, and the id is owned
    // by the signal connection.
    const auto action =
        ObjectRef<GSimpleAction>::adopt(g_simple_action_new("preferences", nullptr));
    connect_owned(action.get(), "activate", G_CALLBACK(activate_preferences), new uint64_t(id));
    g_action_map_add_action(G_ACTION_MAP(application), G_ACTION(action.get()));
}

// A column may be shorter than the list of titles; a missing entry and an empty one both give
// null.
template <class T>
const T* at(const std::vector<std::optional<T>>& column, std::size_t index) {
    return index < column.size() && column[index] ? &*column[index] : nullptr;
}

// A row image: the named asset as a symbol image (its vector file first),
// in the tint when one is given; none when the name resolves to nothing.
ObjectRef<GtkWidget> row_image(const std::string& name, const qev::Rgba* tint) {
    return ObjectRef<GtkWidget>::adopt(
        image_from_file(name, tint != nullptr ? std::optional<qev::Rgba>(*tint) : std::nullopt));
}

// `i` must be a valid index into the titles; the other columns may be shorter. Parts are built
// first and boxed at the end, in the order leading image, title, badge, trailing image.
GtkWidget* row_child(const qev_spec::NavMenuProps& columns, std::size_t i) {
    GtkWidget* title = gtk_label_new(columns.titles[i].c_str());
    // The label fills its width and aligns the text inside it. Together with the horizontal
    // expansion this lets a long title end in an ellipsis and pushes the badge and trailing image
    // to the far end.
    gtk_widget_set_halign(title, GTK_ALIGN_FILL);
    gtk_label_set_xalign(GTK_LABEL(title), 0.0f);
    gtk_label_set_ellipsize(GTK_LABEL(title), PANGO_ELLIPSIZE_END);
    gtk_widget_set_hexpand(title, TRUE);
    if (const std::string* text = at(columns.secondary, i)) {
        // The title over a dim second line, as one part of the row.
        GtkWidget* secondary = gtk_label_new(text->c_str());
        gtk_widget_add_css_class(secondary, "dim-label");
        gtk_widget_add_css_class(secondary, "caption");
        gtk_label_set_xalign(GTK_LABEL(secondary), 0.0f);
        gtk_label_set_ellipsize(GTK_LABEL(secondary), PANGO_ELLIPSIZE_END);
        GtkWidget* lines = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        gtk_widget_set_hexpand(lines, TRUE);
        gtk_box_append(GTK_BOX(lines), title);
        gtk_box_append(GTK_BOX(lines), secondary);
        // From here on `title` is the two-line box, so the rest handles both kinds of row alike.
        title = lines;
    }
    ObjectRef<GtkWidget> leading_image;
    if (const std::string* name = at(columns.leading_images, i)) {
        leading_image = row_image(*name, at(columns.leading_tints, i));
        if (leading_image) gtk_widget_set_margin_start(leading_image.get(), 2);
    }
    // Borrowed from `leading_image`, which has to live until the box has taken the widget below.
    // It is null when there is no image name or the name did not resolve.
    GtkWidget* leading = leading_image.get();
    GtkWidget* badge = nullptr;
    if (const std::string* text = at(columns.badges, i)) {
        badge = gtk_label_new(text->c_str());
        gtk_widget_add_css_class(badge, "dim-label");
        gtk_widget_add_css_class(badge, "numeric");
        gtk_widget_set_halign(badge, GTK_ALIGN_END);
    }
    ObjectRef<GtkWidget> trailing_image;
    if (const std::string* name = at(columns.trailing_images, i)) {
        trailing_image = row_image(*name, at(columns.trailing_tints, i));
        if (trailing_image) gtk_widget_set_halign(trailing_image.get(), GTK_ALIGN_END);
    }
    GtkWidget* trailing = trailing_image.get();
    // A row with a title only is returned without a box around it.
    if (leading == nullptr && badge == nullptr && trailing == nullptr) return title;
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
    for (GtkWidget* part : {leading, title, badge, trailing})
        if (part != nullptr) gtk_box_append(GTK_BOX(box), part);
    return box;
}

// A menu of the bar shown with its title only, and the model whose items it
// gets later.
struct DeferredMenu {
    ObjectRef<GMenu> shown;
    ObjectRef<GMenuModel> full;
};

// `model` with its sections and the titles and attributes of its menus, each
// menu empty; the menus to fill go to `deferred`.
ObjectRef<GMenu> titles_of(GMenuModel* model, std::vector<DeferredMenu>& deferred) {
    // Sections are followed recursively, because their items stand directly in the bar. A menu is
    // not entered: its link is replaced by an empty one, and the full model goes to `deferred`,
    // nested submenus included.
    auto out = ObjectRef<GMenu>::adopt(g_menu_new());
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        const auto item = ObjectRef<GMenuItem>::adopt(g_menu_item_new_from_model(model, i));
        const auto section =
            ObjectRef<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SECTION));
        // Both link lookups return a new reference or null, hence the adoption; an item with
        // neither link is copied as it is.
        const auto submenu =
            ObjectRef<GMenuModel>::adopt(g_menu_model_get_item_link(model, i, G_MENU_LINK_SUBMENU));
        if (section) {
            const ObjectRef<GMenu> shown = titles_of(section.get(), deferred);
            g_menu_item_set_section(item.get(), G_MENU_MODEL(shown.get()));
        } else if (submenu) {
            auto shown = ObjectRef<GMenu>::adopt(g_menu_new());
            g_menu_item_set_submenu(item.get(), G_MENU_MODEL(shown.get()));
            deferred.push_back({std::move(shown), submenu});
        }
        // Appending copies the item's attributes and links into the menu, so the replaced link has
        // to be set before this.
        g_menu_append_item(out.get(), item.get());
    }
    return out;
}

// Appends to the very menu objects the bar already shows, and each append notifies the bar.
// Nothing is cleared first, so a list is meant to be filled once. Nested submenus come along as
// links to the full model.
void fill_deferred(const std::vector<DeferredMenu>& deferred) {
    for (const DeferredMenu& menu : deferred) {
        const int count = g_menu_model_get_n_items(menu.full.get());
        for (int i = 0; i < count; ++i) {
            const auto item =
                ObjectRef<GMenuItem>::adopt(g_menu_item_new_from_model(menu.full.get(), i));
            g_menu_append_item(menu.shown.get(), item.get());
        }
    }
}

// Null when the value holds another type; the callers treat that as an empty menu.
const std::vector<MenuEntry>* entries_of(const qev::AnyValue& value) {
    return value.get_if<std::vector<MenuEntry>>();
}

}  // namespace

// Does nothing until the main root sits in a window that belongs to an application. The actions
// and accelerators come first and do not depend on the toolbar view, so they are installed even
// when there is no place for a bar.
void install_menu_bar(BackendRecord& record, const std::vector<MenuEntry>& entries) {
    GtkWidget* main_root = record.main_root.get();
    if (main_root == nullptr) return;
    GtkRoot* root = gtk_widget_get_root(main_root);
    if (root == nullptr || !GTK_IS_WINDOW(root)) return;
    GtkApplication* application = gtk_window_get_application(GTK_WINDOW(root));
    if (application == nullptr) return;

    // `app_menu` receives the group along with the entries. Inserting it under the same prefix
    // replaces the group from an earlier install. The other windows get the same group, so menu
    // actions can be activated from them too.
    auto group = ObjectRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    auto model = ObjectRef<GMenu>::adopt(app_menu(entries, group.get()));
    gtk_widget_insert_action_group(GTK_WIDGET(root), kMenuActionPrefix,
                                   G_ACTION_GROUP(group.get()));
    for (const WindowEntry& window : record.windows)
        if (window.window)
            gtk_widget_insert_action_group(GTK_WIDGET(window.window.get()), kMenuActionPrefix,
                                           G_ACTION_GROUP(group.get()));
    record.menu_actions = group;

    std::set<std::string> registered;
    // Registering comes first because it collects the names that the clearing must spare.
    register_accels(application, entries, registered);
    clear_stale_accels(application, registered);
    if (const Item* preferences = first_preferences(entries))
        add_preferences_action(application, preferences->action);

    GtkWidget* view = compat::find_toolbar_view(main_root);
    if (view == nullptr) return;
    // The cell is emptied and its borrow ends within this statement, before the old bar is
    // removed. `previous` keeps that bar alive while it leaves its parent.
    PopoverRef previous = std::exchange(*menu_bar_cell().borrow_mut(), PopoverRef());
    if (previous)
        compat::toolbar_view_remove_top_bar(gtk_widget_get_parent(previous.get()), previous.get());
    // GTK builds the items of every menu with the bar. Before the window's
    // first frame, which shows no open menu, the bar gets the menus' titles;
    // their items follow once that frame is painted.
    ObjectRef<GMenu> shown = model;
    if (!gtk_widget_get_mapped(GTK_WIDGET(root))) {
        // Shared, because the frame callback and the idle task each hold a copy. It keeps the
        // empty menus and the full model alive until the items have been moved over.
        auto deferred = std::make_shared<std::vector<DeferredMenu>>();
        shown = titles_of(G_MENU_MODEL(model.get()), *deferred);
        watch_first_frames(GTK_WINDOW(root), false,
                           FirstFrameReached([deferred](const char*, bool) {
                               post_idle([deferred] { fill_deferred(*deferred); });
                           }));
    }
    GtkWidget* bar = gtk_popover_menu_bar_new_from_model(G_MENU_MODEL(shown.get()));
    compat::toolbar_view_add_top_bar(view, bar);
    *menu_bar_cell().borrow_mut() = PopoverRef::retain(bar);
}

// A value that is not a list of entries installs an empty menu, which also clears the accelerators
// of the previous one.
void install_menu_bar(BackendRecord& record, const qev::AnyValue& entries) {
    const auto* list = entries_of(entries);
    install_menu_bar(record, list != nullptr ? *list : std::vector<MenuEntry>{});
}

// The pointer is borrowed from the cell and is null while no bar is installed; the next install
// replaces the bar.
GtkWidget* installed_menu_bar() {
    return menu_bar_cell().borrow()->get();
}

void set_accels(GtkApplication* application, const std::string& detailed_action,
                const std::vector<std::string>& accelerators) {
    if (application == nullptr) return;
    // GTK expects an array ending in null. The pointers refer to the strings in `accelerators`, so
    // they are valid only for this call. With no accelerators the array holds just the null, which
    // removes the action's keys.
    std::vector<const char*> list;
    list.reserve(accelerators.size() + 1);
    for (const std::string& a : accelerators) list.push_back(a.c_str());
    list.push_back(nullptr);
    gtk_application_set_accels_for_action(application, detailed_action.c_str(), list.data());
}

// Replaces the widget's menu: the old popover goes first, then a new one is attached and recorded.
// An empty list stops halfway and so removes the menu.
void context_menu(GtkWidget* widget, const std::vector<MenuEntry>& entries) {
    if (widget == nullptr) return;
    PopoverRef previous;
    {
        auto table = context_popovers().borrow_mut();
        // The entry leaves the table inside this scope and is detached after it, so the table is
        // not borrowed while the popover is unparented.
        if (auto node = table->extract(widget)) previous = std::move(node.mapped());
    }
    detach(previous);
    previous.reset();
    if (entries.empty()) return;
    GtkWidget* popover = attach_menu_popover(widget, entries);
    // A widget that cannot be a target receives no presses, so its menu could not be opened.
    gtk_widget_set_can_target(widget, TRUE);
    if (g_object_get_data(G_OBJECT(widget), kContextPressKey) == nullptr) {
        g_object_set_data(G_OBJECT(widget), kContextPressKey, GINT_TO_POINTER(1));
        add_press_controllers(widget, &on_context_click, &on_context_long_press);
    }
    watch(widget);
    context_popovers().borrow_mut()->insert_or_assign(widget, PopoverRef::retain(popover));
}

void context_menu(GtkWidget* widget, const qev::AnyValue& entries) {
    const auto* list = entries_of(entries);
    context_menu(widget, list != nullptr ? *list : std::vector<MenuEntry>{});
}

// Null when the widget has no menu. The table keeps the reference, so the pointer should not be
// held past the next change of that menu.
GtkPopover* context_popover(GtkWidget* widget) {
    auto table = context_popovers().borrow();
    auto it = table->find(widget);
    return it == table->end() ? nullptr : GTK_POPOVER(it->second.get());
}

// Appends one row per title and does not remove rows already there; only their menus are cleared.
// The section titles are later looked up by row index counted from 0, so the list box is expected
// to be empty.
void nav_menu_row(GtkListBox* list_box, const qev_spec::NavMenuProps& columns) {
    if (list_box == nullptr) return;
    clear_row_menus(list_box);
    GtkWidget* key = GTK_WIDGET(list_box);
    const auto* menus = columns.menus.get_if<std::vector<std::vector<MenuEntry>>>();
    std::vector<PopoverRef> popovers;
    for (std::size_t i = 0; i < columns.titles.size(); ++i) {
        GtkWidget* child = row_child(columns, i);
        gtk_list_box_append(list_box, child);
        // A value of another type, a shorter column and an empty menu all mean a row without a
        // menu, which then gets no press controllers.
        if (menus == nullptr || i >= menus->size() || (*menus)[i].empty()) continue;
        GtkWidget* popover = attach_menu_popover(child, (*menus)[i]);
        gtk_widget_set_can_target(child, TRUE);
        add_press_controllers(child, &on_row_click, &on_row_long_press);
        // The row child needs its own watch, because it is the popover's parent and can be
        // destroyed before the list box.
        watch(child);
        popovers.push_back(PopoverRef::retain(popover));
    }
    if (!popovers.empty())
        nav_menu_popovers().borrow_mut()->insert_or_assign(key, std::move(popovers));
    // The titles must be stored before the headers are invalidated: that makes the list box ask
    // for them again, and `nav_menu_header` reads this table.
    nav_menu_sections().insert(key, columns.section_titles);
    watch(key);
    gtk_list_box_invalidate_headers(list_box);
}

// Detaches after the borrow has ended, as `context_menu` does. A list box without an entry is left
// as it is.
void clear_row_menus(GtkListBox* list_box) {
    std::vector<PopoverRef> dropped;
    {
        auto table = nav_menu_popovers().borrow_mut();
        if (auto node = table->extract(GTK_WIDGET(list_box))) dropped = std::move(node.mapped());
    }
    for (const PopoverRef& p : dropped) detach(p);
}

// Only rows with a menu are counted, so positions here are not row indices: with menus on rows 0
// and 2, the result has two popovers, at 0 and 1. The pointers are borrowed from the table.
std::vector<GtkPopover*> nav_row_popovers(GtkListBox* list_box) {
    std::vector<GtkPopover*> out;
    auto table = nav_menu_popovers().borrow();
    auto it = table->find(GTK_WIDGET(list_box));
    if (it == table->end()) return out;
    for (const PopoverRef& p : it->second) out.push_back(GTK_POPOVER(p.get()));
    return out;
}

// The title is copied out, so it stays valid when the list's titles are replaced. An unknown list
// box, an index past the column and a row without a title all give an empty result.
std::optional<std::string> nav_menu_section_title(GtkListBox* list_box, std::size_t index) {
    std::optional<std::string> title;
    nav_menu_sections().with_value(list_box, [&](const SectionTitles& titles) {
        if (const std::string* found = at(titles, index)) title = *found;
    });
    return title;
}

// Has the signature of a list box header function. The previous row is ignored, because the
// heading depends only on the row's own index, which is -1 while the row is in no list.
void nav_menu_header(GtkListBoxRow* row, GtkListBoxRow*, gpointer) noexcept {
    ffi_guard_void([&] {
        GtkWidget* list_box = gtk_widget_get_parent(GTK_WIDGET(row));
        const int index = gtk_list_box_row_get_index(row);
        std::optional<std::string> heading;
        if (list_box != nullptr && GTK_IS_LIST_BOX(list_box) && index >= 0)
            heading =
                nav_menu_section_title(GTK_LIST_BOX(list_box), static_cast<std::size_t>(index));
        if (!heading) {
            // Rows can change their index, so a header left from an earlier pass has to be removed
            // explicitly.
            gtk_list_box_row_set_header(row, nullptr);
            return;
        }
        GtkWidget* current = gtk_list_box_row_get_header(row);
        // An existing label is reused, and its text is set only when it differs, which spares a
        // new layout each time the headers are refreshed.
        if (current != nullptr && GTK_IS_LABEL(current)) {
            if (*heading != gtk_label_get_text(GTK_LABEL(current)))
                gtk_label_set_text(GTK_LABEL(current), heading->c_str());
            return;
        }
        GtkWidget* label = gtk_label_new(heading->c_str());
        gtk_widget_add_css_class(label, "heading");
        gtk_widget_add_css_class(label, "dim-label");
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        // The first row's heading sits close to the top edge; later ones get a wider gap from the
        // section above. The margins are set only when the label is created.
        gtk_widget_set_margin_top(label, index == 0 ? 2 : 10);
        gtk_widget_set_margin_bottom(label, 2);
        gtk_widget_set_margin_start(label, 4);
        gtk_list_box_row_set_header(row, label);
    });
}

// Covers the whole subtree, unlike the destroy handler, which drops only the entries of its own
// widget.
void forget_menus_widget(GtkWidget* widget) {
    if (widget != nullptr) drop_entries(widget, true);
}

}  // namespace qev_gtk
