// Mounting: how pieces turn into nodes.
//
// Each mount creates one node through the installed tree, lets the events the
// creation produced run, and then attaches the node under its parent; it
// answers the new node's id. The current reactive owner owns the node.
#pragma once

#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev/any_value.hpp"
#include "qev_core/layout/layout.hpp"
#include "qev_core/layout/layout_attributes.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

// The layout of a native leaf: it measures what the node's own widget
// measures and places nothing.
class NativeLayout final : public Layout {
  public:
    Size measure(LayoutChildren& children, std::span<const NodeId> ids,
                 ProposedSize proposal) const override;
    void place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const override;
    static LayoutHandle shared();
};

// A node of the layout kind (`qev_spec::kLayoutKind`): no widget, empty props, the given layout.
NodeId mount_layout(NodeId parent, LayoutHandle layout, LayoutAttributes attributes,
                    LayoutBoundary boundary);
// A native leaf: the given kind and props, the native layout, no boundary.
NodeId mount_leaf(NodeId parent, std::string_view kind, qev::AnyValue props,
                  LayoutAttributes attributes);
// A native container: the given kind, props and layout.
NodeId mount_piece(NodeId parent, std::string_view kind, qev::AnyValue props, LayoutHandle layout,
                   LayoutAttributes attributes, LayoutBoundary boundary);
// The same for the built-in kinds.
inline NodeId mount_leaf(NodeId parent, qev_spec::PieceKind kind, qev::AnyValue props,
                         LayoutAttributes attributes) {
    return mount_leaf(parent, qev_spec::piece_kind_name(kind), std::move(props), attributes);
}
inline NodeId mount_piece(NodeId parent, qev_spec::PieceKind kind, qev::AnyValue props,
                          LayoutHandle layout, LayoutAttributes attributes,
                          LayoutBoundary boundary) {
    return mount_piece(parent, qev_spec::piece_kind_name(kind), std::move(props), std::move(layout),
                       attributes, boundary);
}

// Consumes one piece by calling its build with the parent; the piece's
// storage is released when the build returns or fails.
template <class Piece>
NodeId build_piece(Piece piece, NodeId parent) {
    Piece owned = std::move(piece);
    if constexpr (requires { owned->build(parent); }) {
        return std::move(owned)->build(parent);
    } else {
        return std::move(owned).build(parent);
    }
}

// Builds the pieces in list order under one parent; when one fails, the
// pieces not yet built are dropped with the list.
template <class Piece>
void build_pieces(std::vector<Piece> pieces, NodeId parent) {
    for (Piece& piece : pieces) build_piece(std::move(piece), parent);
}

}  // namespace qev_core::tree
