// The keyed switch's tree steps.
#include "qev_pieces/list/keyed_switch.hpp"

#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_pieces::detail {

namespace tree = qev_core::tree;

// The switch's own node has a pass-through layout and is no layout boundary, so it stands in the
// tree without adding a layout of its own.
NodeId mount_switch(NodeId parent) {
    return tree::mount_layout(parent, std::make_shared<qev_core::layout::PassThroughLayout>(), {},
                              tree::LayoutBoundary::No);
}

bool switch_is_live(NodeId node) {
    return tree::is_live(node);
}

void detach_child(NodeId child) {
    tree::detach_native(child);
}

void set_switch_children(NodeId node, std::vector<NodeId> children) {
    tree::set_children(node, std::move(children));
}

// Runs at structural priority, not the binding priority used for property updates, because the
// body changes which children exist.
void create_switch_effect(qev::SharedFn<void()> body) {
    qev_reactive::create_effect(std::move(body), qev_reactive::structural_priority);
}

}  // namespace qev_pieces::detail
