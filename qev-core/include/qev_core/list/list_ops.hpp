// List and outline operations: installing a list's row model, the updates a
// list piece pushes to its node, and the guarded row edits the automation
// layer drives (delete, reorder, swipe action, outline move).
//
// The guarded edits borrow the tree only to look the model up; the model's
// guards and edits run with the tree free, so they may post events and
// mount nodes. Every refusal is an error text for the caller, never a
// programming error; index checks run before any guard is asked.
//
// The scroll requests are `qev_core::tree::scroll_list_to_end` and
// `scroll_list_to_row` (tree_ops.hpp).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qev_core/layout/node_id.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_core::list {

// Installs or replaces the node's row model; the toolkit gets its driver.
void set_row_model(NodeId list, std::shared_ptr<ListRowModel> model);
// The rows changed: the toolkit re-reads the count and the keys.
void push_list_update(NodeId list);
// Applies row edits (insert, remove, move) to the toolkit's rows.
void push_list_props(NodeId list, std::vector<qev_spec::list_update::RowRecord> edits);
// The selected rows.
void push_list_values(NodeId list, std::vector<uint64_t> rows);

// Deletes row `index` when the model allows it, then refreshes the list.
std::expected<void, std::string> delete_row(NodeId list, uint64_t index);
// Moves row `from` towards `to` as the reorder guard decides (clamped to
// the last row), refreshes the list and answers the index the row ended at.
std::expected<uint64_t, std::string> reorder_row(NodeId list, uint64_t from, uint64_t to);
// Presses action `action` of the row's offer at `edge` and answers its
// label; with `expected_label`, only when the offer holds that label.
std::expected<std::string, std::string> run_swipe_action(
    NodeId list, uint64_t row, SwipeEdge edge, uint64_t action,
    std::optional<std::string> expected_label = std::nullopt);

}  // namespace qev_core::list

namespace qev_core::tree {

// Moves an outline row under `parent` at `index` unless the model refuses.
std::expected<void, std::string> move_outline_row(NodeId outline, uint64_t row,
                                                  std::optional<uint64_t> parent, uint64_t index,
                                                  uint64_t extra);

}  // namespace qev_core::tree
