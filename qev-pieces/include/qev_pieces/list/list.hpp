// The virtualised list piece ("qev.list"): the application gives a data
// source (items with a key closure, or a live query: list/query_list.hpp, a
// target of its own), a row builder, a row height and optional callbacks; the
// toolkit realises only the rows it shows through the row model the list
// installs on its node.
//
// Terms
// - Key value: what the application's key closure gives for an item (a
//   text, a byte string or an integer; a query list's row id). Callbacks get
//   key values, never indices, except the move, delete and guard callbacks.
// - Shown-keys marker: the row keys a local edit (move, delete) left the list
//   with; the next watch run takes it, and finding the new keys equal to it
//   pushes nothing, so the application's matching data change does not
//   refresh the toolkit a second time.
//
// Invariants
// 1. No row is built up front; change detection compares 64-bit keys only.
// 2. The scroll and follow-end effects push nothing while the list is built;
//    their first run only subscribes. The selection effect's first run pushes
//    only a selection that is not empty, the one the list starts with.
// 3. The list's state lives as long as its handlers, its model and its
//    effects; the effects belong to the owner current at build time.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_pieces/list/list_items.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

using qev_core::NodeId;

// What a reorder guard decides for a requested move.
struct ReorderDecision {
    enum class Kind : uint8_t { Keep = 0, Refuse = 1, MoveTo = 2 };
    Kind kind = Kind::Keep;
    uint64_t index = 0;  // for MoveTo

    static ReorderDecision keep() { return {}; }
    static ReorderDecision refuse() { return {Kind::Refuse, 0}; }
    static ReorderDecision move_to(uint64_t index) { return {Kind::MoveTo, index}; }
};

// An action a row offers at one of its edges.
struct RowAction {
    uint8_t appearance = 0;
    std::string label;
    qev::SharedFn<void()> handler;
    uint8_t first_setting = 0;
    uint8_t second_setting = 0;
};

// Kind 0: every row is `height` points high, or as high as its content
// measures where that is more; any other kind: rows are measured.
struct RowHeight {
    uint64_t kind = 0;
    double height = 44.0;
};

// The fields both list variants share, generic over the key value type.
template <class K>
struct ListOptions {
    RowHeight row_height;
    std::string text;
    qev::SharedFn<void(K)> on_select;
    qev::SharedFn<void(K)> on_activate;
    qev::SharedFn<void(std::vector<K>)> on_selection_change;
    qev::SharedFn<std::vector<uint64_t>()> selection;
    std::optional<qev_reactive::Trigger> scroll_to_end;
    std::optional<qev_reactive::Signal<std::optional<uint64_t>>> scroll_to;
    qev::SharedFn<void(uint64_t from, uint64_t to)> on_move;
    qev::SharedFn<ReorderDecision(uint64_t from, uint64_t to)> reorder_guard;
    qev::SharedFn<void(uint64_t index)> on_delete;
    qev::SharedFn<bool(uint64_t index)> delete_guard;
    // Whether the row of a key may be chosen (read untracked); every row may
    // without it.
    qev::SharedFn<bool(K)> choosable;
    qev::SharedFn<std::vector<RowAction>(uint64_t row)> leading_actions;
    qev::SharedFn<std::vector<RowAction>(uint64_t row)> trailing_actions;
    bool toolkit_flag = false;
    bool follow_end = false;
    bool reorderable = false;
    bool deletable = false;
    // The row builder's pieces read the row's key and item tracked, so that
    // a built row may be pointed at another key: when all the rows are
    // replaced (a new query), the rows shown are updated where they are
    // rather than built again. Off for rows that read them once.
    bool rows_follow_keys = false;
    uint8_t separators = 2;  // 0 false, 1 true, 2 unset
};

namespace detail {

// The shown-keys marker: the row keys a local edit left the list with.
using ShownKeys = qev::BorrowCell<std::optional<std::vector<uint64_t>>>;

void push_list_update(NodeId list);

// What the list needs of its rows, whichever the source.
template <class K>
class ListRows {
  public:
    virtual ~ListRows() = default;
    virtual size_t count() = 0;
    virtual std::optional<uint64_t> key_at(size_t index) = 0;
    virtual std::optional<K> key_value(size_t index) = 0;
    // Builds the row's piece under `cell` with the row's owner current and
    // answers how to point it at another index.
    virtual qev::SharedFn<void(uint64_t)> build_row(size_t index, NodeId cell) = 0;
    // The local edits: change the rows, set the marker, post the row event.
    virtual void remove_row(size_t index) = 0;
    virtual void move_row(size_t from, size_t to) = 0;
    // The current keys, read tracked.
    virtual std::vector<uint64_t> read_keys() = 0;
    // After a change of the keys: whether the toolkit needs nothing, and
    // what it is told otherwise.
    virtual bool unchanged(const std::optional<std::vector<uint64_t>>& marker,
                           const std::vector<uint64_t>& keys, const std::vector<uint64_t>& last) {
        (void)last;
        return marker && *marker == keys;
    }
    virtual void push_changed(NodeId list) { push_list_update(list); }
    virtual void drop_pending() {}
};

qev_spec::ListProps list_props(const RowHeight& height, const std::string& text, bool activatable,
                               bool selectable, bool toolkit_flag, bool reorderable, bool deletable,
                               bool has_row_actions, uint8_t separators);
NodeId mount_list(NodeId parent, qev_spec::ListProps props);
[[noreturn]] void list_built_twice();
void post_row_event(NodeId list, qev_core::tree::NodeEvent event);
void install_row_model(NodeId list, std::shared_ptr<qev_core::ListRowModel> model);
void scroll_to_end_of(NodeId list);
void scroll_to_row_of(NodeId list, uint64_t index);
void select_rows_of(NodeId list, std::vector<uint64_t> rows);
// Registers the closure on the list node under the current owner.
void on_list_event(NodeId list, qev::SharedFn<void(const qev_core::tree::NodeEvent&)> handler);

template <class K>
std::vector<qev_core::ActionOffer> offers_of(const std::vector<RowAction>& actions) {
    std::vector<qev_core::ActionOffer> offers;
    offers.reserve(actions.size());
    for (const RowAction& a : actions)
        offers.push_back({a.appearance, a.label, a.first_setting, a.second_setting});
    return offers;
}

// The row model the list installs: counts, keys and row builds from the
// rows; the edits present only as the options say.
template <class K>
class ListModel final : public qev_core::ListRowModel, public qev_core::tree_driver::RowSource {
  public:
    ListModel(NodeId node, std::shared_ptr<ListRows<K>> rows,
              std::shared_ptr<ListOptions<K>> options)
        : node_(node), rows_(std::move(rows)), options_(std::move(options)) {}

    std::optional<double> fixed_row_height() const override {
        if (options_->row_height.kind != 0) return std::nullopt;
        return options_->row_height.height;
    }
    uint64_t row_count() const override { return rows_->count(); }
    uint64_t key_at(uint64_t position) const override {
        return rows_->key_at(position).value_or(~uint64_t{0});
    }
    qev_core::tree_driver::RowRebind build_row(uint64_t item, NodeId cell) override {
        return rows_->build_row(item, cell);
    }
    bool rows_follow_keys() const override { return options_->rows_follow_keys; }

    bool reorderable() const override { return options_->reorderable; }
    bool deletable() const override { return options_->deletable; }
    bool has_row_actions() const override {
        return options_->leading_actions || options_->trailing_actions;
    }

    std::optional<int64_t> drop_destination(uint64_t from, uint64_t to) const override {
        if (!options_->reorderable) return std::nullopt;
        const auto guard = options_->reorder_guard;
        if (!guard) return static_cast<int64_t>(to);
        const ReorderDecision d = guard(from, to);
        switch (d.kind) {
            case ReorderDecision::Kind::Keep:
                return static_cast<int64_t>(to);
            case ReorderDecision::Kind::Refuse:
                return -1;
            case ReorderDecision::Kind::MoveTo:
                return static_cast<int64_t>(std::min<uint64_t>(d.index, INT64_MAX));
        }
        return -1;
    }
    void move_row(uint64_t from, uint64_t to) override {
        if (options_->reorderable) rows_->move_row(from, to);
    }
    bool row_choosable(uint64_t index) const override {
        if (!options_->choosable) return true;
        return qev_reactive::untracked([&] {
            const std::optional<K> key = rows_->key_value(index);
            return !key || options_->choosable(*key);
        });
    }
    bool delete_allowed(uint64_t index) const override {
        if (!options_->deletable) return false;
        const auto guard = options_->delete_guard;
        return !guard || guard(index);
    }
    void delete_row(uint64_t index) override {
        if (options_->deletable) rows_->remove_row(index);
    }
    std::vector<qev_core::ActionOffer> row_actions(uint64_t row,
                                                   qev_core::SwipeEdge edge) const override {
        const auto actions = edge == qev_core::SwipeEdge::Leading ? options_->leading_actions
                                                                  : options_->trailing_actions;
        if (!actions) return {};
        return offers_of<K>(actions(row));
    }
    void swipe(uint64_t row, qev_core::SwipeEdge edge, uint64_t action) override {
        if (row >= rows_->count()) return;
        post_row_event(node_,
                       qev_core::tree::events::RowAction{row, action, static_cast<uint8_t>(edge)});
    }

  private:
    NodeId node_;
    std::shared_ptr<ListRows<K>> rows_;
    std::shared_ptr<ListOptions<K>> options_;
};

// The shared build of both variants.
template <class K>
NodeId build_list(
    NodeId parent, bool source_present, ListOptions<K>& value,
    const qev::SharedFn<std::shared_ptr<ListRows<K>>(NodeId, std::shared_ptr<ShownKeys>)>&
        make_rows) {
    const bool has_actions = value.leading_actions || value.trailing_actions;
    const bool selectable = value.on_select || value.on_selection_change || value.on_activate;
    const NodeId node = mount_list(
        parent, list_props(value.row_height, value.text, static_cast<bool>(value.on_activate),
                           selectable, value.toolkit_flag, value.reorderable, value.deletable,
                           has_actions, value.separators));
    if (!source_present) list_built_twice();
    auto options = std::make_shared<ListOptions<K>>(std::move(value));
    auto marker = std::make_shared<ShownKeys>("a list's shown keys");
    std::shared_ptr<ListRows<K>> rows = make_rows(node, marker);

    if (options->on_activate) {
        on_list_event(node, [rows, options](const qev_core::tree::NodeEvent& e) {
            const auto* a = std::get_if<qev_core::tree::events::Activated>(&e);
            if (a == nullptr) return;
            if (std::optional<K> key = rows->key_value(a->position)) options->on_activate(*key);
        });
    }
    if (options->on_select || options->on_selection_change) {
        on_list_event(node, [rows, options](const qev_core::tree::NodeEvent& e) {
            if (const auto* s = std::get_if<qev_core::tree::events::Selected>(&e)) {
                if (s->index < 0) return;
                const auto index = static_cast<size_t>(s->index);
                if (options->on_select) {
                    if (std::optional<K> key = rows->key_value(index)) options->on_select(*key);
                }
                if (options->on_selection_change) {
                    if (std::optional<K> key = rows->key_value(index))
                        options->on_selection_change(std::vector<K>{std::move(*key)});
                }
            } else if (const auto* m = std::get_if<qev_core::tree::events::SelectedRows>(&e)) {
                if (!options->on_selection_change) return;
                std::vector<K> keys;
                for (uint64_t index : m->indices) {
                    if (std::optional<K> key = rows->key_value(index))
                        keys.push_back(std::move(*key));
                }
                options->on_selection_change(std::move(keys));
            }
        });
    }
    if (options->on_move) {
        on_list_event(node, [options](const qev_core::tree::NodeEvent& e) {
            if (const auto* m = std::get_if<qev_core::tree::events::RowMoved>(&e))
                options->on_move(m->from, m->to);
        });
    }
    if (options->on_delete) {
        on_list_event(node, [options](const qev_core::tree::NodeEvent& e) {
            if (const auto* r = std::get_if<qev_core::tree::events::RowRemoved>(&e))
                options->on_delete(r->index);
        });
    }
    if (options->leading_actions || options->trailing_actions) {
        on_list_event(node, [options](const qev_core::tree::NodeEvent& e) {
            const auto* a = std::get_if<qev_core::tree::events::RowAction>(&e);
            if (a == nullptr) return;
            const auto closure =
                a->edge == 0 ? options->leading_actions : options->trailing_actions;
            if (!closure) return;
            const std::vector<RowAction> actions = closure(a->row);
            if (a->action < actions.size() && actions[a->action].handler)
                actions[a->action].handler();
        });
    }

    install_row_model(node, std::make_shared<ListModel<K>>(node, rows, options));

    // The first reading, untracked: the watch effect's last keys.
    auto last = std::make_shared<std::vector<uint64_t>>(
        qev_reactive::untracked([&] { return rows->read_keys(); }));
    push_list_update(node);

    const bool follow_end = options->follow_end;
    constexpr uint8_t priority = qev_reactive::structural_priority;
    qev_reactive::watch([rows] { return rows->read_keys(); },
                        [rows, marker, last, node, follow_end](std::vector<uint64_t> keys) {
                            const std::optional<std::vector<uint64_t>> shown =
                                std::exchange(*marker->borrow_mut(), std::nullopt);
                            const bool same = rows->unchanged(shown, keys, *last);
                            *last = keys;
                            if (same) {
                                rows->drop_pending();
                                return;
                            }
                            rows->push_changed(node);
                            if (follow_end) scroll_to_end_of(node);
                        },
                        priority);
    if (options->scroll_to_end)
        qev_reactive::watch(
            *options->scroll_to_end, [node] { scroll_to_end_of(node); }, priority);
    if (options->scroll_to) {
        qev_reactive::watch([signal = *options->scroll_to] { return signal.get(); },
                            [node](std::optional<uint64_t> row) {
                                if (row) scroll_to_row_of(node, *row);
                            },
                            priority);
    }
    if (options->selection) {
        const auto selection = options->selection;
        // A selection the list is built with is handed over at once, so that
        // the toolkit shows it from the start.
        std::vector<uint64_t> rows_first = qev_reactive::untracked([&] { return selection(); });
        if (!rows_first.empty()) select_rows_of(node, std::move(rows_first));
        qev_reactive::watch(
            [selection] { return selection(); },
            [node](std::vector<uint64_t> rows_now) { select_rows_of(node, std::move(rows_now)); },
            priority);
    }
    return node;
}

// Rows from an item store.
template <class T, class K>
class ItemRows final : public ListRows<K> {
  public:
    using Builder = qev::SharedFn<Piece(RowSignals<T, K>)>;
    ItemRows(std::shared_ptr<ListItems<T, K>> items, Builder row, NodeId node,
             std::shared_ptr<ShownKeys> marker)
        : items_(std::move(items)), row_(std::move(row)), node_(node), marker_(std::move(marker)) {}

    size_t count() override { return items_->count(); }
    std::optional<uint64_t> key_at(size_t index) override { return items_->key_at(index); }
    std::optional<K> key_value(size_t index) override { return items_->key_value(index); }
    qev::SharedFn<void(uint64_t)> build_row(size_t index, NodeId cell) override {
        std::optional<RowSignals<T, K>> signals = items_->row_signals(index);
        if (!signals) return [](uint64_t) {};
        row_(*signals).build(cell);
        return [items = items_, row = *signals](uint64_t now) { items->update_row(row, now); };
    }
    void remove_row(size_t index) override {
        std::optional<std::vector<uint64_t>> keys = items_->remove_at(index);
        if (!keys) return;
        *marker_->borrow_mut() = std::move(*keys);
        post_row_event(node_, qev_core::tree::events::RowRemoved{index});
    }
    void move_row(size_t from, size_t to) override {
        std::optional<std::vector<uint64_t>> keys = items_->move(from, to);
        if (!keys) return;
        *marker_->borrow_mut() = std::move(*keys);
        post_row_event(node_, qev_core::tree::events::RowMoved{from, to});
    }
    std::vector<uint64_t> read_keys() override { return items_->refresh_items(); }

  private:
    std::shared_ptr<ListItems<T, K>> items_;
    Builder row_;
    NodeId node_;
    std::shared_ptr<ShownKeys> marker_;
};

}  // namespace detail

// A list over items read through a closure, told apart by their key values.
template <class T, RowKeyValue K>
class List : public ListOptions<K>, public Decoratable<List<T, K>> {
  public:
    using Row = qev::SharedFn<Piece(RowSignals<T, K>)>;

    List(RowHeight row_height, qev::SharedFn<std::vector<T>()> items,
         qev::SharedFn<K(const T&)> key, Row row_builder)
        : row(std::move(row_builder)) {
        this->row_height = row_height;
        source.emplace(std::move(items), std::move(key));
    }

    NodeId build(NodeId parent) && {
        std::optional<std::pair<qev::SharedFn<std::vector<T>()>, qev::SharedFn<K(const T&)>>>
            taken = std::exchange(source, std::nullopt);
        Row builder = row;
        return detail::build_list<K>(
            parent, taken.has_value(), *this,
            [&](NodeId node,
                std::shared_ptr<detail::ShownKeys> marker) -> std::shared_ptr<detail::ListRows<K>> {
                auto items = std::make_shared<ListItems<T, K>>(taken->first, taken->second);
                return std::make_shared<detail::ItemRows<T, K>>(std::move(items), builder, node,
                                                                std::move(marker));
            });
    }

    Row row;
    std::optional<std::pair<qev::SharedFn<std::vector<T>()>, qev::SharedFn<K(const T&)>>> source;
};

}  // namespace qev_pieces
