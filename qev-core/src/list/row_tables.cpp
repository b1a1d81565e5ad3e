// Row tables of lists and outlines: installing models, realising, binding,
// hiding and reusing row cells, laying rows out, and the list and outline
// widget updates.
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/prop_updates.hpp"
#include "tree/deferred_disposal.hpp"
#include "tree/tree_state.hpp"

namespace qev_core::frame {

namespace {

constexpr qev_spec::PieceKind list_kind = qev_spec::PieceKind::List;
// To the toolkit an outline is the `Tree` piece kind; `tree` in this code otherwise means the
// native node tree.
constexpr qev_spec::PieceKind outline_kind = qev_spec::PieceKind::Tree;

// Overloaded on the model type, as is `hand_to_toolkit` on the wrapper type, so that
// `install_model` can be written once for lists and outlines.
std::shared_ptr<const ListModelWrapper> wrap(NodeId node, std::shared_ptr<ListRowModel> model) {
    return list::wrap_list_model(node, std::move(model));
}
std::shared_ptr<const OutlineModelWrapper> wrap(NodeId node,
                                                std::shared_ptr<OutlineRowModel> model) {
    return list::wrap_outline_model(node, std::move(model));
}

void hand_to_toolkit(tree::NativeTree& tree, const tree::WidgetRef& widget,
                     std::shared_ptr<const ListModelWrapper> wrapper) {
    tree.toolkit().set_list_rows(tree, widget, std::move(wrapper));
}
void hand_to_toolkit(tree::NativeTree& tree, const tree::WidgetRef& widget,
                     std::shared_ptr<const OutlineModelWrapper> wrapper) {
    tree.toolkit().set_tree_rows(tree, widget, std::move(wrapper));
}

// Hands one widget update to a live, native list or outline node; a node
// that is gone or has no widget drops it.
template <class Update>
void send_update(tree::NativeTree& tree, NodeId node, qev_spec::PieceKind kind, Update update) {
    const tree::NodeRecord* r = tree.lookup(node);
    if (r == nullptr || !r->is_native()) return;
    // A copy of the reference, because the toolkit call receives the tree and may change the
    // record that `r` points to.
    const tree::WidgetRef widget = *r->native_view;
    // `update` is a local passed by reference, so it is valid just for the duration of this call.
    tree.toolkit().apply_props(tree, widget, kind, qev::AnyRef::to(update), std::nullopt);
}

// Releases a replaced row: its owner is disposed once the tree is released,
// and its cell goes with its subtree unless the replacement reuses it.
void retire_row(tree::NativeTree& tree, tree::RowEntry& row, NodeId kept_cell,
                tree::OwnerKey kept_owner) {
    // The row state is let go first, before its owner is queued for disposal. Callers that replace
    // nothing pass `NodeId{}` and `OwnerKey{}`, which keep neither cell nor owner.
    row.state.reset();
    if (row.owner != kept_owner) tree::defer_owner_disposal(row.owner);
    if (row.cell != kept_cell) tree.remove_subtree(row.cell);
}

// A node without a table entry and an entry without a model both count as zero rows, so the scroll
// calls treat them like an empty list.
template <class Entry>
uint64_t row_count_of(std::unordered_map<NodeId, Entry>& table, NodeId node) {
    const auto it = table.find(node);
    if (it == table.end() || !it->second.model) return 0;
    return it->second.model->row_count();
}

}  // namespace

template <class Entry, class Model>
void CorePasses::install_model(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                               NodeId node, std::shared_ptr<Model> model) {
    // Takes the old entry out whole, so that the new one is already in the table when the old rows
    // are retired. Anything that looks the node up during the removal finds the new model with no
    // rows.
    Entry replaced;
    bool had_entry = false;
    if (auto it = table.find(node); it != table.end()) {
        replaced = std::move(it->second);
        had_entry = true;
    }
    // The model is copied here because the wrapper below takes the argument itself.
    table[node] = Entry{model, {}};
    // The old rows are unreachable once their table is gone: retire them
    // rather than leave their cells and owners behind.
    if (had_entry) {
        for (tree::RowEntry& row : replaced.rows) retire_row(tree, row, NodeId{}, tree::OwnerKey{});
    }

    auto wrapper = wrap(node, std::move(model));
    const tree::NodeRecord* r = tree.lookup(node);
    // Without a widget the model still stays in the table; only the hand-over to the toolkit is
    // skipped.
    if (r == nullptr || !r->is_native()) return;
    const tree::WidgetRef widget = *r->native_view;
    hand_to_toolkit(tree, widget, std::move(wrapper));
}

// Ends in one of three ways: the key's own row is moved to the widget, a hidden row is rebound to
// the key, or a new cell is built. A new cell comes back with a null state and is not in the table
// until `bind_row` puts it there.
template <class Entry>
tree::RowCellResult CorePasses::row_cell(tree::NativeTree& tree,
                                         std::unordered_map<NodeId, Entry>& table, NodeId node,
                                         uint64_t key, const tree::WidgetRef& row_widget,
                                         LayoutHandle cell_layout) {
    const auto rehost = [&](const tree::RowEntry& row) {
        // Cell and state are copied before the calls below, since `row` refers into the table and
        // those calls work on the tree.
        const NodeId cell = row.cell;
        std::shared_ptr<RowState> state = row.state;
        // Comes before the move: it clears the widget of the cell it showed until now, so that the
        // children of two cells do not share one container.
        host_cell_in(tree, cell, row_widget);
        move_cell_to_widget(tree, cell, row_widget);
        tree.restore_element_ids(cell);
        return tree::RowCellResult{std::move(state), cell};
    };
    if (auto it = table.find(node); it != table.end()) {
        std::vector<tree::RowEntry>& rows = it->second.rows;
        if (const tree::RowEntry* row = it->second.find_row(key)) return rehost(*row);
        // Rows no widget shows stay realised for a while, so that scrolling
        // back finds them; past `spare_rows` of them a new key takes the
        // one put away longest ago and rebinds it, so a long list keeps as
        // many rows as the toolkit has row widgets, plus the spares. Only
        // rows that follow their keys are taken: another row would go on
        // showing the key it was built for (such rows are built anew, and
        // the spares past the limit are retired as they are put away).
        const auto hidden = [this](const tree::RowEntry& r) {
            return unhosted_cells_.contains(r.cell);
        };
        // Without a row widget no row is taken over, and the new cell is built without a native
        // view. The count covers hidden rows only, and must exceed the limit, so exactly
        // `spare_rows` hidden rows are left alone.
        if (row_widget && static_cast<size_t>(std::ranges::count_if(rows, hidden)) > spare_rows) {
            if (it->second.model && it->second.model->rows_follow_keys()) {
                // Picks the first hidden entry in table order, where rows join at the back when
                // bound or reused. The count above guarantees that there is one.
                const auto oldest = std::ranges::find_if(rows, hidden);
                tree::RowEntry reused = std::move(*oldest);
                rows.erase(oldest);
                reused.key = key;
                // The width was assigned for the old key. Until a new one is set, `lay_out_row`
                // falls back to the width of the list.
                reused.assigned_width.reset();
                // Goes to the back of the table, which makes it the last candidate for the next
                // reuse.
                rows.push_back(std::move(reused));
                return rehost(rows.back());
            }
            retire_spare_rows(tree, it->second);
        }
    }
    tree::NodeRecord record;
    record.set_kind(qev_spec::piece_kind_name(qev_spec::PieceKind::ListCell));
    record.layout = std::move(cell_layout);
    // The cell gets an owner of its own, so that disposing of one row's reactive content leaves
    // the other rows alone.
    record.owner = qev_reactive::create_child_owner();
    record.layout_boundary = true;
    // Stays set until `row_layout` has placed the cell.
    record.needs_layout = true;
    record.value.enabled = 0;
    if (row_widget) record.native_view = tree.toolkit().ref_sink(tree, row_widget);
    const NodeId cell = tree.insert(std::move(record));
    host_cell_in(tree, cell, row_widget);
    return tree::RowCellResult{nullptr, cell};
}

// Keeps `cell_of_widget_` at one cell per widget. A different live cell found there is put away
// before the entry is overwritten; a null widget changes nothing.
void CorePasses::host_cell_in(tree::NativeTree& tree, NodeId cell, const tree::WidgetRef& widget) {
    if (!widget) return;
    const auto it = cell_of_widget_.find(widget.key());
    if (it != cell_of_widget_.end() && it->second != cell && tree.is_live(it->second)) {
        unhost_cell(tree, it->second);
    }
    cell_of_widget_[widget.key()] = cell;
}

void CorePasses::unhost_cell(tree::NativeTree& tree, NodeId cell) {
    // Membership in `unhosted_cells_` means that the children are already off the widget, so a
    // second call must not detach them again.
    if (unhosted_cells_.contains(cell)) return;
    const tree::NodeRecord* r = tree.lookup(cell);
    if (r == nullptr || !r->is_native()) return;
    const tree::WidgetRef host = *r->native_view;
    for (NodeId n : tree.native_views_under(cell)) {
        const tree::NodeRecord* nr = tree.lookup(n);
        if (nr == nullptr || !nr->is_native()) continue;
        const tree::WidgetRef child = *nr->native_view;
        tree.toolkit().detach_child(tree, host, child);
        // Forgets the frame last applied, so that the child is placed afresh when it is attached
        // again.
        applied_frames_.erase(n);
    }
    tree.hide_element_ids(cell);
    unhosted_cells_.insert(cell);
}

// Brings the cell's native children into `widget`, covering two cases that can coincide: the cell
// changes widgets, or it was put away and returns, perhaps to the same widget. A cell that is
// already shown there is left as it is.
void CorePasses::move_cell_to_widget(tree::NativeTree& tree, NodeId cell,
                                     const tree::WidgetRef& widget) {
    const tree::NodeRecord* r = tree.lookup(cell);
    if (r == nullptr || !widget || !r->is_native()) return;
    // The erase both clears the hidden mark and tells whether the children were already detached.
    const bool unhosted = unhosted_cells_.erase(cell) > 0;
    const bool same_widget = r->native_view->key() == widget.key();
    if (same_widget && !unhosted) return;

    const tree::WidgetRef old_widget = *r->native_view;
    // Collected while the record still names the old widget; the references are then reused for
    // detaching and attaching.
    const std::vector<NodeId> natives = tree.native_views_under(cell);
    std::vector<tree::WidgetRef> child_widgets;
    for (NodeId n : natives) {
        if (const tree::NodeRecord* nr = tree.lookup(n); nr != nullptr && nr->is_native()) {
            child_widgets.push_back(*nr->native_view);
        }
    }
    // `unhost_cell` has already detached the children of a hidden cell.
    if (!unhosted) {
        for (const tree::WidgetRef& w : child_widgets) {
            tree.toolkit().detach_child(tree, old_widget, w);
        }
    }
    tree::WidgetRef host = old_widget;
    if (!same_widget) {
        // The old widget may have been given to another cell in the meantime, and that cell's
        // entry must survive. So the entry goes only if it still names this cell.
        if (auto it = cell_of_widget_.find(old_widget.key());
            it != cell_of_widget_.end() && it->second == cell) {
            cell_of_widget_.erase(it);
        }
        host = tree.toolkit().ref_sink(tree, widget);
        // Looked up again instead of using `r`, because the toolkit calls above had the tree in
        // hand and may have moved or removed the record.
        tree::NodeRecord* moved = tree.lookup(cell);
        if (moved == nullptr) return;
        moved->native_view = host;
    }
    // Attaches at 0, 1, 2 and so on, which rebuilds the children in the order they were collected.
    for (std::size_t i = 0; i < child_widgets.size(); ++i) {
        tree.toolkit().attach_child(tree, host, child_widgets[i], i);
    }
    // The children sit in a new container: they must be placed again.
    for (NodeId n : natives) applied_frames_.erase(n);
    tree.invalidate_subtree(cell);
    tree.request_layout();
}

// Both containers hold cell ids that nothing clears when a subtree is removed. `install_model` and
// `bind_row` retire rows without touching them, so this sweep is what drops their entries.
void CorePasses::forget_dead_cells(const tree::NativeTree& tree) {
    std::erase_if(cell_of_widget_,
                  [&tree](const auto& item) { return !tree.is_live(item.second); });
    std::erase_if(unhosted_cells_, [&tree](NodeId cell) { return !tree.is_live(cell); });
}

template <class Entry>
void CorePasses::bind_row(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                          NodeId node, uint64_t key, NodeId cell, tree::OwnerKey owner,
                          std::shared_ptr<RowState> state) {
    const auto it = table.find(node);
    if (it == table.end()) return;  // the state is released with the argument
    // Both widths start unset, so the first layout of the row treats any width as new.
    tree::RowEntry fresh{key, std::nullopt, std::nullopt, cell, owner, std::move(state)};
    if (tree::RowEntry* existing = it->second.find_row(key)) {
        // The new row takes the old one's slot before the old one is retired, so the key keeps its
        // place and is not absent from the table in between.
        tree::RowEntry replaced = std::exchange(*existing, std::move(fresh));
        // Passing the new cell and owner spares whatever the two rows share: binding a key again
        // on the same cell must not remove that cell.
        retire_row(tree, replaced, cell, owner);
        return;
    }
    it->second.rows.push_back(std::move(fresh));
}

// Picks the width in order of precedence: the one assigned to the row, the width of the list's own
// frame, then the width of the first root. A row assigned 280 in a list 320 wide is laid out at
// 280, and at 320 if it has no assigned width.
template <class Entry>
void CorePasses::lay_out_row(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                             NodeId node, uint64_t key) {
    std::optional<double> width;
    if (auto it = table.find(node); it != table.end()) {
        if (const tree::RowEntry* row = it->second.find_row(key)) width = row->assigned_width;
    }
    if (!width) {
        if (const tree::NodeRecord* r = tree.lookup(node); r != nullptr && r->frame) {
            width = r->frame->width;
        }
    }
    if (!width) {
        // Reached only when neither the row nor the list has a width; with no root either, there
        // is nothing to lay out against.
        if (tree.roots().empty()) qev::panic("qev: the native tree has no root");
        width = tree.roots().front().width;
    }
    row_layout(tree, table, node, key, *width);
}

template <class Entry>
void CorePasses::set_row_width(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                               NodeId node, uint64_t key, double width) {
    if (auto it = table.find(node); it != table.end()) {
        // Remembered so that a later `lay_out_row` uses the same width. For a key with no row
        // nothing is stored, and `row_layout` then returns without effect.
        if (tree::RowEntry* row = it->second.find_row(key)) row->assigned_width = width;
    }
    row_layout(tree, table, node, key, width);
}

template <class Entry>
void CorePasses::row_layout(tree::NativeTree& tree, std::unordered_map<NodeId, Entry>& table,
                            NodeId node, uint64_t key, double width) {
    const auto it = table.find(node);
    if (it == table.end()) return;
    tree::RowEntry* row = it->second.find_row(key);
    if (row == nullptr) return;
    const NodeId cell = row->cell;
    // An unset `laid_out_width` differs from every number, so the first pass invalidates the
    // subtree; later passes do so only when the width changes.
    if (row->laid_out_width != width) {
        tree.invalidate_subtree(cell);
        row->laid_out_width = width;
    }
    const std::optional<double> fixed =
        it->second.model ? it->second.model->fixed_row_height() : std::nullopt;
    // Nothing below touches the row table, so `row` may go stale unread.
    // A row whose content needs more than the fixed height (a taller font's
    // line, as a script without glyphs in the main font falls back to) takes
    // what it needs, so that no line of it is cut.
    const double measured = layout_measure(tree, cell, ProposedSize{width, std::nullopt}).height;
    // With a fixed height of 24, content measuring 18 gives a row of 24 and content measuring 31
    // gives 31. Without a fixed height the measurement stands.
    const double height = fixed ? std::max(*fixed, measured) : measured;
    // Placed at the origin because the coordinates are relative to the row's widget, whose own
    // position belongs to the container.
    layout_place(tree, cell, Rect{0.0, 0.0, width, height}, Position::OwnedByContainer, Offset{});
    // Looked up after the layout passes, which work on the tree and could make an earlier pointer
    // stale.
    if (tree::NodeRecord* r = tree.lookup(cell)) r->needs_layout = false;
}

// ---- Lists ----

void CorePasses::set_list_model(tree::NativeTree& tree, NodeId list,
                                std::shared_ptr<ListRowModel> model) {
    // Lists and outlines keep separate tables. The functions below mostly choose the table, and
    // for cells the layout, and leave the work to the shared templates.
    install_model(tree, tree::TreeState::list_models(tree), list, std::move(model));
}

tree::RowCellResult CorePasses::list_cell(tree::NativeTree& tree, NodeId list, uint64_t key,
                                          const tree::WidgetRef& row_widget) {
    return row_cell(tree, tree::TreeState::list_models(tree), list, key, row_widget,
                    list_cell_layout_);
}

void CorePasses::bind_list_row(tree::NativeTree& tree, NodeId list, uint64_t key, NodeId cell,
                               tree::OwnerKey owner, std::shared_ptr<RowState> state) {
    bind_row(tree, tree::TreeState::list_models(tree), list, key, cell, owner, std::move(state));
}

void CorePasses::lay_out_list_row(tree::NativeTree& tree, NodeId list, uint64_t key) {
    lay_out_row(tree, tree::TreeState::list_models(tree), list, key);
}

void CorePasses::set_list_row_width(tree::NativeTree& tree, NodeId list, uint64_t key,
                                    double width) {
    set_row_width(tree, tree::TreeState::list_models(tree), list, key, width);
}

// A row its widget no longer shows is put away (its native children leave the
// widget and its element ids are hidden) so that a new key can take it; the
// toolkit may drop row widgets wholesale (a list view rebuilds them when its
// items are replaced), and rows kept for widgets that are gone would pile up.
void CorePasses::unbind_list_row(tree::NativeTree& tree, NodeId list, uint64_t key) {
    const auto it = tree::TreeState::list_models(tree).find(list);
    if (it == tree::TreeState::list_models(tree).end()) return;
    const tree::RowEntry* row = it->second.find_row(key);
    if (row == nullptr) return;
    // The widget may already show another cell, so its entry is dropped only while it still names
    // this row's cell.
    if (const tree::NodeRecord* r = tree.lookup(row->cell); r != nullptr && r->native_view) {
        const auto hosted = cell_of_widget_.find(r->native_view->key());
        if (hosted != cell_of_widget_.end() && hosted->second == row->cell)
            cell_of_widget_.erase(hosted);
    }
    unhost_cell(tree, row->cell);
    // Needed besides the call in `unhost_cell`, which returns early for a cell without a native
    // view and so would leave its ids visible.
    tree.hide_element_ids(row->cell);
    // Comes last so that the row just hidden is counted. It may remove rows from the table, after
    // which `row` must not be used.
    retire_spare_rows(tree, it->second);
}

// Gives rows new keys while their cells stay in the widgets they are in. If widgets A and B show
// keys 1 and 2 and now take 2 and 3, A's row becomes 2, B's becomes 3, and a hidden row that held
// 3 is retired. The result runs parallel to `keys`, with null where a widget shows no row of this
// list.
std::vector<std::shared_ptr<RowState>> CorePasses::retarget_list_rows(
    tree::NativeTree& tree, NodeId list,
    const std::vector<std::pair<tree::WidgetKey, uint64_t>>& keys) {
    std::vector<std::shared_ptr<RowState>> states(keys.size());
    const auto it = tree::TreeState::list_models(tree).find(list);
    if (it == tree::TreeState::list_models(tree).end()) return states;
    // The cell each widget hosts, and the key it takes.
    std::vector<NodeId> cells(keys.size());
    std::unordered_map<NodeId, uint64_t> key_of_cell;
    std::unordered_set<uint64_t> wanted;
    for (size_t i = 0; i < keys.size(); ++i) {
        // Recorded even if the widget hosts no cell. An existing row of that key is then retired
        // too, and the null state is what the caller gets for it.
        wanted.insert(keys[i].second);
        const auto hosted = cell_of_widget_.find(keys[i].first);
        // A cell that has been put away does not count as shown, even if an entry for the widget
        // still names it.
        if (hosted == cell_of_widget_.end() || unhosted_cells_.contains(hosted->second)) continue;
        cells[i] = hosted->second;
        key_of_cell[hosted->second] = keys[i].second;
    }
    // A key has one row: any other row of a key a widget takes now goes.
    std::vector<tree::RowEntry> kept;
    std::vector<tree::RowEntry> retired;
    std::unordered_map<NodeId, std::shared_ptr<RowState>> state_of_cell;
    kept.reserve(it->second.rows.size());
    for (tree::RowEntry& r : it->second.rows) {
        // The cell is tested before the key, and the order matters: in the example above, B's row
        // still carries key 2, which A wants, but it must be kept because it is itself moving on
        // to 3.
        if (const auto to = key_of_cell.find(r.cell); to != key_of_cell.end()) {
            r.key = to->second;
            // Copied out before the row is moved into `kept`.
            state_of_cell[r.cell] = r.state;
            kept.push_back(std::move(r));
        } else if (wanted.contains(r.key)) {
            retired.push_back(std::move(r));
        } else {
            kept.push_back(std::move(r));
        }
    }
    it->second.rows = std::move(kept);
    if (!retired.empty()) {
        std::unordered_set<NodeId> gone;
        for (const tree::RowEntry& r : retired) gone.insert(r.cell);
        // Clears the widget entries of the doomed cells before they are removed, so that no widget
        // goes on naming them.
        std::erase_if(cell_of_widget_, [&](const auto& e) { return gone.contains(e.second); });
        for (tree::RowEntry& r : retired) {
            unhosted_cells_.erase(r.cell);
            retire_row(tree, r, NodeId{}, tree::OwnerKey{});
        }
    }
    for (size_t i = 0; i < keys.size(); ++i) {
        // A widget skipped above left a default id in `cells`, which has no entry here, so its
        // state stays null.
        if (const auto found = state_of_cell.find(cells[i]); found != state_of_cell.end())
            states[i] = found->second;
    }
    return states;
}

template <class Entry>
void CorePasses::retire_spare_rows(tree::NativeTree& tree, Entry& entry) {
    // A cheap way out: a table with no more rows than the limit cannot have more hidden ones than
    // that.
    if (entry.rows.size() <= spare_rows) return;
    const auto hidden = [this](const tree::RowEntry& r) {
        return unhosted_cells_.contains(r.cell);
    };
    size_t spare = static_cast<size_t>(std::ranges::count_if(entry.rows, hidden));
    if (spare <= spare_rows) return;
    // The oldest spares go; the others keep their order, in place (a list
    // view letting its row widgets go puts rows away one by one).
    std::vector<tree::RowEntry> retired;
    retired.reserve(spare - spare_rows);
    // `to` is the next slot to fill while the kept rows close up. With a limit of 2 and rows A, B,
    // C, D of which all but B are hidden, `spare` starts at 3: A is retired, B, C and D move to
    // slots 0, 1 and 2, and the table shrinks to 3.
    size_t to = 0;
    for (tree::RowEntry& r : entry.rows) {
        if (spare > spare_rows && hidden(r)) {
            --spare;
            retired.push_back(std::move(r));
        } else {
            // Until the first row is retired, source and slot are the same element, and moving it
            // onto itself could empty it.
            if (&entry.rows[to] != &r) entry.rows[to] = std::move(r);
            ++to;
        }
    }
    entry.rows.resize(to);
    // The rows are retired only after the table is whole again, so the subtree removals do not run
    // against half-moved entries.
    for (tree::RowEntry& r : retired) {
        unhosted_cells_.erase(r.cell);
        retire_row(tree, r, NodeId{}, tree::OwnerKey{});
    }
}

void CorePasses::refresh_list(tree::NativeTree& tree, NodeId list) {
    send_update(tree, list, list_kind, qev_spec::ListUpdate{qev_spec::list_update::Refresh{}});
}

void CorePasses::refresh_list_rows(tree::NativeTree& tree, NodeId list,
                                   std::vector<qev_spec::list_update::RowRecord> records) {
    send_update(tree, list, list_kind,
                qev_spec::ListUpdate{qev_spec::list_update::RefreshRows{std::move(records)}});
}

void CorePasses::scroll_list_to_end(tree::NativeTree& tree, NodeId list) {
    // An empty list has no end to scroll to, so no update is sent.
    if (row_count_of(tree::TreeState::list_models(tree), list) == 0) return;
    send_update(tree, list, list_kind, qev_spec::ListUpdate{qev_spec::list_update::ScrollToEnd{}});
}

void CorePasses::scroll_list_to_row(tree::NativeTree& tree, NodeId list, uint64_t index) {
    const uint64_t n = row_count_of(tree::TreeState::list_models(tree), list);
    if (n == 0) return;
    // An index past the end goes to the last row: with 10 rows, 50 becomes 9. The zero check above
    // keeps `n - 1` from wrapping.
    send_update(tree, list, list_kind,
                qev_spec::ListUpdate{qev_spec::list_update::ScrollToRow{std::min(index, n - 1)}});
}

void CorePasses::set_list_values(tree::NativeTree& tree, NodeId list,
                                 std::vector<uint64_t> values) {
    send_update(tree, list, list_kind,
                qev_spec::ListUpdate{qev_spec::list_update::Values{std::move(values)}});
}

// ---- Outlines ----

void CorePasses::set_outline_model(tree::NativeTree& tree, NodeId outline,
                                   std::shared_ptr<OutlineRowModel> model) {
    install_model(tree, tree::TreeState::outline_models(tree), outline, std::move(model));
}

// Follows the same reuse rules as list cells; the table and the cell layout are what differ.
tree::RowCellResult CorePasses::outline_cell(tree::NativeTree& tree, NodeId outline, uint64_t key,
                                             const tree::WidgetRef& row_widget) {
    return row_cell(tree, tree::TreeState::outline_models(tree), outline, key, row_widget,
                    outline_cell_layout_);
}

void CorePasses::bind_outline_row(tree::NativeTree& tree, NodeId outline, uint64_t key, NodeId cell,
                                  tree::OwnerKey owner, std::shared_ptr<RowState> state) {
    bind_row(tree, tree::TreeState::outline_models(tree), outline, key, cell, owner,
             std::move(state));
}

void CorePasses::lay_out_outline_row(tree::NativeTree& tree, NodeId outline, uint64_t key) {
    lay_out_row(tree, tree::TreeState::outline_models(tree), outline, key);
}

void CorePasses::set_outline_row_width(tree::NativeTree& tree, NodeId outline, uint64_t key,
                                       double width) {
    set_row_width(tree, tree::TreeState::outline_models(tree), outline, key, width);
}

// Unlike a list row, an outline row keeps its children attached and its widget entry; only its
// element ids are hidden. `row_cell` restores them when the key is asked for again, and the row
// becomes a spare only once another cell takes its widget.
void CorePasses::unbind_outline_row(tree::NativeTree& tree, NodeId outline, uint64_t key) {
    const auto it = tree::TreeState::outline_models(tree).find(outline);
    if (it == tree::TreeState::outline_models(tree).end()) return;
    if (const tree::RowEntry* row = it->second.find_row(key)) tree.hide_element_ids(row->cell);
}

void CorePasses::refresh_outline(tree::NativeTree& tree, NodeId outline) {
    send_update(tree, outline, outline_kind,
                qev_spec::OutlineUpdate{qev_spec::outline_update::Refresh{}});
}

// Addresses the row by key and informs the widget alone; the outline's model is not touched here.
void CorePasses::set_outline_row_expanded(tree::NativeTree& tree, NodeId outline, uint64_t key,
                                          bool expanded) {
    send_update(tree, outline, outline_kind,
                qev_spec::OutlineUpdate{qev_spec::outline_update::Expansion{key, expanded}});
}

// What is sent is the selection, as the keys of the selected rows. The row table and the model
// stay as they are.
void CorePasses::set_outline_rows(tree::NativeTree& tree, NodeId outline,
                                  std::vector<uint64_t> selected_keys) {
    send_update(
        tree, outline, outline_kind,
        qev_spec::OutlineUpdate{qev_spec::outline_update::Selection{std::move(selected_keys)}});
}

// Takes a row key where `scroll_list_to_row` takes an index, so there is no clamping to a row
// count and no check for an empty outline.
void CorePasses::scroll_outline_to(tree::NativeTree& tree, NodeId outline, uint64_t row_key) {
    send_update(tree, outline, outline_kind,
                qev_spec::OutlineUpdate{qev_spec::outline_update::Reveal{row_key}});
}

}  // namespace qev_core::frame
