// Menu models, their actions and transient popover menus.
#include "lib/menus/popup_menu.hpp"

#include <cctype>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>

#include "lib/images/icons.hpp"
#include "lib/images/image_files.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/ascii.hpp"
#include "qev/numbers.hpp"
#include "qev/utf8.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/images.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"

namespace qev_gtk {
namespace {

using qev_core::menu::CheckState;
using qev_core::menu::Item;
using qev_core::menu::MenuEntry;
using qev_core::menu::MenuRole;
using qev_core::menu::Separator;
using qev_core::menu::Submenu;

// The target given to emit_node_event for menu actions: the largest 64-bit value, used in place of
// one particular node's id.
constexpr uint64_t kFirstRoot = std::numeric_limits<uint64_t>::max();

// Null means the role has no wording of its own. The switch has no default, so a role added to the
// enum without a case here also ends at the null return.
const char* standard_label(MenuRole role) {
    switch (role) {
        case MenuRole::Cut:
            return "Cut";
        case MenuRole::Copy:
            return "Copy";
        case MenuRole::Paste:
            return "Paste";
        case MenuRole::SelectAll:
            return "Select All";
        case MenuRole::Undo:
            return "Undo";
        case MenuRole::Redo:
            return "Redo";
        case MenuRole::Delete:
            return "Delete";
        case MenuRole::About:
            return "About";
        case MenuRole::Quit:
            return "Quit";
        case MenuRole::Preferences:
            return "Preferences";
        case MenuRole::Minimize:
            return "Minimize";
        case MenuRole::Close:
            return "Close";
        case MenuRole::FullScreen:
            return "Full Screen";
        case MenuRole::NewWindow:
            return "New Window";
        case MenuRole::None:
            break;
    }
    return nullptr;
}

// GTK's own action for a role item that has no action of the core; roles
// without one leave such an item out.
const char* standard_action(MenuRole role) {
    switch (role) {
        case MenuRole::Cut:
            return "clipboard.cut";
        case MenuRole::Copy:
            return "clipboard.copy";
        case MenuRole::Paste:
            return "clipboard.paste";
        case MenuRole::SelectAll:
            return "selection.select-all";
        case MenuRole::Undo:
            return "text.undo";
        case MenuRole::Redo:
            return "text.redo";
        case MenuRole::Quit:
            return "app.quit";
        case MenuRole::Minimize:
            return "window.minimize";
        case MenuRole::Close:
            return "window.close";
        // Delete, About, Preferences, FullScreen, NewWindow and None end here. Most of them have a
        // standard label, but a label alone does not keep an item in the menu: append_item drops
        // it when this returns null and the core gave no action id.
        default:
            return nullptr;
    }
}

// The item's own label wins and the role's wording only fills an empty one, so an empty label with
// role None stays empty.
std::string item_label(const Item& item) {
    if (item.label.empty()) {
        if (const char* standard = standard_label(item.role)) return standard;
    }
    return item.label;
}

// The digits of a 64-bit id number at most 20, so the buffer cannot overflow and the error code
// needs no check. to_chars writes no terminating zero, hence the string is built from the range:
// id 42 gives "a42".
std::string action_name(uint64_t id) {
    char text[24];
    const auto end = std::to_chars(text, text + sizeof text, id).ptr;
    return "a" + std::string(text, end);
}

// The event carries just the id that add_action attached to the signal; the check state is not
// sent.
void activate_menu_action(GSimpleAction*, GVariant*, gpointer data) noexcept {
    ffi_guard_void([&] {
        emit_node_event(kFirstRoot,
                        qev_core::tree::events::MenuAction{*static_cast<uint64_t*>(data)});
    });
}

// A check item's mark changes only when the core rebuilds the menu.
void keep_check_state(GSimpleAction*, GVariant*, gpointer) noexcept {}

// A checkable item gets a boolean state, which GTK shows as a check mark; states other than On
// start unmarked. A plain item must stay stateless, or it would be drawn as a check item too.
void add_action(GSimpleActionGroup* group, const Item& item, const std::string& name) {
    const auto held = ObjectRef<GSimpleAction>::adopt(
        item.check == CheckState::NotCheckable
            ? g_simple_action_new(name.c_str(), nullptr)
            : g_simple_action_new_stateful(name.c_str(), nullptr,
                                           g_variant_new_boolean(item.check == CheckState::On)));
    GSimpleAction* action = held.get();
    // With no handler connected, GSimpleAction stores any requested state itself. Connecting one
    // that does nothing switches that default off.
    if (item.check != CheckState::NotCheckable)
        g_signal_connect(action, "change-state", G_CALLBACK(keep_check_state), nullptr);
    g_simple_action_set_enabled(action, item.enabled);
    // The handler receives only a pointer and runs after this call has returned, so it gets its
    // own heap copy of the id rather than the address of the item's field.
    connect_owned(action, "activate", G_CALLBACK(activate_menu_action), new uint64_t(item.action));
    // The group takes its own reference. It holds one action per name, so when two items share an
    // id the later one's enabled and check states apply to both.
    g_action_map_add_action(G_ACTION_MAP(group), G_ACTION(action));
}

// A menu item's icon: a code's theme icon, or an image name's vector file,
// else its image file; none when it resolves to nothing.
ObjectRef<GIcon> menu_item_icon(const qev_core::menu::MenuIcon& icon) {
    if (const auto* code = std::get_if<qev_core::menu::IconCode>(&icon)) {
        // Unlike the toolbar's buttons, a code without a theme icon gets no built-in symbol here:
        // the menu model needs a GIcon, not a widget.
        if (const std::optional<std::string> name = theme_icon_name(code->code))
            return ObjectRef<GIcon>::adopt(g_themed_icon_new(name->c_str()));
        return {};
    }
    if (const auto* name = std::get_if<std::string>(&icon)) {
        std::optional<std::string> file = vector_image_file(*name);
        if (!file) file = image_file(*name);
        if (!file) return {};
        const auto location = ObjectRef<GFile>::adopt(g_file_new_for_path(file->c_str()));
        return ObjectRef<GIcon>::adopt(g_file_icon_new(location.get()));
    }
    return {};
}

void append_item(GMenu* section, GSimpleActionGroup* group, const Item& item) {
    const std::string label = item_label(item);
    // Without a core id only the label and GTK's action are used; the enabled flag, check state,
    // accelerator and icon are ignored. Role Copy with an empty label becomes "Copy" bound to
    // "clipboard.copy", while About adds nothing.
    if (item.action == qev_core::menu::kNoAction) {
        if (const char* standard = standard_action(item.role))
            g_menu_append(section, label.c_str(), standard);
        return;
    }
    const std::string name = action_name(item.action);
    add_action(group, item, name);
    // The prefix must be the one the group is inserted under, or GTK cannot resolve the action: id
    // 7 gives "qevmenu.a7".
    const std::string detailed = std::string(kMenuActionPrefix) + "." + name;
    const auto entry =
        ObjectRef<GMenuItem>::adopt(g_menu_item_new(label.c_str(), detailed.c_str()));
    if (item.accelerator) {
        const std::string accel = accelerator_string(*item.accelerator);
        g_menu_item_set_attribute(entry.get(), "accel", "s", accel.c_str());
    }
    if (const ObjectRef<GIcon> icon = menu_item_icon(item.icon)) {
        // Serialising may fail, and the item then simply has no icon. The variant returned is
        // owned here and the menu item takes its own reference, so this one is released.
        GVariant* serialised = g_icon_serialize(icon.get());
        if (serialised != nullptr) {
            g_menu_item_set_attribute_value(entry.get(), "icon", serialised);
            g_variant_unref(serialised);
        }
    }
    g_menu_append_item(section, entry.get());
}

// The model of `entries` built into `top`, one section at a time.
void build_into(GMenu* top, const std::vector<MenuEntry>& entries, GSimpleActionGroup* group) {
    auto section = ObjectRef<GMenu>::adopt(g_menu_new());
    auto close_section = [&] {
        // Leading, doubled and trailing separators therefore leave no trace, nor does a section
        // whose items were all left out: A, separator, separator, B gives two sections.
        if (g_menu_model_get_n_items(G_MENU_MODEL(section.get())) == 0) return;
        g_menu_append_section(top, nullptr, G_MENU_MODEL(section.get()));
        // A fresh menu is needed because the appended one is now live in the model; later items
        // added to it would show up above the separator.
        section = ObjectRef<GMenu>::adopt(g_menu_new());
    };
    for (const MenuEntry& entry : entries) {
        if (const auto* item = std::get_if<Item>(&entry.value)) {
            append_item(section.get(), group, *item);
        } else if (const auto* submenu = std::get_if<Submenu>(&entry.value)) {
            // Recurses through app_menu with the same group, so items at every depth resolve under
            // one prefix. The submenu is added even when it has no children.
            const auto children = ObjectRef<GMenu>::adopt(app_menu(submenu->children, group));
            g_menu_append_submenu(section.get(), submenu->title.c_str(),
                                  G_MENU_MODEL(children.get()));
        } else {
            close_section();
        }
    }
    // The last section usually has no separator after it; without this call its items would be
    // lost.
    close_section();
}

void detach_when_closed(GtkPopover* popover, gpointer) noexcept {
    ffi_guard_void([&] {
        // Unparenting drops the parent's reference while GTK is still emitting "closed", so it
        // waits for idle. The captured reference keeps the popover valid until then, and the
        // parent check covers one that was detached in the meantime.
        post_idle([keep = ObjectRef<GtkWidget>::retain(GTK_WIDGET(popover))] {
            if (gtk_widget_get_parent(keep.get()) != nullptr) gtk_widget_unparent(keep.get());
        });
    });
}

}  // namespace

GMenu* app_menu(const std::vector<MenuEntry>& entries, GSimpleActionGroup* group) {
    GMenu* top = g_menu_new();
    build_into(top, entries, group);
    return top;
}

std::string accelerator_string(const qev_core::menu::Accelerator& accelerator) {
    std::string text;
    if (accelerator.primary) text += "<Primary>";
    if (accelerator.shift) text += "<Shift>";
    if (accelerator.alt) text += "<Alt>";
    if (accelerator.control) text += "<Control>";
    const std::string& key = accelerator.key;
    // GDK key names are case-sensitive, so the key names that differ from GDK's are translated
    // before the general rules.
    if (key == "Enter" || key == "Return") return text + "Return";
    if (key == "Space") return text + "space";
    if (key == "Delete" || key == "Backspace") return text + "Delete";
    size_t length = 0;
    const std::optional<char32_t> first = qev::utf8::decode_at(key, 0, &length);
    // A key that is not exactly one code point, such as "F5", is taken to be a GDK name already
    // and passes through unchanged.
    if (!first || length != key.size()) return text + key;
    const char32_t c = *first;
    // The range test comes first because isalnum accepts only values that fit an unsigned char.
    // Letters are lower-cased and Shift comes from its flag alone: primary, shift and "S" give
    // "<Primary><Shift>s".
    if (c < 0x80 && std::isalnum(static_cast<unsigned char>(c)))
        return text + qev::ascii::lower(static_cast<char>(c));
    // Punctuation has to be spelled by name in GTK's syntax, so "," becomes "comma".
    if (const char* name = gdk_keyval_name(gdk_unicode_to_keyval(static_cast<guint32>(c))))
        return text + name;
    // GDK has no name: the key itself, lower-cased where ASCII.
    return text + qev::ascii::lower(key);
}

GtkWidget* attach_menu_popover(GtkWidget* widget, const std::vector<MenuEntry>& entries) {
    const auto group = ObjectRef<GSimpleActionGroup>::adopt(g_simple_action_group_new());
    const auto model = ObjectRef<GMenu>::adopt(app_menu(entries, group.get()));
    // The group sits on the widget, where the popover finds it by walking up from child to parent.
    // It stays there after the popover is gone, until another menu replaces it.
    gtk_widget_insert_action_group(widget, kMenuActionPrefix, G_ACTION_GROUP(group.get()));
    GtkWidget* popover = gtk_popover_menu_new_from_model(G_MENU_MODEL(model.get()));
    // The parent takes over the new popover's floating reference. Nothing here undoes the
    // parenting, so whoever calls this must see to it that the popover is unparented before the
    // widget is finalised.
    gtk_widget_set_parent(popover, widget);
    gtk_popover_set_has_arrow(GTK_POPOVER(popover), FALSE);
    return popover;
}

void popup_at(GtkPopover* popover, double x, double y) {
    const GdkRectangle point{qev::saturating_cast<int32_t>(x), qev::saturating_cast<int32_t>(y), 1,
                             1};
    // The position is set before the popover opens, so that it first appears at the right point.
    gtk_popover_set_pointing_to(popover, &point);
    gtk_popover_popup(popover);
}

void popup_menu(GtkWidget* widget, const std::vector<MenuEntry>& entries, double x, double y) {
    if (widget == nullptr) return;
    GtkWidget* popover = attach_menu_popover(widget, entries);
    // Only this transient menu removes itself on closing; attach_menu_popover connects no such
    // handler, which lets a caller keep its popover and open it repeatedly. Connecting before the
    // popup ensures that an early close is not missed.
    g_signal_connect(popover, "closed", G_CALLBACK(detach_when_closed), nullptr);
    popup_at(GTK_POPOVER(popover), x, y);
}

}  // namespace qev_gtk
