// Effects: creation and first run, the drain of queued effects with its caps,
// turn-end callbacks, batches, memo refresh and the reset after a contained
// failure.
#include <algorithm>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "runtime.hpp"

namespace qev_reactive {
namespace detail {
namespace {

constexpr uint32_t rerun_cap = 100;
constexpr uint32_t max_rounds = 8;
constexpr size_t insertion_sort_limit = 20;

struct OrderKey {
    uint8_t priority;
    uint32_t depth;
    uint64_t seq;
    friend auto operator<=>(const OrderKey&, const OrderKey&) = default;
};

OrderKey order_of(Runtime& rt, NodeKey key) {
    if (const Node* n = rt.find_node(key)) return {n->priority, n->depth, n->seq};
    return {255, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull};  // stale keys last
}

void sort_for_drain(Runtime& rt, std::vector<NodeKey>& keys) {
    if (keys.size() <= insertion_sort_limit) {
        for (size_t i = 1; i < keys.size(); ++i) {
            NodeKey k = keys[i];
            OrderKey o = order_of(rt, k);
            size_t j = i;
            while (j > 0 && o < order_of(rt, keys[j - 1])) {
                keys[j] = keys[j - 1];
                --j;
            }
            keys[j] = k;
        }
        return;
    }
    std::vector<std::pair<OrderKey, NodeKey>> tagged;
    tagged.reserve(keys.size());
    for (NodeKey k : keys) tagged.emplace_back(order_of(rt, k), k);
    std::stable_sort(tagged.begin(), tagged.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = tagged[i].second;
}

void run_cleanups(std::vector<Cleanup>& cleanups) {
    for (Cleanup& c : cleanups) {
        if (c) c();
    }
}

// Runs a node's body (effect) or recomputation (memo) with fresh
// subscriptions. The runtime must be free.
void run_effect(NodeKey key) {
    qev::SharedFn<void()> body;
    std::vector<Cleanup> cleanups;
    {
        Runtime::Access rt;
        Node* n = rt->find_node(key);
        if (n == nullptr || !n->effect) return;
        body = n->effect;
        cleanups = rt->clear_sources(key);
        n->state = NodeState::Clean;
    }
    run_cleanups(cleanups);
    cleanups.clear();
    push_observer(key);
    {
        ObserverPop pop;
        body();
    }
    Runtime::Access rt;
    if (Node* n = rt->find_node(key)) n->last_run = rt->clock;
    rt->clock += 1;
}

// True when a source (refreshed first) changed after `last_run`.
bool any_source_changed(const std::vector<NodeKey>& sources, uint64_t last_run) {
    for (NodeKey source : sources) {
        refresh(source);
        Runtime::Access rt;
        const Node* s = rt->find_node(source);
        if (s != nullptr && s->changed_at > last_run) return true;
    }
    return false;
}

// Processes one taken key of a drain round.
void drain_one(NodeKey key, uint64_t round) {
    std::vector<NodeKey> sources;
    uint64_t last_run = 0;
    bool check = false;
    {
        Runtime::Access rt;
        Node* n = rt->find_node(key);
        if (n == nullptr) return;
        if (n->rerun_round != round) {
            n->rerun_round = round;
            n->rerun_count = 0;
        }
        n->rerun_count += 1;
        if (n->rerun_count > rerun_cap) {
            n->queued = false;
            n->state = NodeState::Clean;
            if (n->rerun_count == rerun_cap + 1) {
                CallSite site = n->created_at;
                rt.release();
                QEV_WARN("qev_reactive",
                         "qev-reactive: effect created at {} exceeded the re-run cap; skipping it "
                         "for the rest of this drain (the next source write re-arms it)",
                         format_call_site(site));
            }
            return;
        }
        n->queued = false;
        if (n->state == NodeState::Clean) return;
        if (n->state == NodeState::Check) {
            check = true;
            sources = n->sources;
            last_run = n->last_run;
        }
    }
    if (check && !any_source_changed(sources, last_run)) {
        Runtime::Access rt;
        if (Node* n = rt->find_node(key)) n->state = NodeState::Clean;
        return;
    }
    run_effect(key);
}

}  // namespace

void refresh(NodeKey key) {
    std::vector<NodeKey> sources;
    uint64_t last_run = 0;
    bool check = false;
    {
        Runtime::Access rt;
        Node* n = rt->find_node(key);
        if (n == nullptr || n->kind != NodeKind::Memo || n->state == NodeState::Clean) return;
        if (n->state == NodeState::Check) {
            check = true;
            sources = n->sources;
            last_run = n->last_run;
        }
    }
    if (check && !any_source_changed(sources, last_run)) {
        Runtime::Access rt;
        if (Node* n = rt->find_node(key)) n->state = NodeState::Clean;
        return;
    }
    qev::SharedFn<qev::AnyValue()> compute;
    std::vector<Cleanup> cleanups;
    {
        Runtime::Access rt;
        Node* n = rt->find_node(key);
        if (n == nullptr || !n->compute) return;
        compute = n->compute;
        cleanups = rt->clear_sources(key);
    }
    run_cleanups(cleanups);
    cleanups.clear();
    push_observer(key);
    qev::AnyValue value;
    {
        ObserverPop pop;
        value = compute();
    }
    Runtime::Access rt;
    if (rt->find_node(key) != nullptr) {
        rt->store_memo_value(key, std::move(value));
    } else {
        rt->graveyard.values.push_back(std::move(value));
    }
}

NodeKey insert_memo(qev::SharedFn<qev::AnyValue()> compute, MemoEquals equals,
                    const CallSite& at) {
    NodeKey key;
    {
        Runtime::Access rt;
        key = rt->insert_node(NodeKind::Memo, rt->current_owner, at);
        Node& n = rt->live_node(key, "creating a memo");
        n.compute = std::move(compute);
        n.equals = equals;
        n.state = NodeState::Dirty;
    }
    refresh(key);
    return key;
}

void batch_enter() {
    Runtime::Access rt;
    rt->batch_depth += 1;
}

void batch_exit(bool completed_normally) {
    bool flush = false;
    {
        Runtime::Access rt;
        if (rt->batch_depth > 0) rt->batch_depth -= 1;
        flush = completed_normally && rt->batch_depth == 0 && !rt->flushing &&
                !rt->pending_effects.empty();
    }
    if (flush) flush_effects();
}

}  // namespace detail

using detail::Node;
using detail::NodeKind;
using detail::NodeState;
using detail::Runtime;

NodeKey create_effect(qev::SharedFn<void()> body, uint8_t priority, CallSite at) {
    if (!body) qev::panic("qev-reactive: create_effect needs a body");
    NodeKey key;
    {
        Runtime::Access rt;
        key = rt->insert_node(NodeKind::Effect, rt->current_owner, at);
        Node& n = rt->live_node(key, "creating an effect");
        n.effect = body;
        n.priority = priority;
        rt->observer_stack.push_back(key);
    }
    {
        detail::ObserverPop pop;
        body();
    }
    Runtime::Access rt;
    if (Node* n = rt->find_node(key)) n->last_run = rt->clock;
    rt->clock += 1;
    return key;
}

void flush_effects() {
    {
        Runtime::Access rt;
        if (rt->flushing) return;
        rt->flushing = true;
    }
    for (uint32_t round = 0;; ++round) {
        uint64_t round_id;
        {
            Runtime::Access rt;
            round_id = ++rt->drain_round_serial;
        }
        for (;;) {
            {
                Runtime::Access rt;
                if (rt->pending_effects.empty()) break;
                // Swap rather than move, so both lists keep their buffers.
                rt->draining.clear();
                std::swap(rt->draining, rt->pending_effects);
                detail::sort_for_drain(*rt, rt->draining);
            }
            for (size_t i = 0;; ++i) {
                NodeKey key;
                {
                    Runtime::Access rt;
                    // A reset inside a body empties the list; stop with it.
                    if (i >= rt->draining.size()) break;
                    key = rt->draining[i];
                }
                detail::drain_one(key, round_id);
            }
            Runtime::Access rt;
            rt->draining.clear();
        }
        for (const qev::SharedFn<void()>& callback : take_turn_end_callbacks()) callback();
        Runtime::Access rt;
        if (rt->pending_effects.empty()) return;
        if (round + 1 == detail::max_rounds) {
            rt->flushing = false;
            rt.release();
            QEV_WARN("qev_reactive",
                     "qev-reactive: turn-end callbacks still scheduling work after {} rounds; "
                     "deferring the rest to the next turn",
                     detail::max_rounds);
            return;
        }
        rt->flushing = true;
    }
}

void on_turn_end(qev::SharedFn<void()> callback) {
    Runtime::Access rt;
    rt->turn_end_callbacks.push_back(std::move(callback));
}

std::vector<qev::SharedFn<void()>> take_turn_end_callbacks() {
    Runtime::Access rt;
    rt->flushing = false;
    rt->flush_scheduled = false;
    return rt->turn_end_callbacks;
}

void reset_after_panic() {
    Runtime::Access rt;
    rt->flushing = false;
    rt->flush_scheduled = false;
    rt->batch_depth = 0;
    // Unqueue and clean what was waiting, so the next write to a source marks
    // and queues it again instead of finding it already marked.
    for (auto* list : {&rt->pending_effects, &rt->draining}) {
        for (NodeKey key : *list) {
            if (Node* n = rt->find_node(key); n != nullptr && n->kind == NodeKind::Effect) {
                n->queued = false;
                n->state = NodeState::Clean;
            }
        }
        list->clear();
    }
    rt->observer_stack.clear();
    rt->current_owner = rt->root_owner;
}

}  // namespace qev_reactive
