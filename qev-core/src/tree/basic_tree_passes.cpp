// The minimal stand-in for the layout passes, row tables and windows.
#include <algorithm>

#include "qev/panic.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "tree/tree_state.hpp"

namespace qev_core::tree {

// Keeps the books on roots, removed widgets and row models for a native tree, without computing
// any layout. Changes to roots request a layout, and flush answers by releasing the widgets queued
// for removal and clearing the request. Root sizes are stored in the tree's root list, and the
// size passed in is returned as the result. The lists and tables themselves belong to the tree and
// are reached through TreeState.
void BasicTreePasses::flush(NativeTree& tree) {
    std::vector<PendingRemoval> removals;
    // The queue is swapped out first, so a removal queued by a hook below does not change the
    // vector being walked.
    removals.swap(TreeState::pending_removals(tree));
    for (PendingRemoval& r : removals) {
        // The hook is given the widget, so it runs before the release.
        tree.toolkit().call_named_hook(tree, r.kind, r.widget);
        tree.toolkit().release_widget(tree, r.widget);
    }
    tree.clear_needs_layout();
}

Size BasicTreePasses::set_root_size(NativeTree& tree, double width, double height) {
    // front() on an empty list is undefined, so a tree without a root stops here with a clear
    // message.
    if (tree.roots().empty()) qev::panic("qev: the native tree has no root");
    RootEntry& e = TreeState::roots(tree).front();
    // An unchanged size requests nothing, so the same size can be set repeatedly without causing
    // layout work.
    if (e.width != width || e.height != height) {
        e.width = width;
        e.height = height;
        tree.invalidate_chain(e.node);
        tree.request_layout();
    }
    return Size{width, height};
}

bool BasicTreePasses::adopt_root(NativeTree& tree, NodeId node, const WidgetRef& widget,
                                 double width, double height) {
    NodeRecord* r = tree.lookup(node);
    if (r == nullptr) return false;
    WidgetRef held = tree.toolkit().ref_sink(tree, widget);
    // ref_sink is handed the tree and may change it, so the earlier pointer is not reused. If the
    // node has gone in the meantime, no root is added.
    r = tree.lookup(node);
    if (r == nullptr) return false;
    r->native_view = std::move(held);
    r->needs_layout = true;
    TreeState::roots(tree).push_back(RootEntry{node, width, height});
    tree.request_layout();
    return true;
}

void BasicTreePasses::remove_root(NativeTree& tree, NodeId node) {
    // The last root's entry stays in the list even though its subtree is removed, because
    // set_root_size panics on an empty list. With two roots the matching entry goes; with one it
    // stays.
    if (tree.roots().size() >= 2) {
        std::erase_if(TreeState::roots(tree), [&](const RootEntry& e) { return e.node == node; });
    }
    tree.remove_subtree(node);
    tree.request_layout();
}

Size BasicTreePasses::set_size_of_root(NativeTree& tree, NodeId node, double width, double height) {
    // A node that is not a root changes nothing, yet the given size is still returned.
    for (RootEntry& e : TreeState::roots(tree)) {
        if (e.node != node) continue;
        if (e.width != width || e.height != height) {
            e.width = width;
            e.height = height;
            tree.invalidate_chain(node);
            tree.request_layout();
        }
        break;
    }
    return Size{width, height};
}

SnapshotResult BasicTreePasses::snapshot(NativeTree& tree, NodeId node) {
    // The first root is captured as a window, other nodes through their own widget. A node without
    // a native view gives a failure result instead of a panic.
    if (node == tree.first_root()) return tree.toolkit().snapshot_window_png(tree);
    if (std::optional<WidgetRef> view = tree.native_view_of(node)) {
        return tree.toolkit().snapshot_widget_png(tree, *view);
    }
    return SnapshotResult::failure("window is gone");
}

void BasicTreePasses::set_list_model(NativeTree& tree, NodeId list,
                                     std::shared_ptr<ListRowModel> model) {
    // The index operator below would create a table entry for a dead node, so liveness is checked
    // first. For a live node it creates the entry or replaces just the model in the existing one.
    if (!tree.is_live(list)) return;
    TreeState::list_models(tree)[list].model = std::move(model);
}

void BasicTreePasses::set_outline_model(NativeTree& tree, NodeId outline,
                                        std::shared_ptr<OutlineRowModel> model) {
    if (!tree.is_live(outline)) return;
    // Outline models have a table of their own, so a list model stored under the same node is left
    // as it is.
    TreeState::outline_models(tree)[outline].model = std::move(model);
}

}  // namespace qev_core::tree
