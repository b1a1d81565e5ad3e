// The shared machinery of the navigation pieces: the navigation context a
// navigation pushes while it builds one of its pages, the page piece every
// page is mounted in, and the back lock.
//
// Contexts nest: a section page may hold a stack navigation whose pages hold
// more. While a page builds, pieces inside it can reach the navigation that
// builds it (`current_nav_context`), learn how deep they sit
// (`nav_context_depth`) and capture the chain of visibility predicates that
// says whether they are shown (`nav_visibility_snapshot`, tested by
// `nav_is_active`). Entries and predicates live only for the page build;
// what outlives it are the copies that navigators captured and the shared
// members that pages hold.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/nav_layout.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

namespace detail {
// An empty piece: a pass-through layout node without children.
struct EmptyPage {
    NodeId build(NodeId parent) && {
        return qev_core::tree::mount_layout(parent,
                                            std::make_shared<qev_core::layout::PassThroughLayout>(),
                                            {}, qev_core::tree::LayoutBoundary::No);
    }
};

// Records each page's reported size in the navigation's page map.
inline qev_core::tree::NodeHandler page_size_recorder(qev_core::layout::NavPageMap pages,
                                                      NodeId* page) {
    return qev_core::tree::NodeHandler(
        [pages = std::move(pages), page](const qev_core::tree::NodeEvent& event) {
            const auto* size = std::get_if<qev_core::tree::events::Resized>(&event);
            if (size == nullptr || page->is_none()) return;
            const qev_core::Size reported{size->width, size->height};
            {
                auto map = pages->borrow_mut();
                auto [it, added] = map->try_emplace(*page, reported);
                if (!added && it->second == reported) return;
                it->second = reported;
            }
            qev_core::tree::relayout_now();
        });
}
}  // namespace detail

// Called with the flag of the navigation node's back event (set when the
// toolkit already popped its top page).
using BackHandler = qev::SharedFn<void(bool)>;
using BackHandlers = std::shared_ptr<qev::BorrowCell<std::vector<BackHandler>>>;
// Says whether a page being built (and so everything inside it) is shown.
using VisibilityPredicate = qev::SharedFn<bool()>;
using VisibilitySnapshot = std::vector<VisibilityPredicate>;

// Going back is locked while the count is above zero.
struct BackLock {
    std::shared_ptr<qev::BorrowCell<uint64_t>> count;
    NodeId nav;
};

// A navigation that is building a page. Copies share every member.
struct NavContext {
    NodeId nav;  // the "qev.nav" node pages are inserted under
    qev_core::layout::NavPageMap pages;
    BackHandlers handles;  // one per pushed page; the back event calls the last
    // While true, a stack navigation built inside these pages does not embed
    // itself (the split navigation sets it while its sidebar is shown).
    std::shared_ptr<qev::BorrowCell<bool>> flag;
    BackLock back_demand;
    // The navigator of the navigation, once it registered one.
    std::shared_ptr<qev::BorrowCell<std::optional<qev_core::nav::Navigator>>> navigator;
};

// A context for the navigation node `nav` with fresh shared members (an
// empty page map unless one is given, no handlers, flag false, no locks).
NavContext new_nav_context(NodeId nav, qev_core::layout::NavPageMap pages = nullptr);

// Mounts `piece` under `page` with `entry` as the current navigation context
// and inside a toolbar scope for the page node; the context is popped
// afterwards, also when the build fails. Answers the piece's node.
NodeId with_nav_context(const NavContext& entry, NodeId page, Piece piece);
// The same, with `visible` pushed on the visibility chain for the build: the
// form for pages that may be hidden.
NodeId with_nav_registry(VisibilityPredicate visible, const NavContext& entry, NodeId page,
                         Piece piece);
// The same with only `visible` pushed: the page belongs to no navigation
// context of its own (a kept tab page).
NodeId with_nav_visibility(VisibilityPredicate visible, NodeId page, Piece piece);

// Mounts `piece` under `parent` with `entry` as the current navigation
// context, inside the current toolbar scope (the piece is a page of the
// enclosing navigation page rather than a page of its own).
NodeId with_nav_context_in_place(const NavContext& entry, NodeId parent, Piece piece);

// A stack navigation's node: its context (fresh members over the node's page
// map) and its root page.
struct StackNavigation {
    NavContext context;
    NodeId root_page;
};
// Routes a navigation node's events: a route request is navigated to, a back
// event calls the last of `handles` with the event's flag (nothing when empty).
void route_navigation_events(NodeId nav, BackHandlers handles);

// Mounts a "qev.nav" node titled `title` in Stacked under `parent` with its
// root page, and routes the node's events (`route_navigation_events`).
StackNavigation mount_stack_navigation(NodeId parent, const std::string& title);

// The innermost navigation building a page, or none.
std::optional<NavContext> current_nav_context();
// The navigator of the innermost navigation building a page, cloned; none
// outside page builds or when that navigation registered none.
std::optional<qev_core::nav::Navigator> current_navigator();
// How many navigations are building pages around the caller; a navigator's depth.
std::size_t nav_context_depth();
// The visibility predicates around the caller, innermost last.
VisibilitySnapshot nav_visibility_snapshot();
// Whether every predicate of the snapshot answers true (an empty one does);
// stops at the first that answers false.
bool nav_is_active(const VisibilitySnapshot& snapshot);

// The page piece every navigation page is mounted in: a "qev.nav_page" node
// whose first child fills it.
struct NavPage {
    // Mounts the page under `parent` and registers `handler` for the events
    // the toolkit sends the page (its size above all) under the current owner.
    static NodeId build(NodeId parent, qev_spec::NavPageProps props,
                        qev_core::tree::NodeHandler handler);
};

// Mounts a page under the navigation `nav` whose reported sizes go into `pages`.
NodeId build_sized_page(NodeId nav, qev_spec::NavPageProps props,
                        qev_core::layout::NavPageMap pages);

// Adds (`add` true) or removes one lock on going back; the navigation node
// is told only when the count crosses zero. Removing at zero does nothing.
void nav_back_demand(const BackLock& lock, bool add);

// Registers one sidebar claim on the navigation context the caller is built
// in (named by the context depth), released when the current owner goes.
void claim_sidebar();
// The live claims on the context of the given depth.
uint64_t sidebar_claims(std::size_t context);

// A condition over three optional signals: false when `a` is present and
// false; else true when `b` is present, known and false; else true when `c`
// is absent, otherwise the negation of `c`. Present signals are read tracked.
qev::SharedFn<bool()> nav_condition(std::optional<qev_reactive::Signal<bool>> a,
                                    std::optional<qev_reactive::Signal<std::optional<bool>>> b,
                                    std::optional<qev_reactive::Signal<bool>> c);

}  // namespace qev_pieces
