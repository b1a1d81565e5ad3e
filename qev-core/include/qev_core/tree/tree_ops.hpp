// Small tree operations for the shell services and the automation: each
// borrows the tree, makes the native tree calls named beside it, and releases.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

// The accessibility label when non-empty, else the shown value text when
// non-empty, else none (46, 45).
std::optional<std::string> node_text(NodeId node);
// The live node that carries the first element id of the list, or none; an
// empty list is a programming error (49).
std::optional<NodeId> find_by_id(std::span<const std::string> element_ids);
std::optional<NodeId> find_by_id(std::string_view element_id);
// The first root's placed size, or none (64, 44).
std::optional<Size> root_size();
// y + height of the frame of the node's first child; 0 without one (40, 44).
double content_bottom(NodeId node);
// Record a root's new size, request layout and lay out at once (69/68, 35, 36).
void resize_root_now(NodeId root, double width, double height);
void set_root_size_now(NodeId root, double width, double height);
// Pushes the text as a text field's or text area's text property and posts
// TextChanged to the node; other kinds: nothing (41, 26).
void set_text(NodeId node, std::string text);
void set_native_prop(NodeId node, qev::AnyValue value);    // 26
void add_node_handler(NodeId node, NodeHandler handler);   // 9
void install_menu_bar(qev::AnyValue menu);                 // 20
void install_toolbar(NodeId window, qev::AnyValue items);  // 22
void update_toolbar(NodeId window, qev::AnyValue update);  // 23

}  // namespace qev_core::tree

namespace qev_core::piece_ops {

using PieceOperation = qev::SharedFn<qev::AnyValue(NodeId node, qev::AnyRef argument)>;
// The operation registered for (kind, name); nothing registers one in this
// system, so every lookup misses.
std::optional<PieceOperation> lookup(std::string_view kind, std::string_view name);

}  // namespace qev_core::piece_ops
