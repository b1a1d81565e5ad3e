// Root entries, windows, snapshots, capabilities and scrolling.
#include <algorithm>

#include "qev/panic.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/frame/platform_queries.hpp"
#include "qev_reactive/owner.hpp"
#include "tree/tree_state.hpp"

namespace qev_core::frame {

namespace {

void require_roots(const tree::NativeTree& tree) {
    if (tree.roots().empty()) qev::panic("qev: the native tree has no root");
}

}  // namespace

// Only a size that differs in width or height marks the chain from the root's node as stale and
// asks for layout, so repeating the same resize costs nothing. The size handed back is the one
// passed in, whether or not anything changed.
Size CorePasses::set_entry_size(tree::NativeTree& tree, tree::RootEntry& entry, double width,
                                double height) {
    if (entry.width != width || entry.height != height) {
        entry.width = width;
        entry.height = height;
        tree.invalidate_chain(entry.node);
        tree.request_layout();
    }
    return Size{width, height};
}

// Works on the front entry of the root list, which must exist: an empty list panics before the
// front is read.
Size CorePasses::set_root_size(tree::NativeTree& tree, double width, double height) {
    require_roots(tree);
    return set_entry_size(tree, tree::TreeState::roots(tree).front(), width, height);
}

// A node without a root entry changes nothing and still gets its size back, so the return value
// does not tell a caller whether the root was found.
Size CorePasses::set_size_of_root(tree::NativeTree& tree, NodeId node, double width,
                                  double height) {
    for (tree::RootEntry& entry : tree::TreeState::roots(tree)) {
        if (entry.node == node) return set_entry_size(tree, entry, width, height);
    }
    return Size{width, height};
}

// The recorded size is updated before the toolkit is told, so the tree already holds the new size
// while the toolkit call runs. A node that is missing or has no native view skips the toolkit
// step.
Size CorePasses::resize_root_view(tree::NativeTree& tree, NodeId node, double width,
                                  double height) {
    const Size size = set_size_of_root(tree, node, width, height);
    if (const tree::NodeRecord* r = tree.lookup(node); r != nullptr && r->is_native()) {
        // The reference is copied out of the record because the toolkit receives the mutable tree;
        // the call then does not depend on the record pointer staying valid.
        const tree::WidgetRef view = *r->native_view;
        tree.toolkit().resize_window(tree, view, width, height);
    }
    return size;
}

// Takes the node out of the root list and then drops its subtree. With entries A and B, removing A
// leaves B; a later removal of B drops its nodes but keeps its entry.
void CorePasses::remove_root(tree::NativeTree& tree, NodeId node) {
    // The root list is never emptied: a sole entry stays, naming a dead node.
    if (tree.roots().size() >= 2) {
        std::erase_if(tree::TreeState::roots(tree),
                      [node](const tree::RootEntry& e) { return e.node == node; });
    }
    tree.remove_subtree(node);
    tree.request_layout();
}

// Gives an existing node a native widget and makes it a root. False means the node was not in the
// tree before or after the toolkit call, and then no root entry is added.
bool CorePasses::adopt_root(tree::NativeTree& tree, NodeId node, const tree::WidgetRef& widget,
                            double width, double height) {
    if (tree.lookup(node) == nullptr) return false;
    tree::WidgetRef held = tree.toolkit().ref_sink(tree, widget);
    // Looked up a second time because the toolkit call had access to the tree, so a pointer taken
    // before it could be stale.
    tree::NodeRecord* r = tree.lookup(node);
    if (r == nullptr) return false;
    r->native_view = std::move(held);
    r->needs_layout = true;
    tree::TreeState::roots(tree).push_back(tree::RootEntry{node, width, height});
    tree.request_layout();
    return true;
}

// The record goes into the tree first because the toolkit needs the node's packed id for the
// window. After that, Created adds a root entry and asks for layout, KeptWithoutWindow leaves the
// node in the tree without either, and Failed takes the record out again.
tree::OpenWindowResult CorePasses::open_window(tree::NativeTree& tree, qev::AnyValue settings,
                                               double width, double height, bool fixed_size) {
    tree::NodeRecord record;
    record.set_kind(qev_spec::piece_kind_name(qev_spec::PieceKind::Container));
    record.layout = window_root_layout_;
    record.owner = qev_reactive::root_owner();
    record.layout_boundary = true;
    record.needs_layout = true;
    record.value.enabled = 0;
    const NodeId node = tree.insert(std::move(record));

    tree::WindowSetup setup = tree.toolkit().setup_window(tree, node.pack(), settings, fixed_size);
    switch (setup.outcome) {
        case tree::OpenWindowOutcome::Created: {
            // The local record was moved into the tree, so the stored one has to be reached
            // through its id.
            if (tree::NodeRecord* r = tree.lookup(node)) r->native_view = std::move(setup.content);
            tree::TreeState::roots(tree).push_back(tree::RootEntry{node, width, height});
            tree.request_layout();
            return tree::OpenWindowResult{tree::OpenWindowOutcome::Created, node};
        }
        case tree::OpenWindowOutcome::KeptWithoutWindow:
            return tree::OpenWindowResult{tree::OpenWindowOutcome::KeptWithoutWindow, node};
        case tree::OpenWindowOutcome::Failed:
            break;
    }
    // Undoes the insertion above, so a failed window leaves no node behind; the caller gets a
    // default id with the outcome.
    tree.remove_record(node);
    return tree::OpenWindowResult{tree::OpenWindowOutcome::Failed, NodeId{}};
}

// The front root is captured through the window path, other nodes through their own widget. A
// missing or non-native node gives a failure result, whereas an empty root list panics.
tree::SnapshotResult CorePasses::snapshot(tree::NativeTree& tree, NodeId node) {
    require_roots(tree);
    if (node == tree.roots().front().node) return tree.toolkit().snapshot_window_png(tree);
    const tree::NodeRecord* r = tree.lookup(node);
    if (r == nullptr || !r->is_native()) return tree::SnapshotResult::failure("window is gone");
    const tree::WidgetRef widget = *r->native_view;
    return tree.toolkit().snapshot_widget_png(tree, widget);
}

tree::Capability CorePasses::capability(tree::NativeTree&, uint8_t index) {
    return frame::capability(index);
}

// An element target ignores `node`: the element is found by its id and scroll_reveal picks the
// scroll around it. Edge and offset targets need `node` itself to be a native Scroll. True means a
// request reached the toolkit.
bool CorePasses::scroll_to(tree::NativeTree& tree, NodeId node, const tree::ScrollTarget& target,
                           tree::ScrollMotion animate) {
    if (const auto* element = std::get_if<tree::ScrollToElement>(&target)) {
        const NodeId found = tree.find_by_id(element->element_id);
        return found.valid() && scroll_reveal(tree, found, animate);
    }
    const tree::NodeRecord* r = tree.lookup(node);
    if (r == nullptr || !r->is(qev_spec::PieceKind::Scroll) || !r->is_native()) return false;
    const Size view = r->frame ? r->frame->size() : Size{};
    // Without a recorded content size the content counts as being as large as the view, and
    // without a frame the view counts as 0 by 0.
    const Size content = r->content_size.value_or(view);

    // The rectangle to bring into view, in content coordinates. Edges use a one-point square:
    // content 1200 high gives y = 1199 for Bottom, and content under one point high is held at 0.
    Rect shown{};
    if (const auto* edge = std::get_if<tree::ScrollEdge>(&target)) {
        switch (*edge) {
            case tree::ScrollEdge::Top:
            case tree::ScrollEdge::Leading:
                shown = Rect{0, 0, 1, 1};
                break;
            case tree::ScrollEdge::Bottom:
                shown = Rect{0, std::max(content.height - 1.0, 0.0), 1, 1};
                break;
            case tree::ScrollEdge::Trailing:
                shown = Rect{std::max(content.width - 1.0, 0.0), 0, 1, 1};
                break;
        }
    } else if (const auto* offset = std::get_if<tree::ScrollOffset>(&target)) {
        // An offset asks for a whole viewport: offset (0, 300) in a 400 by 600 view gives the
        // rectangle 0, 300, 400, 600. It is not clamped to the content here.
        shown = Rect{offset->x, offset->y, view.width, view.height};
    } else {
        qev::panic("internal error: entered unreachable code: routed to scroll_reveal above");
    }
    const tree::WidgetRef widget = *r->native_view;
    tree.toolkit().scroll_adjust(tree, widget, shown, animate != tree::ScrollMotion::Jump);
    return true;
}

// Climbs from the node's parent to the nearest Scroll and asks that one alone to move; scrolls
// further out are left as they are. A node at y = 10 inside a native box at y = 200 is shown at y
// = 210.
bool CorePasses::scroll_reveal(tree::NativeTree& tree, NodeId node, tree::ScrollMotion animate) {
    const tree::NodeRecord* r = tree.lookup(node);
    if (r == nullptr || !r->frame) return false;
    Rect shown = *r->frame;
    // Frames are relative to the nearest native ancestor: adding the origins
    // of the native ancestors below the scroll gives content coordinates.
    NodeId current = r->parent;
    while (const tree::NodeRecord* a = tree.lookup(current)) {
        if (a->is(qev_spec::PieceKind::Scroll)) {
            // A nearest Scroll without a native view ends the search; no outer scroll is tried in
            // its place.
            if (!a->is_native()) return false;
            const tree::WidgetRef widget = *a->native_view;
            tree.toolkit().scroll_adjust(tree, widget, shown, animate != tree::ScrollMotion::Jump);
            return true;
        }
        // Ancestors without a native view are skipped because the frames below them are not
        // relative to them; adding their origins would shift the result.
        if (a->is_native() && a->frame) {
            shown.x += a->frame->x;
            shown.y += a->frame->y;
        }
        // A node that is its own parent would otherwise keep this loop running forever.
        if (a->parent == current) break;
        current = a->parent;
    }
    return false;
}

}  // namespace qev_core::frame
