// Toolbar items: conversion into toolbar entries, their bindings, and the
// registration of a page's or window's items.
#include "qev_pieces/toolbar_items.hpp"

#include <algorithm>
#include <memory>
#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_l10n/state.hpp"
#include "qev_pieces/decorators.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/watch.hpp"
#include "toolbar/registrar.hpp"

namespace qev_pieces {
namespace {

namespace core_toolbar = qev_core::toolbar;
using core_toolbar::NativeToolbarItem;
using core_toolbar::ToolbarTarget;
using core_toolbar::ToolbarUpdate;

// With 3 segments, index 1 stays 1 and index 7 becomes 2. The test for zero must come first: count
// - 1 would wrap round to the largest unsigned value and let any index through.
uint64_t clamp_index(uint64_t index, std::size_t count) {
    return count == 0 ? 0 : std::min<uint64_t>(index, count - 1);
}

// The bindings below use this to change one property of one item, found by its id, without handing
// over the whole item list again.
template <class Change>
void send(ToolbarTarget target, std::string id, Change change) {
    core_toolbar::update_item(target, ToolbarUpdate{std::move(id), std::move(change)});
}

// A toolbar action that writes the value it reports into the signal and then
// runs the item's action; values of another type are ignored.
template <class T>
uint64_t register_writing_action(qev_reactive::Signal<T> signal, ItemAction run) {
    // Signal and action are captured by copy because the callback outlives this call. The signal
    // is written before the action runs, so an action that reads the signal sees the new value.
    return core_toolbar::register_action([signal, run](const core_toolbar::ToolbarActionArg& arg) {
        const T* value = std::get_if<T>(&arg);
        if (value == nullptr) return;
        signal.set(*value);
        if (run) run();
    });
}

// Returns the kind and reports the registered action through the reference. Text, separators, and
// buttons or menus without an action leave that reference untouched. The toggle and segmented
// branches also start watches, which belong to the owner current at the call, so the caller must
// choose that owner first.
core_toolbar::ToolbarKind convert_kind(const ToolbarItem& item, ToolbarTarget target,
                                       uint64_t& action) {
    return std::visit(
        [&](const auto& kind) -> core_toolbar::ToolbarKind {
            using Kind = std::decay_t<decltype(kind)>;
            namespace kinds = core_toolbar::kinds;
            if constexpr (std::is_same_v<Kind, toolbar_kinds::Button>) {
                if (item.action) action = qev_core::menu::register_action(item.action);
                return kinds::Button{};
            } else if constexpr (std::is_same_v<Kind, toolbar_kinds::Toggle>) {
                const qev_reactive::Signal<bool> signal = kind.active;
                // One untracked reading serves both as the state in the returned kind and as the
                // watch's starting value, so the binding begins from what the toolbar was given.
                const bool active = signal.get_untracked();
                action = register_writing_action(signal, item.action);
                // The binding runs both ways: the action registered above writes the signal when
                // the user toggles, and this watch carries changes of the signal back to the
                // toolbar item. The id is copied because the item may be gone by then.
                qev_reactive::watch_changes([signal] { return signal.get(); }, active,
                                            [target, id = item.id](const bool& now) {
                                                send(target, id,
                                                     core_toolbar::updates::ToggleActive{now});
                                            },
                                            qev_reactive::binding_priority);
                return kinds::Toggle{active};
            } else if constexpr (std::is_same_v<Kind, toolbar_kinds::Segmented>) {
                kinds::Segmented out;
                // Segment labels are read once, at conversion. The watch below follows the
                // selection alone, so new label text needs a new conversion.
                for (const SegmentItem& segment : kind.segments)
                    out.segments.push_back(
                        core_toolbar::Segment{segment.label.get(), segment.icon});
                const std::size_t count = out.segments.size();
                const qev_reactive::Signal<uint64_t> signal = kind.selected;
                // With 3 segments and a signal of 5 the toolbar gets 2, while the signal itself
                // keeps 5. The watch clamps before it compares, so a move from 5 to 7 is still 2
                // to it and sends nothing.
                out.selected = clamp_index(signal.get_untracked(), count);
                action = register_writing_action(signal, item.action);
                // The index the toolkit is given stays inside the segments.
                qev_reactive::watch_changes(
                    [signal, count] { return clamp_index(signal.get(), count); }, out.selected,
                    [target, id = item.id](const uint64_t& now) {
                        send(target, id, core_toolbar::updates::SegmentSelection{now});
                    },
                    qev_reactive::binding_priority);
                return out;
            } else if constexpr (std::is_same_v<Kind, toolbar_kinds::Menu>) {
                kinds::Menu out;
                // Entries take the same path as the menu bar, so roles, default shortcuts and
                // labels are filled in here too. The item's own action is separate from those of
                // its entries and may be absent.
                for (const MenuItem& entry : kind.items)
                    out.entries.push_back(menu_item_to_entry(entry));
                if (item.action) action = qev_core::menu::register_action(item.action);
                return out;
            } else if constexpr (std::is_same_v<Kind, toolbar_kinds::Text>) {
                return kinds::Text{};
            } else {
                return kinds::Separator{};
            }
        },
        item.kind);
}

// Builds the toolbar's starting state for one item and, where a signal or condition drives it,
// starts the watches that keep it current. Those watches live as long as the owner current here.
NativeToolbarItem convert(const ToolbarItem& item, uint8_t scope_placement, ToolbarTarget target) {
    NativeToolbarItem out;
    out.id = item.id;
    // An item without a label gets an empty string, as segmented items and separators do. Label
    // and tooltip are read once and have no watch.
    out.label = item.label ? item.label->get() : std::string();
    if (item.tooltip) out.tooltip = item.tooltip->get();
    out.icon = item.icon;
    // This call fills two fields: the kind by its return value and the action through the
    // reference.
    out.kind = convert_kind(item, target, out.action);
    // A condition takes precedence, and item.enabled is then ignored. The condition is copied
    // because the watch outlives the item. Its first reading is untracked, so a surrounding effect
    // does not depend on it, while the watch makes its own tracked reading.
    if (item.enabled_when) {
        const qev::SharedFn<bool()> condition = *item.enabled_when;
        out.enabled = qev_reactive::untracked([&] { return condition(); });
        qev_reactive::watch_changes([condition] { return condition(); }, out.enabled,
                                    [target, id = item.id](const bool& now) {
                                        send(target, id, core_toolbar::updates::Sensitivity{now});
                                    },
                                    qev_reactive::binding_priority);
    } else {
        out.enabled = item.enabled;
    }
    out.flag_a = item.flag_a;
    out.flag_b = item.flag_b;
    out.placement = item.placement;
    // This value is the same for the whole batch and comes from the scope, whereas placement above
    // is the item's own choice.
    out.scope_placement = scope_placement;
    return out;
}

// The owner of the items converted last by a closure registration.
struct ConversionOwner {
    // Empty until the first conversion and again after cleanup, so that each owner is disposed
    // once.
    std::optional<qev_reactive::OwnerKey> owner;
};

// Keeps an existing entry filled from a closure. Each run converts the whole list under a new
// owner, disposes the owner of the run before, and then replaces the entry's items. The entry must
// therefore exist before this is called.
void register_closure(ToolbarTarget target, ToolbarItemsFn items, uint8_t placement,
                      uint64_t entry) {
    // Shared by the effect and the cleanup below, because either may be the one that has to
    // dispose the last owner.
    auto kept = std::make_shared<qev::BorrowCell<ConversionOwner>>("a toolbar's conversion owner");
    const qev_reactive::OwnerKey effect_owner = qev_reactive::create_child_owner();
    qev_reactive::with_owner(effect_owner, [&] {
        qev_reactive::create_effect(
            [target, items, placement, entry, kept] {
                (void)qev_l10n::locale().get();  // every locale change converts again
                // The closure is called with tracking on, so a signal it reads makes the effect
                // run again and rebuild the list.
                const std::vector<ToolbarItem> list = items();
                // The new owner hangs from the root and not from this effect, so a rerun does not
                // end the old bindings by itself. They stay until the explicit disposal below,
                // which comes after the new conversion is done.
                const qev_reactive::OwnerKey fresh =
                    qev_reactive::create_child_owner_of(qev_reactive::root_owner());
                // The watches made during conversion belong to the fresh owner. Reads are
                // untracked, so a label or condition used by an item does not cause a full
                // rebuild; just the closure's own reads and the locale do.
                std::vector<NativeToolbarItem> converted = qev_reactive::with_owner(fresh, [&] {
                    return qev_reactive::untracked(
                        [&] { return toolbar_items_to_native(list, placement, target); });
                });
                // The borrow ends with this statement, before the disposal that follows, so
                // cleanups run by that disposal do not meet a cell still borrowed. The old
                // bindings are gone before the new items are handed over, so they cannot send
                // updates to items that reuse their ids.
                const std::optional<qev_reactive::OwnerKey> previous =
                    std::exchange(kept->borrow_mut()->owner, fresh);
                if (previous) qev_reactive::dispose_owner(*previous);
                qev_reactive::untracked(
                    [&] { core_toolbar::replace_items(entry, std::move(converted)); });
            },
            qev_reactive::structural_priority);
    });
    // The last conversion's owner is a child of the root, so disposing the caller's owner would
    // not reach it. Without this its watches would go on sending updates after the items were
    // removed. If no conversion ever ran, there is nothing to dispose.
    qev_reactive::on_cleanup([kept] {
        const std::optional<qev_reactive::OwnerKey> last =
            std::exchange(kept->borrow_mut()->owner, {});
        if (last) qev_reactive::dispose_owner(*last);
    });
}

}  // namespace

// Label, action and shortcut stay unset here; menu_item_to_entry fills them in from the role.
MenuItem MenuItem::standard(MenuRole role) {
    MenuItem item;
    item.role = role;
    return item;
}

MenuItem MenuItem::separator() {
    MenuItem item;
    item.is_separator = true;
    return item;
}

// An empty list still makes a submenu, because the converter asks whether the list is set and not
// how many items it has.
MenuItem MenuItem::menu(std::string title, std::vector<MenuItem> items,
                        std::optional<MenuKind> kind) {
    MenuItem item(std::move(title));
    item.submenu = std::move(items);
    item.menu_kind = kind;
    return item;
}

ToolbarItem ToolbarItem::button(std::string id, TextSource label) {
    return ToolbarItem{
        .id = std::move(id), .label = std::move(label), .kind = toolbar_kinds::Button{}};
}

// The signal is both source and target: it gives the shown state, and a click writes back to it.
ToolbarItem ToolbarItem::toggle(std::string id, TextSource label,
                                qev_reactive::Signal<bool> active) {
    return ToolbarItem{
        .id = std::move(id), .label = std::move(label), .kind = toolbar_kinds::Toggle{active}};
}

// The item as a whole has no label, so its text comes from the segments. A selection beyond the
// last segment is accepted here and clamped at conversion.
ToolbarItem ToolbarItem::segmented(std::string id, std::vector<SegmentItem> segments,
                                   qev_reactive::Signal<uint64_t> selected) {
    return ToolbarItem{.id = std::move(id),
                       .kind = toolbar_kinds::Segmented{std::move(segments), selected}};
}

ToolbarItem ToolbarItem::menu(std::string id, TextSource label, std::vector<MenuItem> items) {
    return ToolbarItem{.id = std::move(id),
                       .label = std::move(label),
                       .kind = toolbar_kinds::Menu{std::move(items)}};
}

ToolbarItem ToolbarItem::text(std::string id, TextSource label) {
    return ToolbarItem{
        .id = std::move(id), .label = std::move(label), .kind = toolbar_kinds::Text{}};
}

ToolbarItem ToolbarItem::separator() {
    return ToolbarItem{.kind = toolbar_kinds::Separator{}};
}

// Keeps the order of the items. Any bindings attach to the current owner: the caller's own for a
// fixed list, a fresh one per run for a closure.
std::vector<NativeToolbarItem> toolbar_items_to_native(const std::vector<ToolbarItem>& items,
                                                       uint8_t scope_placement,
                                                       ToolbarTarget target) {
    std::vector<NativeToolbarItem> out;
    out.reserve(items.size());
    for (const ToolbarItem& item : items) out.push_back(convert(item, scope_placement, target));
    return out;
}

// Must run with an owner current, since the bindings, the effects and the removal of the entry all
// end with that owner.
void toolbar_register(ToolbarTarget target, ToolbarItems items) {
    // The scope's predicate and placement are read now and passed on, because a closure runs again
    // later, when another scope may be current.
    const std::optional<core_toolbar::ScopePredicate> shown = core_toolbar::scope_owner();
    const uint8_t placement = core_toolbar::scope_placement();
    uint64_t entry = 0;
    if (auto* list = std::get_if<std::vector<ToolbarItem>>(&items)) {
        entry = core_toolbar::set_node_items(
            target, toolbar_items_to_native(*list, placement, target), shown);
    } else {
        // The entry starts empty because the closure's effect needs its number to replace the
        // items.
        entry = core_toolbar::set_node_items(target, {}, shown);
        register_closure(target, std::get<ToolbarItemsFn>(std::move(items)), placement, entry);
    }
    qev_reactive::on_cleanup([entry] { core_toolbar::remove_entry(entry); });
    // Two tests are needed: the optional may be unset, and the predicate inside it may be empty,
    // in which case calling it would fail.
    if (shown && *shown) {
        // The scope's own state decides whether these items show.
        qev_reactive::create_effect(
            [predicate = *shown] {
                (void)predicate();
                // The predicate was called just to subscribe to what it reads; its result is
                // dropped. The resync is untracked so that its own reads do not make this effect
                // run again.
                qev_reactive::untracked([] { core_toolbar::resync(); });
            },
            qev_reactive::structural_priority);
    }
}

// The label is looked up once and stored as plain text. Called inside an items closure, it gets a
// new label on a locale change, because the closure then runs again.
ToolbarItem sidebar_toggle_item(NodeId navigation) {
    ToolbarItem item = ToolbarItem::button("qev.sidebar-toggle", qev_reactive::untracked([] {
                                               return qev_l10n::tr("qev-toggle-sidebar");
                                           }));
    item.icon = qev_core::menu::IconCode(qev_spec::BuiltinIcon::Sidebar);
    item.placement = static_cast<uint8_t>(ToolbarPlacement::StartEdge);
    item.action = [navigation] { core_toolbar::toggle_sidebar(navigation); };
    return item;
}

namespace detail {
// The decorator's value arrives with its type erased, so the three accepted shapes are tried in
// turn; a value of another type registers nothing. The scope is read when the registrar runs, not
// when it is created, so one registrar serves every scope. The matched value is moved out, leaving
// the argument spent.
ToolbarRegistrar toolbar_service_registrar() {
    return [](NodeId, qev::AnyValue items) {
        const ToolbarTarget target = core_toolbar::current_scope();
        if (auto* both = items.get_if<ToolbarItems>()) {
            toolbar_register(target, std::move(*both));
        } else if (auto* list = items.get_if<std::vector<ToolbarItem>>()) {
            toolbar_register(target, std::move(*list));
        } else if (auto* closure = items.get_if<ToolbarItemsFn>()) {
            toolbar_register(target, std::move(*closure));
        }
    };
}
}  // namespace detail

// A repeated call does no more than set an equal registrar, since the lambda holds no state.
void install_toolbar_registrar() {
    set_toolbar_registrar(detail::toolbar_service_registrar());
}

}  // namespace qev_pieces
