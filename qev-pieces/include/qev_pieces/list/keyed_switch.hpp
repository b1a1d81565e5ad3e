// The keyed switch `Stack`: one child per item of a reactive item list,
// known by the item's row key. A child is built only for a key the switch
// does not show yet; a kept child keeps its node, its owner and what its
// piece set up, and only its two signals are written.
//
// Invariants
// 1. Each child lives under its own owner, a child of the owner current at
//    build; a child is disposed (and its node detached) when its key leaves.
// 2. The effect tracks the item refresh alone, never what children read.
// 3. A key that occurs several times takes the old children with that key in
//    their old order, one each; further occurrences get fresh children.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "qev/borrow_cell.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_pieces/list/list_items.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_pieces {

namespace detail {
NodeId mount_switch(NodeId parent);
bool switch_is_live(NodeId node);
void detach_child(NodeId child);
void set_switch_children(NodeId node, std::vector<NodeId> children);
void create_switch_effect(qev::SharedFn<void()> body);
}  // namespace detail

template <class T, RowKeyValue K>
class Stack : public Decoratable<Stack<T, K>> {
  public:
    using Builder = qev::SharedFn<Piece(RowSignals<T, K>)>;

    Stack(qev::SharedFn<std::vector<T>()> items, qev::SharedFn<K(const T&)> key, Builder child)
        : items_(std::move(items)), key_(std::move(key)), builder_(std::move(child)) {}

    NodeId build(NodeId parent) && {
        auto state = std::make_shared<State>();
        state->node = detail::mount_switch(parent);
        state->owner = qev_reactive::current_owner();
        state->items = std::make_shared<ListItems<T, K>>(std::move(items_), std::move(key_));
        state->builder = std::move(builder_);
        const std::vector<uint64_t> first =
            qev_reactive::untracked([&] { return state->items->refresh_items(); });
        if (detail::switch_is_live(state->node)) diff(*state, first);
        auto previous = std::make_shared<std::optional<std::vector<uint64_t>>>();
        detail::create_switch_effect([state, previous] {
            std::vector<uint64_t> keys = state->items->refresh_items();
            const bool first_run = !previous->has_value();
            *previous = keys;
            if (first_run) return;
            qev_reactive::untracked([&] {
                if (detail::switch_is_live(state->node)) diff(*state, keys);
            });
        });
        return state->node;
    }

  private:
    struct KeyedChild {
        RowSignals<T, K> signals;
        qev_reactive::OwnerKey owner;
        NodeId node;
        uint64_t row_key = 0;
    };
    struct State {
        NodeId node;
        qev_reactive::OwnerKey owner{};
        std::shared_ptr<ListItems<T, K>> items;
        Builder builder;
        qev::BorrowCell<std::vector<KeyedChild>> children{"a keyed switch's children"};
    };

    static void diff(State& state, const std::vector<uint64_t>& keys) {
        std::vector<KeyedChild> old = std::exchange(*state.children.borrow_mut(), {});
        std::vector<KeyedChild> fresh;
        fresh.reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            auto found = std::ranges::find_if(
                old, [&](const KeyedChild& c) { return c.row_key == keys[i]; });
            if (found != old.end()) {
                KeyedChild kept = std::move(*found);
                old.erase(found);
                state.items->update_row(kept.signals, i);
                fresh.push_back(std::move(kept));
                continue;
            }
            const qev_reactive::OwnerKey owner = qev_reactive::create_child_owner_of(state.owner);
            std::optional<KeyedChild> built =
                qev_reactive::with_owner(owner, [&]() -> std::optional<KeyedChild> {
                    std::optional<RowSignals<T, K>> signals = state.items->row_signals(i);
                    if (!signals) return std::nullopt;
                    const NodeId node = state.builder(*signals).build(state.node);
                    return KeyedChild{*signals, owner, node, keys[i]};
                });
            if (built)
                fresh.push_back(std::move(*built));
            else
                qev_reactive::dispose_owner(owner);
        }
        for (KeyedChild& gone : old) {
            qev_reactive::dispose_owner(gone.owner);
            detail::detach_child(gone.node);
        }
        std::vector<NodeId> nodes;
        nodes.reserve(fresh.size());
        for (const KeyedChild& c : fresh) nodes.push_back(c.node);
        detail::set_switch_children(state.node, std::move(nodes));
        *state.children.borrow_mut() = std::move(fresh);
    }

    qev::SharedFn<std::vector<T>()> items_;
    qev::SharedFn<K(const T&)> key_;
    Builder builder_;
};

}  // namespace qev_pieces
