// The row driver: what the toolkit's list and outline widgets call while they
// bind, size and recycle row widgets, translated into the tree's row-cell
// operations.
//
// Terms
// - Item: what the toolkit binds a row widget to: a row position for lists,
//   the row key for outlines. A list position becomes a key through the
//   model's `key_at`.
// - Row source: the part of a row model that builds rows. A model that the
//   driver serves implements `RowSource` beside the row model interface the
//   tree reads; a model without one is left alone.
//
// Invariants
// 1. Every cell the driver obtains for a new key is recorded in the list's row
//    table, also when building the row fails, so it is removed with the list.
// 2. A row widget maps to the key it was bound to last; width reports and
//    unbinds of that widget address that key. Rebinding a widget to another
//    key re-points the map (the tree moves the key's cell to the widget and
//    takes the previous cell off it). An unbind releases the key's row only
//    while that widget is the one bound to the key last: a toolkit that
//    rebuilds its row widgets binds the new ones before it lets the old go.
// 3. Nothing is held across the calls into the row source, the reactive
//    runtime or the tree; while the tree is busy (the toolkit is installing a
//    model) a bind leaves the row untouched.
//
// Failures: a failing row build travels to the toolkit callback's guard after
// the row is recorded (invariant 1); the rows' owners belong to the list
// node's owner, so they are disposed with the list's scope or the list.
#pragma once

#include <cstdint>
#include <memory>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_core/tree/native_types.hpp"

namespace qev_core::tree_driver {

// Updates a realised row's pieces for the item it is bound to now.
using RowRebind = qev::SharedFn<void(uint64_t item)>;

class RowSource {
  public:
    virtual ~RowSource() = default;
    // The key of the row at a list position (outlines pass keys as items).
    virtual uint64_t key_at(uint64_t position) const = 0;
    // Builds the row's pieces under `cell`, with the row's own owner current,
    // and answers how to update them when the row is bound again; an empty
    // answer means the row never changes.
    virtual RowRebind build_row(uint64_t item, NodeId cell) = 0;
};

// The driver's per-row state in the tree's row table.
class DrivenRow final : public RowState {
  public:
    explicit DrivenRow(RowRebind rebind) : rebind_(std::move(rebind)) {}
    void rebind(uint64_t item) const {
        if (rebind_) rebind_(item);
    }

  private:
    RowRebind rebind_;
};

// What a bind did (for the toolkit's logs and tests).
enum class BindOutcome : uint8_t {
    Built = 0,    // a new cell, the row built and recorded
    Rebound = 1,  // the key's cell came back and its row was updated
    Skipped = 2,  // the tree was busy, or the node has no served model
};

// The toolkit binds a row widget of a list to a position.
BindOutcome bind_row(NodeId list, const tree::WidgetRef& row_widget, uint64_t position);
// The toolkit reports the width of a row widget of a list.
void set_row_width(NodeId list, const tree::WidgetRef& row_widget, double width);
// The toolkit recycles a row widget of a list or lets it go: the row it
// showed is put away (see `CorePasses::unbind_list_row`).
void unbind_row(NodeId list, const tree::WidgetRef& row_widget);

// For a list whose rows follow their keys (`ListRowModel::rows_follow_keys`),
// the toolkit may keep its row widgets when the rows are all replaced: each
// of `rows` (a widget and the position it shows) then shows the key at its
// position. The row the widget hosts is pointed at that key and updated
// where it is, rather than another row being built or moved into the
// widget; a widget hosting no row is bound as usual. False, and nothing
// done, when the list's rows do not follow their keys: the toolkit then
// replaces its row widgets.
bool rebind_in_place(NodeId list, const std::vector<std::pair<tree::WidgetRef, uint64_t>>& rows);

// The same for outlines, whose items are row keys.
BindOutcome bind_outline_row(NodeId outline, const tree::WidgetRef& row_widget, uint64_t key);
void set_outline_row_width(NodeId outline, const tree::WidgetRef& row_widget, double width);
void unbind_outline_row(NodeId outline, const tree::WidgetRef& row_widget);

// Forgets the widget map of a list or outline node. Maps of removed nodes are
// also dropped by the next bind.
void forget_rows_of(NodeId node);

}  // namespace qev_core::tree_driver
