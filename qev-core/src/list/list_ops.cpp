// List updates pushed through the tree and the guarded row edits.
#include "qev_core/list/list_ops.hpp"

#include <algorithm>

#include "qev/quoted.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"

namespace qev_core::list {

using tree::NativeTree;
using tree::with_tree;

void set_row_model(NodeId list, std::shared_ptr<ListRowModel> model) {
    with_tree([&](NativeTree& t) { t.set_list_model(list, std::move(model)); });
}

// Refreshes the whole list. `delete_row` and `reorder_row` call it after changing the model, so
// the widget reads the rows as they are after the edit.
void push_list_update(NodeId list) {
    tree::refresh_list(list);
}

// Sends just the given row records, for changes that do not need the whole refresh of
// `push_list_update`.
void push_list_props(NodeId list, std::vector<qev_spec::list_update::RowRecord> edits) {
    with_tree([&](NativeTree& t) { t.refresh_list_rows(list, std::move(edits)); });
}

void push_list_values(NodeId list, std::vector<uint64_t> rows) {
    with_tree([&](NativeTree& t) { t.set_list_values(list, std::move(rows)); });
}

namespace {
constexpr const char* no_list = "no list at this node";
constexpr const char* out_of_bounds = "row index out of bounds";
}  // namespace

// The checks go from cheap to specific, with the bounds check ahead of the guard so that the guard
// is not asked about a row that does not exist. An error return leaves the model untouched and
// pushes no update.
std::expected<void, std::string> delete_row(NodeId list, uint64_t index) {
    // The shared pointer keeps the model alive through the call, even if the guard or the deletion
    // replaces the list's model.
    const std::shared_ptr<ListRowModel> model = tree::list_model(list);
    if (!model) return std::unexpected(no_list);
    if (!model->deletable()) return std::unexpected("list is not deletable");
    if (index >= model->row_count()) return std::unexpected(out_of_bounds);
    if (!model->delete_allowed(index)) return std::unexpected("delete denied by the guard");
    model->delete_row(index);
    push_list_update(list);
    return {};
}

// Returns the index where the row ended up, which can differ from `to` because the model may
// redirect the drop.
std::expected<uint64_t, std::string> reorder_row(NodeId list, uint64_t from, uint64_t to) {
    const std::shared_ptr<ListRowModel> model = tree::list_model(list);
    if (!model) return std::unexpected(no_list);
    if (!model->reorderable()) return std::unexpected("list is not reorderable");
    const uint64_t count = model->row_count();
    if (from >= count || to >= count) return std::unexpected(out_of_bounds);
    // No destination and a negative destination both count as a refusal.
    const int64_t answer = model->drop_destination(from, to).value_or(-1);
    if (answer < 0) return std::unexpected("reorder denied by the guard");
    // Pulls an answer past the end back to the last row: with 5 rows, 9 becomes 4. `count - 1`
    // cannot wrap, since `from < count` has already ruled out an empty list.
    const uint64_t target = std::min(static_cast<uint64_t>(answer), count - 1);
    // A drop that resolves to the row's own place moves nothing, yet still refreshes the list and
    // succeeds.
    if (target != from) model->move_row(from, target);
    push_list_update(list);
    return target;
}

std::expected<std::string, std::string> run_swipe_action(
    NodeId list, uint64_t row, SwipeEdge edge, uint64_t action,
    std::optional<std::string> expected_label) {
    const std::shared_ptr<ListRowModel> model = tree::list_model(list);
    if (!model) return std::unexpected(no_list);
    if (!model->has_row_actions()) return std::unexpected("list has no swipe actions");
    if (row >= model->row_count()) return std::unexpected(out_of_bounds);
    // The offer is asked for at the moment of the press, and `action` is an index into the offer
    // for this row and edge alone.
    const std::vector<ActionOffer> offers = model->row_actions(row, edge);
    if (action >= offers.size()) return std::unexpected("no such action in this row's offer");
    // Refers into the local `offers`, not the model, so the label is still valid for the return
    // after `swipe` has changed the rows.
    const std::string& label = offers[action].label;
    // Lets a caller make sure the index still means the action it saw: expecting "Delete" where
    // the offer now holds "Archive" gives an error and nothing is pressed. Without an expected
    // label the index alone decides.
    if (expected_label && *expected_label != label) {
        return std::unexpected("the offer holds " + qev::debug_quoted(label) + ", expected " +
                               qev::debug_quoted(*expected_label) + " \u2014 not pressed");
    }
    model->swipe(row, edge, action);
    return label;
}

}  // namespace qev_core::list

namespace qev_core::tree {

std::expected<void, std::string> move_outline_row(NodeId outline, uint64_t row,
                                                  std::optional<uint64_t> parent, uint64_t index,
                                                  uint64_t extra) {
    const std::shared_ptr<OutlineRowModel> model = outline_model(outline);
    if (!model) return std::unexpected("no tree at this node");
    if (!model->movable()) return std::unexpected("tree is not movable");
    // The guard gets the same four arguments as the move below, so it judges exactly the move that
    // would be made. Ranges are not checked here; they are left to the model.
    if (model->move_refused(row, parent, index, extra))
        return std::unexpected("move denied by the guard");
    model->move_outline_row(row, parent, index, extra);
    return {};
}

}  // namespace qev_core::tree
