// Effects: creation and first run, the drain of queued effects with its caps,
// turn-end callbacks, batches, memo refresh and the reset after a contained
// failure.
#include <algorithm>
#include <optional>
#include <span>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "runtime.hpp"

namespace qev_reactive {
namespace detail {
namespace {

constexpr uint32_t rerun_cap = 100;
// A node's dequeue count stops at two past the cap (the warning is given at one past).
static_assert(rerun_cap + 2 <= UINT8_MAX);
constexpr uint32_t max_rounds = 8;
constexpr size_t insertion_sort_limit = 20;

DrainOrder order_of(Runtime& rt, NodeKey key) {
    if (const Node* n = rt.find_node(key)) return drain_order(*n);
    return DrainOrder::of(255, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull);  // stale keys last
}

void sort_for_drain(Runtime& rt, std::span<NodeKey> keys) {
    if (keys.size() <= insertion_sort_limit) {
        for (size_t i = 1; i < keys.size(); ++i) {
            NodeKey k = keys[i];
            DrainOrder o = order_of(rt, k);
            size_t j = i;
            while (j > 0 && o < order_of(rt, keys[j - 1])) {
                keys[j] = keys[j - 1];
                --j;
            }
            keys[j] = k;
        }
        return;
    }
    auto& tagged = rt.sort_scratch;
    tagged.clear();
    for (NodeKey k : keys) tagged.emplace_back(order_of(rt, k), k);
    std::stable_sort(tagged.begin(), tagged.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 0; i < keys.size(); ++i) keys[i] = tagged[i].second;
    tagged.clear();
}

void run_cleanups(std::vector<Cleanup>& cleanups) {
    for (Cleanup& c : cleanups) {
        if (c) c();
    }
    cleanups.clear();
}

// Ends the run of `key` (the runtime held): pops it as the observer when it
// was pushed, and drops the sources the run did not read again, or buries the
// body kept aside when the node went during the run. Returns the node's
// record (null when it went).
[[gnu::always_inline]] inline Node* end_run_of(Runtime& rt, NodeKey key, bool pushed) {
    Node* n = pushed ? rt.observer_record(key) : rt.find_node(key);
    if (pushed) rt.pop_observer();
    if (n != nullptr) [[likely]] {
        rt.end_run(*n);
    } else if (!rt.running_bodies.empty()) {
        rt.bury_running_body(key);
    }
    return n;
}

// A run of a memo or effect from its start (the runtime held) to its end.
// The node's reads re-track it in place; the end drops the sources it did not
// read again. A run that fails ends the same way without stamping, so the
// node keeps exactly the sources read before the failure.
class Run {
  public:
    // Starts the run; the node must be live. With no cleanups to call first,
    // the node is pushed as the observer at once.
    [[gnu::always_inline]] Run(Runtime& rt, NodeKey key, Node& node) : key_(key) {
        start(rt, node);
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    ~Run() {
        if (!finished_) [[unlikely]]
            abandon();
    }

    // With the runtime free: calls the cleanups, then pushes the observer.
    void enter() {
        if (pushed_) return;
        run_cleanups(*cleanups_);
        push_observer(key_);
        pushed_ = true;
    }

    // Pops the observer and ends the run (the runtime held); an effect's run
    // is stamped: `last_run` := `clock`.
    void finish(Runtime& rt, bool stamp) {
        finished_ = true;
        if (Node* n = end(rt); n != nullptr && stamp) n->last_run = rt.clock;
    }

    // Whether the observer is pushed (no cleanups were left to call first).
    bool entered() const noexcept { return pushed_; }

  private:
    [[gnu::always_inline]] void start(Runtime& rt, Node& node) {
        if (node.has_cleanups) [[unlikely]] {
            cleanups_ = std::move(node.cleanups);
            node.has_cleanups = false;
        }
        if (cleanups_ == nullptr) {
            rt.begin_observed_run(key_, node);
            pushed_ = true;
        } else {
            rt.begin_run(node);
        }
    }

    // Ends a run left by a failure (unless the runtime is held: the reset
    // after the failure sees to it then).
    [[gnu::noinline]] void abandon() {
        if (Runtime::is_held()) return;
        Runtime::Access rt;
        end(*rt);
    }

    Node* end(Runtime& rt) { return end_run_of(rt, key_, std::exchange(pushed_, false)); }

    NodeKey key_;
    bool pushed_ = false;
    bool finished_ = false;
    // The node's cleanups, taken at the start (null when it had none).
    std::unique_ptr<std::vector<Cleanup>> cleanups_;
};

// Which sources a check refreshes: an effect's up to the first that
// changed (its run then reads the rest afresh or not at all); a memo's all
// of them, since its recomputation reads their values as they stand.
enum class SourcesRefreshed : uint8_t { UpToFirstChange, All };

// True when a source (refreshed first) changed after `last_run`.
bool any_source_changed(const std::vector<NodeKey>& sources, uint64_t last_run,
                        SourcesRefreshed refreshed = SourcesRefreshed::UpToFirstChange) {
    bool changed = false;
    for (NodeKey source : sources) {
        refresh(source);
        Runtime::Access rt;
        const Node* s = rt->find_node(source);
        if (s != nullptr && s->changed_at > last_run) {
            if (refreshed == SourcesRefreshed::UpToFirstChange) return true;
            changed = true;
        }
    }
    return changed;
}

// Runs the live effect `node` of `key` (its body present), from the held
// runtime `rt`: gives the runtime up for its cleanups and body and holds it
// again on return. What the run removed is destroyed before that, with the
// runtime free, as after any other operation.
//
// A shared body is called where it lies in its node, which stays put while
// nothing runs before it; a disposal during the run keeps the body aside
// until the run ends. (A body kept by value is called on a copy.) When
// cleanups or destructors run first (and may dispose the node), the run
// holds a copy of its own.
[[gnu::always_inline]] inline void run_effect(Runtime::Access& rt, NodeKey key, Node& node) {
    node.state = NodeState::Clean;
    Run run(*rt, key, node);
    if (run.entered() && rt->graveyard.empty()) [[likely]] {
        const EffectBody& body = node.effect;
        rt.release();
        body();
        rt.take_again();
        run.finish(*rt, true);
    } else {
        EffectBody body = node.effect;
        rt.release();
        run.enter();
        body();
        rt.take_again();
        run.finish(*rt, true);
        rt.release();
        body = EffectBody{};
        rt.take_again();
    }
    if (!rt->graveyard.empty()) {
        rt.release();
        rt.take_again();
    }
}

// A dequeue of `node` past its first in drain round `round`: counts it and
// says whether it may run (false past the re-run cap, warning once).
[[gnu::noinline]] bool count_rerun(Runtime::Access& rt, Node& node) {
    if (node.rerun_count <= rerun_cap + 1) node.rerun_count += 1;
    if (node.rerun_count <= rerun_cap) return true;
    node.queued = false;
    node.state = NodeState::Clean;
    rt->mark_epoch += 1;
    if (node.rerun_count == rerun_cap + 1) {
        CallSite site = node.created_at;
        rt.release();
        QEV_WARN("qev_reactive",
                 "qev-reactive: effect created at {} exceeded the re-run cap; skipping it "
                 "for the rest of this drain (the next source write re-arms it)",
                 format_call_site(site));
        rt.take_again();
    }
    return false;
}

// Ends a plain run whose body failed (unless the runtime is held: the reset
// after the failure sees to it then).
[[gnu::noinline]] void abandon_plain_run(NodeKey key) {
    if (Runtime::is_held()) return;
    Runtime::Access rt;
    end_run_of(*rt, key, true);
}

// `run_effect` for the common run: a Dirty effect with a body and no
// cleanups, just taken off the queue. The body is called where it lies (see
// `run_effect`), and the run is ended and stamped as `Run` does.
// `OnEmptyStack`: the drain began on an empty observer stack, which each run
// leaves as it found it (a reset empties it too), so the run begins on one.
template <bool OnEmptyStack>
[[gnu::always_inline]] inline void run_plain_effect(Runtime::Access& rt, Runtime& r, NodeKey key,
                                                    Node& node) {
    node.queued = false;
    node.state = NodeState::Clean;
    bool nested = false;
    if constexpr (OnEmptyStack) {
        r.begin_observed_run_on_empty_stack(key, node);
    } else {
        nested = r.begin_observed_run(key, node);
    }
    const EffectBody& body = node.effect;
    rt.lend(r);
    try {
        body();
    } catch (...) {
        abandon_plain_run(key);
        throw;
    }
    rt.take_back(r);
    Node* n = nullptr;
    if constexpr (OnEmptyStack) {
        n = r.end_observed_run_left(key);
    } else {
        n = r.end_observed_run(key, nested);
    }
    if (n != nullptr) [[likely]] {
        // (The body's own operations buried what they removed, and ending
        // the run removes no value: nothing waits in the graveyard.)
        if constexpr (runtime_checks) {
            if (!r.graveyard.empty() && !r.in_burial()) {
                qev::panic("qev-reactive: a plain run left something to bury");
            }
        }
        n->last_run = r.clock;
        return;
    }
    // The record moved or went during the run (a disposal during it keeps
    // the body aside, for the graveyard).
    n = end_run_of(r, key, true);
    if (n != nullptr) n->last_run = r.clock;
    if (!r.graveyard.empty()) {
        if constexpr (OnEmptyStack) r.clear_finished_observer();
        rt.release();
        rt.take_again();
    }
}

// Runs one drain round (`round` names it) from the held runtime: takes the
// queue in drain order and runs what is due, taking the queue again until it
// stays empty. Returns with the runtime held and the queue empty.
//
// The queue is taken in place: a pass runs the keys up to `drain_end`, and
// the next pass takes what was appended meanwhile (sorted unless it was
// queued in order). A reset inside a body empties the queue and sets
// `drain_end` to zero; so does a drain that runs inside a body after one
// (the flag of the flush in progress is cleared by the reset): either way
// this pass ends and the next starts from the queue's start.
//
// `OnEmptyStack`: the observer stack is empty (see `run_plain_effect`).
template <bool OnEmptyStack>
void drain_round_on(Runtime::Access& rt, uint64_t round) {
    // (The runtime taken again is this one.)
    Runtime& r = *rt;
    std::vector<NodeKey>& queue = r.pending_effects;
    r.drain_end = 0;
    // A pass at a time, then the keys of the pass.
    for (size_t next = 0;;) {
        if (next > r.drain_end) next = 0;  // after a reset
        const size_t size = queue.size();
        if (next >= size) {
            queue.clear();
            r.drain_end = 0;
            if constexpr (OnEmptyStack) r.clear_finished_observer();
            return;
        }
        r.drain_end = size;
        r.pending_last = DrainOrder{};
        // Keys queued in order need no sort (keys that went stale since
        // are skipped wherever they stand).
        if (!r.pending_in_order) [[unlikely]] {
            r.pending_in_order = true;
            // (A failure to sort leaves no finished run on the stack.)
            if constexpr (OnEmptyStack) r.clear_finished_observer();
            sort_for_drain(r, std::span<NodeKey>(queue).subspan(next));
        }
        do {
            NodeKey key = queue[next++];
            // (The queue holds keys of nodes that were live when queued.)
            Node* n = r.nodes.get_issued(key.slot());
            if (n == nullptr) continue;
            // The first dequeue of the round is the common one.
            if (n->rerun_round != round) [[likely]] {
                n->rerun_round = round;
                n->rerun_count = 1;
            } else {
                if constexpr (OnEmptyStack) r.clear_finished_observer();
                if (!count_rerun(rt, *n)) continue;
            }
            // (Nothing waiting in the graveyard runs before a plain run: the
            // runtime is lent to its body, not released. A queued effect has its
            // body: only its removal takes it.)
            if constexpr (runtime_checks) {
                if (!n->effect) qev::panic("qev-reactive: a queued effect without its body");
            }
            if constexpr (runtime_checks) {
                if (n->runs_plain() != (n->state == NodeState::Dirty && !n->has_cleanups))
                    qev::panic("qev-reactive: the plain run's test is not its two flags'");
            }
            if (n->runs_plain()) [[likely]] {
                run_plain_effect<OnEmptyStack>(rt, r, key, *n);
                continue;
            }
            if constexpr (OnEmptyStack) r.clear_finished_observer();
            n->queued = false;
            if (n->state == NodeState::Clean) continue;
            if (n->state == NodeState::Check) {
                std::vector<NodeKey> sources = r.source_keys(*n);
                uint64_t last_run = n->last_run;
                rt.release();
                bool changed = any_source_changed(sources, last_run);
                rt.take_again();
                n = r.find_node(key);
                if (n == nullptr) continue;
                if (!changed) {
                    n->state = NodeState::Clean;
                    r.mark_epoch += 1;
                    continue;
                }
            }
            if (!n->effect) continue;
            run_effect(rt, key, *n);
        } while (next < r.drain_end);
    }
}

void drain_round(Runtime::Access& rt, uint64_t round) {
    if (rt->observer_stack.empty()) [[likely]] {
        drain_round_on<true>(rt, round);
    } else {
        drain_round_on<false>(rt, round);
    }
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
            sources = rt->source_keys(*n);
            last_run = n->last_run;
        }
    }
    if (check && !any_source_changed(sources, last_run, SourcesRefreshed::All)) {
        Runtime::Access rt;
        if (Node* n = rt->find_node(key)) n->state = NodeState::Clean;
        rt->mark_epoch += 1;
        return;
    }
    qev::SharedFn<qev::AnyValue()> compute;
    std::optional<Run> run;
    {
        Runtime::Access rt;
        Node* n = rt->find_node(key);
        if (n == nullptr || !n->compute) return;
        compute = n->compute;
        run.emplace(*rt, key, *n);
    }
    run->enter();
    qev::AnyValue value = compute();
    Runtime::Access rt;
    run->finish(*rt, false);
    if (Node* n = rt->find_node(key)) {
        rt->store_memo_value(*n, std::move(value));
    } else {
        rt->graveyard.add(std::move(value));
    }
}

NodeKey insert_memo(qev::SharedFn<qev::AnyValue()> compute, MemoEquals equals, const CallSite& at) {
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
    rt->gate.batch_depth += 1;
}

void batch_exit(bool completed_normally) {
    bool flush = false;
    {
        Runtime::Access rt;
        if (rt->gate.batch_depth > 0) rt->gate.batch_depth -= 1;
        rt->gate_may_open();
        flush = completed_normally && rt->gate.batch_depth == 0 && !rt->gate.flushing &&
                !rt->pending_effects.empty();
    }
    if (flush) flush_effects();
}

}  // namespace detail

using detail::EffectBody;
using detail::Node;
using detail::NodeKind;
using detail::NodeState;
using detail::Runtime;

namespace {

// The first run of the new effect `n` of `key` when something waits in the
// graveyard (it is destroyed, with the runtime free, before the body runs):
// the body runs on a copy. Returns with the runtime given up.
[[gnu::noinline]] NodeKey first_run_on_copy(Runtime::Access& rt, NodeKey key, Node& n) {
    detail::EffectBody kept = n.effect;
    std::optional<detail::Run> run;
    run.emplace(*rt, key, n);
    rt.release();
    kept();
    rt.take_again();
    run->finish(*rt, true);
    // (The runtime goes before `kept`, which goes with the runtime free.)
    rt.release();
    return key;
}

NodeKey create_effect_with(detail::EffectBody body, uint8_t priority, CallSite at) {
    Runtime::Access rt;
    Runtime& r = *rt;
    const NodeKey key = r.insert_node(NodeKind::Effect, r.current_owner, at);
    Node& n = r.nodes.get_live(key.slot());
    n.effect = std::move(body);
    n.set_priority(priority);
    // The common case, as `Run` does it for a new node (which has no
    // cleanups): the body is called where it lies (see `run_effect`), with
    // the runtime given up as after any operation (nothing waits to be
    // destroyed) and taken again when it returns.
    if (r.graveyard.empty()) [[likely]] {
        const bool nested = r.begin_observed_run(key, n);
        const EffectBody& first_body = n.effect;
        rt.release();
        try {
            first_body();
        } catch (...) {
            detail::abandon_plain_run(key);
            throw;
        }
        rt.take_again();
        Node* done = r.end_observed_run(key, nested);
        if (done == nullptr) [[unlikely]]
            done = detail::end_run_of(r, key, true);
        if (done != nullptr) [[likely]]
            done->last_run = r.clock;
        return key;
    }
    return first_run_on_copy(rt, key, n);
}

}  // namespace

NodeKey create_effect(qev::SharedFn<void()> body, uint8_t priority, CallSite at) {
    if (!body) qev::panic("qev-reactive: create_effect needs a body");
    return create_effect_with(detail::EffectBody(std::move(body)), priority, at);
}

NodeKey detail::create_effect_by_value(void (*call)(const void* closure),
                                       const unsigned char* closure, uint8_t priority,
                                       CallSite at) {
    return create_effect_with(EffectBody(call, closure), priority, at);
}

void flush_effects() {
    Runtime::Access rt;
    if (rt->gate.flushing) return;
    rt->gate.flushing = true;
    for (uint32_t round = 0;; ++round) {
        // (The epoch names the round: it moves on when the last round ends.)
        detail::drain_round(rt, rt->mark_epoch);
        // (The drain leaves the queue empty: only what runs after it, a
        // destructor or a callback, can queue effects again.)
        if constexpr (detail::runtime_checks) {
            if (!rt->pending_effects.empty()) qev::panic("qev-reactive: a drain left its queue");
        }
        bool ran_code = false;
        // What the last run removed goes before the callbacks run.
        if (!rt->graveyard.empty()) {
            rt.release();
            rt.take_again();
            ran_code = true;
        }
        // The turn-end callbacks, as `take_turn_end_callbacks` hands them out.
        rt->gate.flushing = false;
        rt->gate.flush_scheduled = false;
        rt->gate_may_open();
        if (!rt->turn_end_callbacks.empty()) {
            std::vector<qev::SharedFn<void()>> callbacks = rt->turn_end_callbacks;
            rt.release();
            for (const qev::SharedFn<void()>& callback : callbacks) callback();
            callbacks.clear();
            rt.take_again();
            ran_code = true;
        }
        if (!ran_code) {
            // (The graveyard was found empty above, and nothing ran since.)
            rt.release_with_nothing_buried();
            return;
        }
        if (rt->pending_effects.empty()) return;
        if (round + 1 == detail::max_rounds) {
            rt->gate.flushing = false;
            rt->gate_may_open();
            rt.release();
            QEV_WARN("qev_reactive",
                     "qev-reactive: turn-end callbacks still scheduling work after {} rounds; "
                     "deferring the rest to the next turn",
                     detail::max_rounds);
            return;
        }
        rt->gate.flushing = true;
    }
}

void on_turn_end(qev::SharedFn<void()> callback) {
    Runtime::Access rt;
    rt->turn_end_callbacks.push_back(std::move(callback));
}

std::vector<qev::SharedFn<void()>> take_turn_end_callbacks() {
    Runtime::Access rt;
    rt->gate.flushing = false;
    rt->gate.flush_scheduled = false;
    rt->gate_may_open();
    return rt->turn_end_callbacks;
}

void reset_after_panic() {
    Runtime::Access rt;
    rt->gate.flushing = false;
    rt->gate.flush_scheduled = false;
    rt->gate.batch_depth = 0;
    rt->gate_may_open();
    // Unqueue and clean what was waiting, so the next write to a source marks
    // and queues it again instead of finding it already marked.
    // (The keys a running drain took in earlier passes are among them: their
    // effects ran and are Clean, or were queued again after them.)
    for (NodeKey key : rt->pending_effects) {
        if (Node* n = rt->find_node(key); n != nullptr && n->kind == NodeKind::Effect) {
            n->queued = false;
            n->state = NodeState::Clean;
            rt->mark_epoch += 1;
        }
    }
    rt->pending_effects.clear();
    rt->drain_end = 0;
    rt->pending_in_order = true;
    rt->pending_last = detail::DrainOrder{};
    rt->clear_observers();
    rt->current_owner = rt->root_owner;
}

}  // namespace qev_reactive
