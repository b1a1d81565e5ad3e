// The sidebar's list of sections: one row per section, the row the user
// picks becomes the navigation's selection. The pick is reported as a route
// (the section's key, labelled with the row's title) before the selection is
// written, so the route observer hears the user's choice with its title;
// picking the row already selected notifies nobody. A row shows its icon
// (in its tint), label, secondary text, badge and heading, and offers its
// row menu as a context menu.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/nav_sections.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

namespace detail {
// The row menus as the toolkit takes them (empty when no row has one),
// with the actions of their items registered; the new action ids are
// appended to `actions`.
qev::AnyValue row_menu_entries(const std::vector<std::vector<MenuItem>>& menus,
                               std::vector<uint64_t>& actions);
// Makes `actions` the row-menu actions of the menu node, removing the ones
// it held before.
void replace_row_menu_actions(NodeId menu, std::vector<uint64_t> actions);
// Removes the menu node's row-menu actions.
void forget_row_menu_actions(NodeId menu);
}  // namespace detail

// The rows as the toolkit takes them: the row whose section has the key
// `selected` is the selected one; icons and tints lead each row. The row
// menus' actions are registered and their ids appended to `actions`.
template <NavSection S>
qev_spec::NavMenuProps nav_menu_props(const NavRows<S>& rows, const std::string& selected,
                                      std::vector<uint64_t>& actions) {
    qev_spec::NavMenuProps props;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!props.selected && nav_key_of(rows.sections[i]) == selected)
            props.selected = static_cast<uint32_t>(i);
    props.titles = rows.labels;
    props.section_titles = rows.headers;
    props.leading_images = rows.icons;
    props.leading_tints = rows.tints;
    props.badges = rows.badges;
    props.secondary = rows.secondary;
    props.menus = detail::row_menu_entries(rows.menus, actions);
    return props;
}

// Gives the mounted menu node new rows; the row menus shown before lose
// their actions.
template <NavSection S>
void update_nav_menu_rows(NodeId menu, const NavRows<S>& rows, const std::string& selected) {
    std::vector<uint64_t> actions;
    qev_spec::NavMenuProps props = nav_menu_props(rows, selected, actions);
    qev_spec::nav_menu_update::Rows update;
    if (props.selected) update.selected = *props.selected;
    update.columns = std::move(props);
    qev_core::tree::set_native_prop(menu, qev_spec::NavMenuUpdate(std::move(update)));
    detail::replace_row_menu_actions(menu, std::move(actions));
}

template <NavSection S>
struct NavMenu {
    NavRows<S> rows;
    // Receives the menu node once it is mounted.
    std::shared_ptr<qev::BorrowCell<NodeId>> menu_node;
    std::shared_ptr<qev::BorrowCell<std::vector<S>>> sections;
    std::shared_ptr<qev::BorrowCell<std::vector<std::optional<std::string>>>> titles;
    qev_reactive::Signal<S> selection;

    NodeId build(NodeId parent) && {
        namespace tree = qev_core::tree;
        const std::string selected =
            selection.with_untracked([](const S& s) { return nav_key_of(s); });
        std::vector<uint64_t> actions;
        const NodeId node =
            tree::mount_piece(parent, qev_spec::PieceKind::NavMenu,
                              qev::AnyValue::of(nav_menu_props(rows, selected, actions)),
                              tree::NativeLayout::shared(), {}, tree::LayoutBoundary::No);
        detail::replace_row_menu_actions(node, std::move(actions));
        qev_reactive::on_cleanup([node] { detail::forget_row_menu_actions(node); });
        if (menu_node) *menu_node->borrow_mut() = node;
        tree::on_node_event(node, [sections = sections, titles = titles,
                                   selection = selection](const tree::NodeEvent& event) {
            const auto* picked = std::get_if<tree::events::Selected>(&event);
            if (picked == nullptr || picked->index < 0 || !sections) return;
            const auto i = static_cast<std::size_t>(picked->index);
            std::optional<S> section;
            {
                auto list = sections->borrow();
                if (i < list->size()) section = (*list)[i];
            }
            if (!section) return;
            std::optional<std::string> title;
            if (titles) {
                auto list = titles->borrow();
                if (i < list->size()) title = (*list)[i];
            }
            if (title && title->empty()) title.reset();
            const std::string key = nav_key_of(*section);
            qev_core::nav::report_route(key, title);
            // Sections are told apart by key: the selected row again changes nothing.
            if (selection.with_untracked([&](const S& s) { return nav_key_of(s) == key; })) return;
            selection.set(*section);
        });
        return node;
    }
};

}  // namespace qev_pieces
