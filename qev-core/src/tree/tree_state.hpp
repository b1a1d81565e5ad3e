// The native tree's mutable state, for the parts of the core that keep it:
// the layout passes (removed widgets), the root and window bookkeeping (the
// roots) and the row tables (the list and outline models), and their tests.
// Not installed: the toolkit backends reach the tree through its operations
// and its read-only `roots()`.
#pragma once

#include <unordered_map>
#include <vector>

#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

class TreeState {
  public:
    static std::vector<RootEntry>& roots(NativeTree& tree) noexcept { return tree.roots_; }
    static std::vector<PendingRemoval>& pending_removals(NativeTree& tree) noexcept {
        return tree.pending_removals_;
    }
    static std::unordered_map<NodeId, ListModelEntry>& list_models(NativeTree& tree) noexcept {
        return tree.list_models_;
    }
    static std::unordered_map<NodeId, OutlineModelEntry>& outline_models(
        NativeTree& tree) noexcept {
        return tree.outline_models_;
    }
};

}  // namespace qev_core::tree
