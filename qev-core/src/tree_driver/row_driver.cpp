// The row driver: binds, sizes and recycles the toolkit's row widgets through
// the tree's row-cell operations.
#include "qev_core/tree_driver/row_driver.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::tree_driver {
namespace {

using WidgetKey = tree::WidgetKey;

// Per list or outline node: each row widget's last bound key, and for each
// key the widget that was bound to it last (a key the toolkit has moved to
// another widget is not released when the widget it left is unbound).
struct WidgetRows {
    // Two widgets can hold the same key for a while: when key 7 moves from widget A to B, both A
    // and B map to 7 here, while `widget_of_key` maps 7 to B alone.
    std::unordered_map<WidgetKey, uint64_t> key_of_widget;
    std::unordered_map<uint64_t, WidgetKey> widget_of_key;
};

std::unordered_map<NodeId, WidgetRows>& widget_rows() {
    // Each thread has its own map and no lock is taken, so a node's rows must be bound and unbound
    // on the same thread.
    thread_local std::unordered_map<NodeId, WidgetRows> rows;
    return rows;
}

// Uses `find` throughout, so asking about an unknown node or widget adds no empty entry.
std::optional<uint64_t> key_of(NodeId node, const tree::WidgetRef& widget) {
    const auto& all = widget_rows();
    const auto list = all.find(node);
    if (list == all.end()) return std::nullopt;
    const auto row = list->second.key_of_widget.find(widget.key());
    if (row == list->second.key_of_widget.end()) return std::nullopt;
    return row->second;
}

// The tree operations of one row kind.
struct RowOps {
    std::shared_ptr<ListRowModel> (*model)(const tree::NativeTree&, NodeId);
    std::optional<tree::RowCellResult> (*cell)(NodeId, uint64_t, const tree::WidgetRef&);
    void (*bind)(NodeId, uint64_t, NodeId, tree::OwnerKey, std::shared_ptr<RowState>);
    void (*lay_out)(NodeId, uint64_t);
    bool (*set_width)(NodeId, uint64_t, double);
    bool (*unbind)(NodeId, uint64_t);
    // True when the item passed to `bind` is already the row's key; false when it is a position
    // that the source must translate.
    bool items_are_keys;
};

const RowOps list_ops{
    [](const tree::NativeTree& t, NodeId n) { return t.list_model(n); },
    &tree::list_cell,
    &tree::bind_list_row,
    &tree::lay_out_list_row,
    &tree::set_list_row_width,
    &tree::unbind_list_row,
    false,
};

// The explicit return type gives the lambda the signature the table's function pointer needs.
const RowOps outline_ops{
    [](const tree::NativeTree& t, NodeId n) -> std::shared_ptr<ListRowModel> {
        return t.outline_model(n);
    },
    &tree::outline_cell,
    &tree::bind_outline_row,
    &tree::lay_out_outline_row,
    &tree::set_outline_row_width,
    &tree::unbind_outline_row,
    true,
};

// Collected in one tree access and carried out of it, so that the row is built outside that
// callback.
struct Served {
    std::shared_ptr<ListRowModel> model;  // keeps `source` alive
    RowSource* source = nullptr;
    tree::OwnerKey list_owner{};
};

// Finds the model, key and cell, then either rebinds the state the cell already has or builds a
// new row in it. Skipped means that no row source or cell was found; the widget maps are then not
// updated for this widget.
BindOutcome bind(const RowOps& ops, NodeId node, const tree::WidgetRef& widget, uint64_t item) {
    const std::optional<Served> served = tree::try_with_tree([&](tree::NativeTree& t) {
        Served s;
        s.model = ops.model(t, node);
        // A null model and a model that is no RowSource both give a null source, which ends in
        // Skipped.
        s.source = dynamic_cast<RowSource*>(s.model.get());
        if (const tree::NodeRecord* r = t.lookup(node)) s.list_owner = r->owner;
        // The maps of removed lists go here; a handful of lists exist at once.
        std::erase_if(widget_rows(), [&t](const auto& entry) { return !t.is_live(entry.first); });
        return s;
    });
    if (!served || served->source == nullptr) return BindOutcome::Skipped;
    RowSource& source = *served->source;

    const uint64_t key = ops.items_are_keys ? item : source.key_at(item);
    const std::optional<tree::RowCellResult> cell = ops.cell(node, key, widget);
    if (!cell) return BindOutcome::Skipped;
    // A null widget still gets its row built, but it is not recorded, so later width and unbind
    // calls cannot find it.
    if (widget) {
        WidgetRows& shown = widget_rows()[node];
        shown.key_of_widget[widget.key()] = key;
        shown.widget_of_key[key] = widget.key();
    }

    BindOutcome outcome = BindOutcome::Rebound;
    if (cell->state) {
        // The row's content is reused and only told its new item. A state that is not a DrivenRow
        // is left as it is.
        if (const auto* row = dynamic_cast<const DrivenRow*>(cell->state.get())) row->rebind(item);
    } else {
        // Falls back to the current owner when the list's owner is gone or its node was not found.
        const tree::OwnerKey parent = qev_reactive::owner_is_alive(served->list_owner)
                                          ? served->list_owner
                                          : qev_reactive::current_owner();
        // Each built row gets its own owner, handed over in `ops.bind` together with the state, on
        // the failure path as well.
        const tree::OwnerKey owner = qev_reactive::create_child_owner_of(parent);
        RowRebind rebind;
        try {
            rebind =
                qev_reactive::with_owner(owner, [&] { return source.build_row(item, cell->cell); });
        } catch (...) {
            // Recorded all the same, so that the cell leaves with the list.
            ops.bind(node, key, cell->cell, owner, std::make_shared<DrivenRow>(RowRebind{}));
            throw;
        }
        ops.bind(node, key, cell->cell, owner, std::make_shared<DrivenRow>(std::move(rebind)));
        outcome = BindOutcome::Built;
    }
    // Pending effects run before the layout, so that the row is measured with what they changed.
    qev_reactive::flush_effects();
    ops.lay_out(node, key);
    return outcome;
}

void set_width(const RowOps& ops, NodeId node, const tree::WidgetRef& widget, double width) {
    if (const std::optional<uint64_t> key = key_of(node, widget)) ops.set_width(node, *key, width);
}

// The widget shows nothing any more; its key's row is released only when no
// other widget has been bound to that key since.
void unbind(const RowOps& ops, NodeId node, const tree::WidgetRef& widget) {
    auto list = widget_rows().find(node);
    if (list == widget_rows().end()) return;
    WidgetRows& shown = list->second;
    const auto row = shown.key_of_widget.find(widget.key());
    if (row == shown.key_of_widget.end()) return;
    const uint64_t key = row->second;
    shown.key_of_widget.erase(row);
    const auto last = shown.widget_of_key.find(key);
    // If key 7 went from A to B, unbinding A stops here because B is the last widget; unbinding B
    // later passes and releases the row. Releasing on A's call would take the row away from B.
    if (last == shown.widget_of_key.end() || last->second != widget.key()) return;
    shown.widget_of_key.erase(last);
    ops.unbind(node, key);
}

}  // namespace

BindOutcome bind_row(NodeId list, const tree::WidgetRef& row_widget, uint64_t position) {
    return bind(list_ops, list, row_widget, position);
}

void set_row_width(NodeId list, const tree::WidgetRef& row_widget, double width) {
    set_width(list_ops, list, row_widget, width);
}

void unbind_row(NodeId list, const tree::WidgetRef& row_widget) {
    unbind(list_ops, list, row_widget);
}

// Points rows that are already shown at new positions. False means that no widget map was changed
// and no row rebound here, so the caller has to refresh the rows another way; an empty list of
// rows counts as done.
bool rebind_in_place(NodeId list, const std::vector<std::pair<tree::WidgetRef, uint64_t>>& rows) {
    const std::shared_ptr<ListRowModel> model = tree::list_model(list);
    const auto* source = dynamic_cast<const RowSource*>(model.get());
    // A null model also makes `source` null, so this test must come first to keep `model` from
    // being dereferenced.
    if (source == nullptr || !model->rows_follow_keys()) return false;
    if (rows.empty()) return true;
    std::vector<std::pair<WidgetKey, uint64_t>> keys;
    keys.reserve(rows.size());
    for (const auto& [widget, position] : rows)
        keys.emplace_back(widget.key(), source->key_at(position));
    // The answer is read by index alongside `rows` and `keys`; a null entry marks a row without a
    // state to reuse.
    const auto states = tree::retarget_list_rows(list, keys);
    if (!states) return false;
    WidgetRows& shown = widget_rows()[list];
    for (size_t i = 0; i < rows.size(); ++i) {
        if ((*states)[i] == nullptr) continue;
        shown.key_of_widget[keys[i].first] = keys[i].second;
        shown.widget_of_key[keys[i].second] = keys[i].first;
        if (const auto* row = dynamic_cast<const DrivenRow*>((*states)[i].get()))
            row->rebind(rows[i].second);
    }
    // One flush serves the whole batch, after the last rebind and before the first layout.
    qev_reactive::flush_effects();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Rows without a reusable state take the full `bind` path, which records the widget and
        // does its own flush and layout.
        if ((*states)[i] != nullptr)
            list_ops.lay_out(list, keys[i].second);
        else
            bind(list_ops, list, rows[i].first, rows[i].second);
    }
    return true;
}

BindOutcome bind_outline_row(NodeId outline, const tree::WidgetRef& row_widget, uint64_t key) {
    return bind(outline_ops, outline, row_widget, key);
}

void set_outline_row_width(NodeId outline, const tree::WidgetRef& row_widget, double width) {
    set_width(outline_ops, outline, row_widget, width);
}

void unbind_outline_row(NodeId outline, const tree::WidgetRef& row_widget) {
    unbind(outline_ops, outline, row_widget);
}

// Drops the bookkeeping only; no row is released through the tree. Unbinding one of the node's
// widgets afterwards finds nothing and does nothing.
void forget_rows_of(NodeId node) {
    widget_rows().erase(node);
}

}  // namespace qev_core::tree_driver
