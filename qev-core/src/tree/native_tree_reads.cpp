// The native tree's reads: what a node is, holds and shows, and the audit of
// every node.
#include "qev_core/tree/native_tree.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_core::tree {

// ---- Reads ----

std::size_t NativeTree::child_count(NodeId node) const {
    // lookup gives null for an id that names no live node, so a dead node reports 0 children, the
    // same answer as a live leaf; is_live tells the two apart.
    const NodeRecord* r = lookup(node);
    return r ? r->children.size() : 0;
}

NodeId NativeTree::first_child(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r && !r->children.empty() ? r->children.front() : NodeId{};
}

// An empty result means either a dead node or a live one whose record has no piece kind, and
// set_text treats both as nothing to update.
std::optional<qev_spec::PieceKind> NativeTree::node_piece_kind(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->piece_kind : std::nullopt;
}

std::string NativeTree::node_kind(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->kind : std::string();
}

std::optional<std::string> NativeTree::element_id_of(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->element_id : std::nullopt;
}

std::optional<WidgetRef> NativeTree::native_view_of(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r && r->is_native() ? r->native_view : std::nullopt;
}

std::optional<Rect> NativeTree::node_frame(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->frame : std::nullopt;
}

std::optional<ValueSnapshot> NativeTree::node_value(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? std::optional<ValueSnapshot>(r->value) : std::nullopt;
}

std::optional<AccessibilityInfo> NativeTree::accessibility_of(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? std::optional<AccessibilityInfo>(r->accessibility) : std::nullopt;
}

// The result is a fresh default record and carries nothing stored on the node; its presence alone
// says that the node is live and native.
std::optional<AccessibilityInfo> NativeTree::empty_accessibility(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r && r->is_native() ? std::optional<AccessibilityInfo>(AccessibilityInfo{})
                               : std::nullopt;
}

std::vector<NodeAudit> NativeTree::nodes() {
    std::vector<NodeAudit> out;
    for_each_node([&](NodeId, const NodeRecord& r) {
        // Both tests must come before the dereferences of element_id and native_view below.
        if (!r.element_id || !r.is_native()) return;
        NodeAudit audit{*r.element_id, r.kind, r.accessibility};
        // inspected is set only when the toolkit answers, which keeps a node it could not inspect
        // apart from one whose native record is blank.
        if (auto native = toolkit_->inspect_accessibility(*this, *r.native_view)) {
            audit.native = std::move(*native);
            audit.inspected = true;
        }
        out.push_back(std::move(audit));
    });
    return out;
}

NodeId NativeTree::find_by_id(std::string_view element_id) const {
    NodeId found{};
    for_each_node([&](NodeId id, const NodeRecord& r) {
        // The callback cannot end the visit, so the is_none test makes the first match win when
        // two nodes carry the same id. With no match the none id is returned.
        if (found.is_none() && r.element_id && *r.element_id == element_id) found = id;
    });
    return found;
}

}  // namespace qev_core::tree
