/*
 * Builds navigation pages so that the pieces inside them can find the navigation around them.
 * Thread-local stacks hold the enclosing contexts and visibility predicates; an entry is pushed
 * before a piece is built and popped when that build ends, so lookups are meaningful only during a
 * build, and what is needed later must be copied out then. A context is a bundle of shared cells,
 * which lets its copies, the event handler on the navigation node and back locks act on the same
 * state. Back locks and sidebar claims are counted, because several pieces may hold them at once.
 */
#include <utility>

#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/nav.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;

namespace {

// The strings name each cell. The stack and the visibility list follow the nesting of builds,
// while sidebar claims last until their owner is cleaned up and are keyed by stack depth.
struct NavContextState {
    qev::BorrowCell<std::vector<NavContext>> stack{"the navigation context stack"};
    qev::BorrowCell<VisibilitySnapshot> visibility{"the navigation visibility list"};
    qev::BorrowCell<std::map<std::size_t, uint64_t>> sidebar_claims{"the sidebar claims"};
};

// One state per thread, created on first use.
NavContextState& context_state() {
    static thread_local NavContextState state;
    return state;
}

// Pops the top of a list when it leaves scope; popping an empty list does nothing.
template <class T>
struct PopOnExit {
    // A reference, so the cell must outlive the guard; here it belongs to the thread's state.
    qev::BorrowCell<std::vector<T>>& list;
    ~PopOnExit() {
        auto items = list.borrow_mut();
        if (!items->empty()) items->pop_back();
    }
};

}  // namespace

// Creates fresh cells for one navigation. Copies of the result share them, so a handler or
// navigator set through one copy is seen by all. A null page map is replaced by a new one; a
// caller whose layout already has a map must pass that same map.
NavContext new_nav_context(NodeId nav, qev_core::layout::NavPageMap pages) {
    NavContext entry;
    entry.nav = nav;
    entry.pages = pages ? std::move(pages) : qev_core::layout::new_nav_page_map();
    entry.handles =
        std::make_shared<qev::BorrowCell<std::vector<BackHandler>>>("a navigation's back handlers");
    entry.flag = std::make_shared<qev::BorrowCell<bool>>("a navigation's embedding flag", false);
    entry.back_demand =
        BackLock{std::make_shared<qev::BorrowCell<uint64_t>>("a navigation's back locks", 0), nav};
    entry.navigator = std::make_shared<qev::BorrowCell<std::optional<qev_core::nav::Navigator>>>(
        "a navigation's navigator");
    return entry;
}

namespace {
// Builds `piece` under `page` inside a toolbar scope for the page node.
NodeId build_in_page_scope(NodeId page, Piece piece) {
    // The piece is built inside the callback, so the toolbar scope is in force for the whole
    // build.
    return qev_core::toolbar::with_scope(
        page, qev_core::toolbar::default_window(), qev_core::toolbar::scope_placement(),
        qev_core::toolbar::scope_owner(), [&] { return std::move(piece).build(page); });
}
}  // namespace

// Makes the entry the innermost context while the piece is built under the page.
NodeId with_nav_context(const NavContext& entry, NodeId page, Piece piece) {
    NavContextState& state = context_state();
    // The borrow ends with this statement. Holding it longer would clash with nested pieces, which
    // borrow the stack to look up or push a context.
    state.stack.borrow_mut()->push_back(entry);
    // Declared after the push, so it removes exactly that entry, also when the build throws.
    PopOnExit<NavContext> pop{state.stack};
    return build_in_page_scope(page, std::move(piece));
}

// Same as with_nav_context but without a toolbar scope of its own, so the piece stays in the scope
// already in force.
NodeId with_nav_context_in_place(const NavContext& entry, NodeId parent, Piece piece) {
    NavContextState& state = context_state();
    state.stack.borrow_mut()->push_back(entry);
    PopOnExit<NavContext> pop{state.stack};
    return std::move(piece).build(parent);
}

// Handles two events of the navigation node: a route to open goes to the router, and a pop goes to
// the newest back handler.
void route_navigation_events(NodeId nav, BackHandlers handles) {
    tree::on_node_event(nav, [handles = std::move(handles)](const tree::NodeEvent& event) {
        if (const auto* open = std::get_if<tree::events::OpenRoute>(&event)) {
            qev_core::nav::try_navigate(open->route);
            return;
        }
        const auto* popped = std::get_if<tree::events::Popped>(&event);
        if (popped == nullptr) return;
        // The handler is copied out and the borrow released before the call, because a handler may
        // itself add or remove back handlers.
        std::optional<BackHandler> last;
        {
            auto list = handles->borrow();
            if (!list->empty()) last = list->back();
        }
        // Only the newest handler is told; with an empty list the pop is ignored.
        if (last) (*last)(popped->flag != 0);
    });
}

NodeId build_sized_page(NodeId nav, qev_spec::NavPageProps props,
                        qev_core::layout::NavPageMap pages) {
    // The page's handler must exist before the page's id is known, so both share this slot, which
    // is filled right after the build. The recorder receives only a raw pointer to it, and the
    // lambda's own copy of id keeps the slot alive as long as the handler.
    auto id = std::make_shared<NodeId>();
    const NodeId page = NavPage::build(
        nav, std::move(props),
        tree::NodeHandler([recorder = detail::page_size_recorder(std::move(pages), id.get()),
                           id](const tree::NodeEvent& e) { recorder(e); }));
    *id = page;
    return page;
}

// Mounts a navigation in stacked mode with its root page. The layout, the context and the root
// page's size recorder all get the same page map, so sizes recorded by a page reach the layout.
StackNavigation mount_stack_navigation(NodeId parent, const std::string& title) {
    const qev_core::layout::NavPageMap map = qev_core::layout::new_nav_page_map();
    qev_spec::NavNodeProps props;
    props.sidebar_title = title;
    props.content_visible = 1;
    props.initial_mode = qev_spec::LayoutMode::Stacked;
    const NodeId nav = tree::mount_piece(
        parent, qev_spec::PieceKind::Nav, qev::AnyValue::of(std::move(props)),
        std::make_shared<qev_core::layout::NavLayout>(qev_core::layout::new_nav_state(map)), {},
        tree::LayoutBoundary::Yes);
    StackNavigation out{new_nav_context(nav, map), NodeId{}};
    out.root_page = build_sized_page(nav, {title, 2}, map);
    // The handler shares the context's list, so back handlers added after this point are found
    // too.
    route_navigation_events(nav, out.context.handles);
    return out;
}

// Adds a predicate for the pieces built under this page, on top of those of the enclosing pages.
NodeId with_nav_visibility(VisibilityPredicate visible, NodeId page, Piece piece) {
    NavContextState& state = context_state();
    state.visibility.borrow_mut()->push_back(std::move(visible));
    PopOnExit<VisibilityPredicate> pop{state.visibility};
    return build_in_page_scope(page, std::move(piece));
}

// Combines the two scopes: the predicate is pushed first and the context after it, and they are
// removed in the reverse order.
NodeId with_nav_registry(VisibilityPredicate visible, const NavContext& entry, NodeId page,
                         Piece piece) {
    NavContextState& state = context_state();
    state.visibility.borrow_mut()->push_back(std::move(visible));
    PopOnExit<VisibilityPredicate> pop{state.visibility};
    return with_nav_context(entry, page, std::move(piece));
}

// Returns a copy of the innermost context, or nothing outside any navigation. The copy stays
// usable after the stack is popped, as its cells are shared.
std::optional<NavContext> current_nav_context() {
    auto stack = context_state().stack.borrow();
    if (stack->empty()) return std::nullopt;
    return stack->back();
}

// Empty in three cases: no enclosing navigation, a context without a navigator cell, or a cell
// that has not been filled yet.
std::optional<qev_core::nav::Navigator> current_navigator() {
    const std::optional<NavContext> top = current_nav_context();
    if (!top || !top->navigator) return std::nullopt;
    return *top->navigator->borrow();
}

std::size_t nav_context_depth() {
    return context_state().stack.borrow()->size();
}

// Copies the predicates in force now, outermost first, so that nav_is_active can test them after
// the build, when the list has been popped.
VisibilitySnapshot nav_visibility_snapshot() {
    return *context_state().visibility.borrow();
}

// Active only when every enclosing page is visible. An empty snapshot counts as active, and the
// test stops at the first predicate that is false, so those after it are not called.
bool nav_is_active(const VisibilitySnapshot& snapshot) {
    for (const VisibilityPredicate& visible : snapshot)
        if (!visible()) return false;
    return true;
}

NodeId NavPage::build(NodeId parent, qev_spec::NavPageProps props, tree::NodeHandler handler) {
    const NodeId page = tree::mount_piece(
        parent, qev_spec::PieceKind::NavPage, qev::AnyValue::of(std::move(props)),
        std::make_shared<qev_core::layout::PassThroughLayout>(), {}, tree::LayoutBoundary::No);
    tree::on_node_event(page, std::move(handler));
    return page;
}

// Adds or removes one back lock. The native side is told only when the count leaves or reaches
// zero: 0 to 1 sends true, 1 to 2 and 2 to 1 send nothing, 1 to 0 sends false. Removing from zero
// leaves it at zero.
void nav_back_demand(const BackLock& lock, bool add) {
    uint64_t old_count = 0;
    uint64_t new_count = 0;
    {
        auto count = lock.count->borrow_mut();
        old_count = *count;
        new_count = add ? old_count + 1 : (old_count == 0 ? 0 : old_count - 1);
        *count = new_count;
    }
    // By here the borrow on the count is released, since applying the command can lead to events
    // whose handlers change the same count.
    if ((old_count == 0) == (new_count == 0)) return;
    // The tree's release drains what the toolkit posted while it applied this.
    tree::set_native_prop(lock.nav,
                          qev_spec::NavCommand{qev_spec::nav_command::CanPop{new_count > 0}});
}

void claim_sidebar() {
    // The depth is captured now because by cleanup the stack will have been popped, and the claim
    // must be withdrawn under the key it was made with.
    const std::size_t context = nav_context_depth();
    ++(*context_state().sidebar_claims.borrow_mut())[context];
    qev_reactive::on_cleanup([context] {
        auto claims = context_state().sidebar_claims.borrow_mut();
        uint64_t& count = (*claims)[context];
        // The count is unsigned, so the guard keeps it from wrapping below zero.
        if (count > 0) --count;
    });
}

uint64_t sidebar_claims(std::size_t context) {
    auto claims = context_state().sidebar_claims.borrow();
    // Looked up with find, since indexing would insert an entry; a depth without claims gives 0.
    auto it = claims->find(context);
    return it == claims->end() ? 0 : it->second;
}

// Combines up to three optional signals, checked in order. A false a gives false whatever the
// others say; then a b known to be false gives true; otherwise the result is the opposite of c.
// With a true and c true, b false gives true, but b true or not yet known gives false. With no
// signals at all the result is true.
qev::SharedFn<bool()> nav_condition(std::optional<qev_reactive::Signal<bool>> a,
                                    std::optional<qev_reactive::Signal<std::optional<bool>>> b,
                                    std::optional<qev_reactive::Signal<bool>> c) {
    return qev::SharedFn<bool()>([a, b, c] {
        if (a && !a->get()) return false;
        if (b) {
            if (const std::optional<bool> known = b->get(); known && !*known) return true;
        }
        // Reached only when neither check above decided, so c is not read in those cases.
        return !c || !c->get();
    });
}

}  // namespace qev_pieces
