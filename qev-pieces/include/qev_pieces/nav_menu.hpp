// The sidebar's list of sections: one row per section, the row the user
// picks becomes the navigation's selection. The pick is reported as a route
// (the section's key, labelled with the row's title) before the selection is
// written, so the route observer hears the user's choice with its title;
// picking the row already selected notifies nobody.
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
#include "qev_pieces/nav_sections.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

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
        qev_spec::NavMenuProps props;
        const std::string selected = selection.with_untracked([](const S& s) { return std::string(s.key()); });
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (!props.selected && rows.sections[i].key() == selected) props.selected = static_cast<uint32_t>(i);
        props.titles = rows.labels;
        props.section_titles = rows.headers;
        const NodeId node = tree::mount_piece(parent, qev_spec::PieceKind::NavMenu,
                                              qev::AnyValue::of(std::move(props)),
                                              tree::NativeLayout::shared(), {}, tree::LayoutBoundary::No);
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
            const std::string key = section->key();
            qev_core::nav::report_route(key, title);
            // Sections are told apart by key: the selected row again changes nothing.
            if (selection.with_untracked([&](const S& s) { return s.key() == key; })) return;
            selection.set(*section);
        });
        return node;
    }
};

}  // namespace qev_pieces
