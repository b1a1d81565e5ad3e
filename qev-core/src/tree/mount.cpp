// Mount operations and the native leaf layout.
#include "qev_core/tree/mount.hpp"

#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::tree {
namespace {

NodeId mount(NodeId parent, std::string_view kind, qev::AnyValue props, LayoutHandle layout,
             LayoutAttributes attributes, Realise realise, LayoutBoundary boundary) {
    // The owner is read before the tree is borrowed and stored in the node's record.
    const OwnerKey owner = qev_reactive::current_owner();
    // Events the creation posts are delivered when this accessor releases the
    // tree, before the node is attached.
    const NodeId id = with_tree([&](NativeTree& t) {
        return t.create_node(kind, props.ref(), std::move(layout), attributes, realise, boundary,
                             owner);
    });
    // The node was built from a reference to the props, so they have to live through create_node.
    // Resetting them here, between the two accesses, runs their destructors while this function
    // does not hold the tree.
    props.reset();
    with_tree([&](NativeTree& t) { t.attach(parent, id); });
    return id;
}

}  // namespace

Size NativeLayout::measure(LayoutChildren& children, std::span<const NodeId>,
                           ProposedSize proposal) const {
    return children.native_size(proposal);
}

// Places nothing: the children and the rectangle are ignored, as a leaf's layout has only its own
// native size to answer for.
void NativeLayout::place(LayoutChildren&, std::span<const NodeId>, Rect) const {}

// One immutable instance serves all leaves; the language makes its first initialisation
// thread-safe.
LayoutHandle NativeLayout::shared() {
    static const LayoutHandle layout = std::make_shared<const NativeLayout>();
    return layout;
}

// Passes empty props and Realise::No, so create_node seeds no value and builds no widget: the node
// exists for layout only, and widgets below it attach to a native ancestor.
NodeId mount_layout(NodeId parent, LayoutHandle layout, LayoutAttributes attributes,
                    LayoutBoundary boundary) {
    return mount(parent, qev_spec::kLayoutKind, qev::AnyValue(), std::move(layout), attributes,
                 Realise::No, boundary);
}

NodeId mount_leaf(NodeId parent, std::string_view kind, qev::AnyValue props,
                  LayoutAttributes attributes) {
    return mount(parent, kind, std::move(props), NativeLayout::shared(), attributes, Realise::Yes,
                 LayoutBoundary::No);
}

NodeId mount_piece(NodeId parent, std::string_view kind, qev::AnyValue props, LayoutHandle layout,
                   LayoutAttributes attributes, LayoutBoundary boundary) {
    return mount(parent, kind, std::move(props), std::move(layout), attributes, Realise::Yes,
                 boundary);
}

}  // namespace qev_core::tree
