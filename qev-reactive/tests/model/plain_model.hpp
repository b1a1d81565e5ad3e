// The plain model of the runtime: the same rules written as directly as they
// read, with no fast path. Sources are cleared before each run and found
// again by linear search, marking walks an explicit stack, every queued key is
// sorted, memos are refreshed by pulling every source, and disposal recurses.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "program.hpp"

namespace qev_reactive::model {

// Executes a program's operations on plain vectors, as the reference that a run on the real
// runtime is compared with. Owners and nodes are numbered by position and are flagged dead instead
// of erased, so an id stays valid for the model's lifetime. A write stamps the node from a shared
// clock and marks its subscribers, queuing effects; flush() drains them in sorted passes and then
// calls the turn-end callbacks. Memos and effects drop their sources before re-running and find
// them again through the observer stack. Bodies, computes and cleanups may call back into the
// model, so lists are copied and nodes looked up again around such calls.
class PlainModel final : public World {
  public:
    PlainModel() { owners_.push_back(OwnerRecord{}); }  // the root

    // The warnings the runtime logs, in order: "re-run cap" and "rounds
    // capped".
    std::vector<std::string> warnings;

    // Without a parent the owner starts its own tree at depth 0. Under a disposed parent it gets
    // depth 1 and keeps the parent's id, but is not listed as a child.
    uint32_t new_owner(std::optional<uint32_t> parent) override {
        OwnerRecord record;
        if (parent) {
            record.parent = *parent;
            record.depth = owners_[*parent].alive ? owners_[*parent].depth + 1 : 1;
        }
        const uint32_t id = static_cast<uint32_t>(owners_.size());
        if (parent && owners_[*parent].alive) owners_[*parent].children.push_back(id);
        owners_.push_back(std::move(record));
        return id;
    }
    void new_signal(uint32_t owner, int64_t initial) override {
        const uint32_t id = insert_node(Kind::Signal, owner);
        nodes_[id].value = initial;
        nodes_[id].has_value = true;
        readables_.push_back(id);
    }
    void new_memo(uint32_t owner, std::function<int64_t()> compute) override {
        const uint32_t id = insert_node(Kind::Memo, owner);
        nodes_[id].compute = std::move(compute);
        // Starting as Dirty makes the refresh below compute at once, since refresh() ignores a
        // Clean memo. The readable number is taken before that, so readables created by the
        // compute get later ones.
        nodes_[id].state = State::Dirty;
        readables_.push_back(id);
        refresh(id);
    }
    void new_effect(uint32_t owner, std::function<void()> body, uint8_t priority) override {
        const uint32_t id = insert_node(Kind::Effect, owner);
        nodes_[id].body = std::make_shared<std::function<void()>>(std::move(body));
        nodes_[id].priority = priority;
        effects_.push_back(id);
        // Holds the body through the call. Creating nodes inside it can reallocate nodes_, but the
        // function itself stays where the shared pointer has it.
        const auto body_ref = nodes_[id].body;
        observers_.push_back(static_cast<int64_t>(id));
        (*body_ref)();
        observers_.pop_back();
        // The body may have disposed its own owner. The clock moves on after this stamp, so a
        // write made during the body is not newer than last_run, while the next one is.
        if (nodes_[id].alive) nodes_[id].last_run = clock_;
        clock_ += 1;
    }
    std::optional<int64_t> read(uint32_t readable, bool) override {
        const uint32_t id = readables_[readable];
        // A disposed readable answers with nothing and, because this comes before track(), adds no
        // source to the observer.
        if (!nodes_[id].alive) return std::nullopt;
        track(id);
        return nodes_[id].value;
    }
    std::optional<int64_t> read_untracked(uint32_t readable) override {
        const uint32_t id = readables_[readable];
        if (!nodes_[id].alive) return std::nullopt;
        return nodes_[id].value;
    }
    void write(uint32_t readable, int64_t value, bool if_changed) override {
        const uint32_t id = readables_[readable];
        Node& node = nodes_[id];
        if (!node.alive) return;
        // Just the if_changed form filters. A plain write of an equal value still stamps the node
        // and marks its subscribers.
        if (if_changed && node.value == value) return;
        node.value = value;
        node.changed_at = clock_;
        clock_ += 1;
        mark(id);
        // A request is logged once and not repeated until a flush clears the flag. Inside a batch
        // or a running drain none is needed, because either will look at the pending list itself.
        if (batch_depth_ == 0 && !flushing_ && !flush_scheduled_) {
            flush_scheduled_ = true;
            log_line("flush requested");
        }
    }
    void flush() override {
        // A flush called from an effect body returns here, and the drain already running picks up
        // whatever was queued.
        if (flushing_) return;
        flushing_ = true;
        for (uint32_t round = 0;; ++round) {
            drain_round();
            // Both flags go down before the callbacks, so a write made by a callback logs a new
            // flush request.
            flushing_ = false;
            flush_scheduled_ = false;
            // Iterates over a copy because a callback may register another, which could reallocate
            // turn_end_. The new one is first called in the following round.
            const std::vector<std::function<void()>> callbacks = turn_end_;
            for (const auto& callback : callbacks) callback();
            if (pending_.empty()) return;
            // Round 7 is the eighth. Work still pending then stays in the list for a later flush,
            // with flushing_ already false.
            if (round + 1 == max_rounds) {
                warnings.push_back("rounds capped");
                return;
            }
            flushing_ = true;
        }
    }
    void batch(const std::function<void()>& inner) override {
        batch_depth_ += 1;
        inner();
        batch_depth_ -= 1;
        // Only the outermost batch drains. One closed inside a running drain leaves its work to
        // that drain.
        if (batch_depth_ == 0 && !flushing_ && !pending_.empty()) flush();
    }
    void untracked(const std::function<void()>& inner) override {
        // Hides the current observer without removing it, so reads inside subscribe nobody until
        // the matching pop.
        observers_.push_back(-1);
        inner();
        observers_.pop_back();
    }
    // Takes an owner down in a fixed order: children first, then its link to the parent, then its
    // nodes, and the collected cleanups last. The owner and its nodes are dead by the time those
    // cleanups run, so a cleanup that disposes the same owner returns at once.
    void dispose(uint32_t owner) override {
        OwnerRecord& record = owners_[owner];
        if (!record.alive) return;
        // Copied because each child removes itself from this owner's list while being disposed.
        const std::vector<uint32_t> children = record.children;
        for (uint32_t child : children) dispose(child);
        if (!owners_[owner].alive) return;  // by a child's cleanup
        // Looked up again, as the children's cleanups may have created owners and moved the
        // records.
        OwnerRecord& o = owners_[owner];
        o.alive = false;
        o.has_context = false;
        if (o.parent && owners_[*o.parent].alive) {
            auto& siblings = owners_[*o.parent].children;
            auto at = std::find(siblings.begin(), siblings.end(), owner);
            if (at != siblings.end()) {
                *at = siblings.back();
                // The last sibling fills the gap, so the order changes: removing 1 from [1, 2, 3]
                // leaves [3, 2]. A later disposal of the parent follows that order.
                siblings.pop_back();
            }
        }
        std::vector<std::function<void()>> cleanups;
        for (uint32_t id : o.nodes) {
            Node& node = nodes_[id];
            clear_sources(id);
            // Cleanups are gathered across all nodes and run after the loop, node by node in
            // creation order and then the owner's own. Running one here could let it see a
            // half-disposed owner or add to the vectors being walked.
            for (auto& c : node.cleanups) cleanups.push_back(std::move(c));
            node.cleanups.clear();
            for (uint32_t subscriber : node.subscribers) {
                auto& list = nodes_[subscriber].sources;
                // Uses erase rather than a swap with the last element, so the subscriber's
                // remaining sources keep the order in which they were read.
                auto at = std::find(list.begin(), list.end(), id);
                if (at != list.end()) list.erase(at);
            }
            node.subscribers.clear();
            node.alive = false;
        }
        for (auto& c : o.cleanups) cleanups.push_back(std::move(c));
        o.cleanups.clear();
        for (auto& c : cleanups) c();
    }
    void insert_context(uint32_t owner, int64_t value) override {
        if (!owners_[owner].alive) return;
        owners_[owner].has_context = true;
        owners_[owner].context = value;
    }
    std::optional<int64_t> find_context(uint32_t owner) override {
        // The nearest owner with a context wins. The walk ends at a disposed owner, so a context
        // above it is not found from below.
        for (std::optional<uint32_t> o = owner; o && owners_[*o].alive; o = owners_[*o].parent) {
            if (owners_[*o].has_context) return owners_[*o].context;
        }
        return std::nullopt;
    }
    void on_owner_cleanup(uint32_t owner, std::function<void()> cleanup) override {
        if (owners_[owner].alive) owners_[owner].cleanups.push_back(std::move(cleanup));
    }
    // Attaches the cleanup to the node now running, to be called before its next run or on
    // disposal. Returns false when there is no observer, when the scope is untracked, or when the
    // node was disposed during its own run.
    bool on_node_cleanup(std::function<void()> cleanup) override {
        if (observers_.empty() || observers_.back() < 0) return false;
        Node& node = nodes_[static_cast<uint32_t>(observers_.back())];
        if (!node.alive) return false;
        node.cleanups.push_back(std::move(cleanup));
        return true;
    }
    void on_turn_end(std::function<void()> callback) override {
        turn_end_.push_back(std::move(callback));
    }
    bool owner_alive(uint32_t owner) override { return owners_[owner].alive; }
    std::optional<std::vector<uint32_t>> memo_sources(uint32_t readable) override {
        return sources_of(readables_[readable]);
    }
    std::optional<std::vector<uint32_t>> effect_sources(uint32_t effect) override {
        return sources_of(effects_[effect]);
    }
    bool observer_alive() override {
        return observers_.empty() || observers_.back() < 0 ||
               nodes_[static_cast<uint32_t>(observers_.back())].alive;
    }

  private:
    // Counted per effect within one call of drain_round(): 100 passes are allowed and the 101st is
    // skipped with a warning.
    static constexpr uint32_t rerun_cap = 100;
    static constexpr uint32_t max_rounds = 8;

    enum class Kind : uint8_t { Signal, Memo, Effect };
    // The order matters: mark() compares levels with >=, so Clean must stay below Check and Check
    // below Dirty.
    enum class State : uint8_t { Clean, Check, Dirty };

    struct Node {
        Kind kind = Kind::Signal;
        State state = State::Clean;
        bool alive = true;
        bool queued = false;
        uint8_t priority = 1;
        uint32_t depth = 0;
        uint64_t seq = 0;
        std::vector<uint32_t> sources;
        std::vector<uint32_t> subscribers;
        std::vector<std::function<void()>> cleanups;
        bool has_value = false;
        int64_t value = 0;
        // Clock value of the last change. It is compared with a subscriber's last_run, and stays 0
        // for a signal not written since creation, which is older than any run because the clock
        // starts at 1.
        uint64_t changed_at = 0;
        uint64_t last_run = 0;
        std::function<int64_t()> compute;
        std::shared_ptr<std::function<void()>> body;
    };
    struct OwnerRecord {
        bool alive = true;
        std::optional<uint32_t> parent;
        uint32_t depth = 0;
        std::vector<uint32_t> children;
        std::vector<uint32_t> nodes;
        std::vector<std::function<void()>> cleanups;
        bool has_context = false;
        int64_t context = 0;
    };

    uint32_t insert_node(Kind kind, uint32_t owner) {
        Node node;
        node.kind = kind;
        // A node created under a disposed owner gets depth 0 and is entered in no owner's list, so
        // no disposal reaches it.
        node.depth = owners_[owner].alive ? owners_[owner].depth : 0;
        node.seq = creation_counter_++;
        const uint32_t id = static_cast<uint32_t>(nodes_.size());
        if (owners_[owner].alive) owners_[owner].nodes.push_back(id);
        nodes_.push_back(std::move(node));
        return id;
    }

    // Translates node ids into readable numbers, the numbering the program uses, and keeps the
    // order of first reads. A disposed node gives nothing, which differs from a live node with an
    // empty list.
    std::optional<std::vector<uint32_t>> sources_of(uint32_t id) const {
        if (!nodes_[id].alive) return std::nullopt;
        std::vector<uint32_t> out;
        for (uint32_t source : nodes_[id].sources) {
            out.push_back(static_cast<uint32_t>(
                std::find(readables_.begin(), readables_.end(), source) - readables_.begin()));
        }
        return out;
    }

    void track(uint32_t id) {
        if (observers_.empty() || observers_.back() < 0) return;
        const uint32_t observer = static_cast<uint32_t>(observers_.back());
        if (observer == id || !nodes_[observer].alive) return;
        auto& sources = nodes_[observer].sources;
        // Repeated reads in one run leave a single link, so both lists hold an id at most once and
        // removing the first match is enough.
        if (std::find(sources.begin(), sources.end(), id) != sources.end()) return;
        sources.push_back(id);
        nodes_[id].subscribers.push_back(observer);
    }

    void clear_sources(uint32_t id) {
        for (uint32_t source : nodes_[id].sources) {
            auto& list = nodes_[source].subscribers;
            auto at = std::find(list.begin(), list.end(), id);
            if (at != list.end()) {
                *at = list.back();
                list.pop_back();
            }
        }
        nodes_[id].sources.clear();
    }

    void mark(uint32_t written) {
        std::vector<std::pair<uint32_t, State>> work;
        for (uint32_t s : nodes_[written].subscribers) work.emplace_back(s, State::Dirty);
        while (!work.empty()) {
            const auto [id, level] = work.back();
            work.pop_back();
            Node& node = nodes_[id];
            // Levels are only ever raised here. A Dirty node is not lowered to Check, and a node
            // already at the level ends this branch, so a memo reachable along several paths is
            // not walked again for each.
            if (!node.alive || node.state >= level) continue;
            node.state = level;
            if (node.kind == Kind::Memo) {
                // Beyond a memo the change is uncertain until the memo recomputes, so its
                // subscribers get Check, while direct subscribers of the written node get Dirty.
                for (uint32_t s : node.subscribers) work.emplace_back(s, State::Check);
            } else if (node.kind == Kind::Effect && !node.queued) {
                node.queued = true;
                pending_.push_back(id);
            }
        }
    }

    // Refreshes the sources and reports whether one changed after last_run. With all set, the loop
    // goes on past the first change so that every source is refreshed, as a memo needs before
    // recomputing; an effect's check stops at the first. Callers pass a copy of the list, because
    // refreshing can alter the node's own.
    bool changed_since(const std::vector<uint32_t>& sources, uint64_t last_run, bool all) {
        bool changed = false;
        for (uint32_t source : sources) {
            refresh(source);
            // A refresh can run code that disposes the source, and a dead one doesn't count as
            // changed.
            if (nodes_[source].alive && nodes_[source].changed_at > last_run) {
                changed = true;
                if (!all) break;
            }
        }
        return changed;
    }

    void refresh(uint32_t id) {
        Node& node = nodes_[id];
        if (!node.alive || node.kind != Kind::Memo || node.state == State::Clean) return;
        if (node.state == State::Check) {
            const std::vector<uint32_t> sources = node.sources;
            // None of the sources changed, so the memo keeps its value without running its compute
            // or its cleanups. A Dirty memo skips this question and recomputes.
            if (!changed_since(sources, node.last_run, true)) {
                nodes_[id].state = State::Clean;
                return;
            }
        }
        std::vector<std::function<void()>> cleanups = std::move(nodes_[id].cleanups);
        nodes_[id].cleanups.clear();
        clear_sources(id);
        for (auto& c : cleanups) c();
        observers_.push_back(id);
        // A copy, because the compute may create nodes, and moving nodes_ would move the function
        // while it runs.
        const std::function<int64_t()> compute = nodes_[id].compute;
        const int64_t value = compute();
        observers_.pop_back();
        Node& after = nodes_[id];
        // The memo was disposed by its own compute, so the result is dropped.
        if (!after.alive) return;
        const uint64_t now = clock_;
        after.last_run = now;
        after.state = State::Clean;
        // An equal result leaves changed_at alone, which is how a subscriber in Check learns that
        // nothing happened. has_value makes the first result count even when it equals the default
        // 0.
        if (after.has_value && after.value == value) return;
        after.value = value;
        after.has_value = true;
        after.changed_at = now;
        clock_ += 1;
    }

    void run(uint32_t id) {
        const auto body = nodes_[id].body;
        std::vector<std::function<void()>> cleanups = std::move(nodes_[id].cleanups);
        nodes_[id].cleanups.clear();
        clear_sources(id);
        // Cleaned before the cleanups and the body, so a write to a source read during this run
        // can mark the effect again and queue it for the next pass.
        nodes_[id].state = State::Clean;
        for (auto& c : cleanups) c();
        observers_.push_back(id);
        (*body)();
        observers_.pop_back();
        if (nodes_[id].alive) nodes_[id].last_run = clock_;
        clock_ += 1;
    }

    void drain_round() {
        // Fresh counts for each round of flush(), so an effect that hit the cap in one round may
        // run again in the next.
        std::vector<uint32_t> counts(nodes_.size(), 0);
        for (;;) {
            // Takes the whole list at once. What is queued while these run forms the next pass and
            // is sorted separately, even if its priority is higher.
            std::vector<uint32_t> taken = std::exchange(pending_, {});
            if (taken.empty()) return;
            std::stable_sort(taken.begin(), taken.end(),
                             [&](uint32_t a, uint32_t b) { return order(a) < order(b); });
            for (uint32_t id : taken) {
                // Effects created by a body during this drain have ids past the end of the vector.
                if (counts.size() < nodes_.size()) counts.resize(nodes_.size(), 0);
                counts[id] += 1;
                if (counts[id] > rerun_cap) {
                    // Warns on the 101st pass alone; further passes in the same round are skipped
                    // without another entry.
                    if (counts[id] == rerun_cap + 1 && nodes_[id].alive)
                        warnings.push_back("re-run cap");
                    if (nodes_[id].alive) {
                        // Clearing both marks lets the next write queue the effect again, since
                        // mark() passes over a node that is still Dirty or queued.
                        nodes_[id].queued = false;
                        nodes_[id].state = State::Clean;
                    }
                    continue;
                }
                if (!nodes_[id].alive) continue;
                // Cleared before the run, or a write from the effect's own body could not queue it
                // again.
                nodes_[id].queued = false;
                const std::vector<uint32_t> sources = nodes_[id].sources;
                const uint64_t last_run = nodes_[id].last_run;
                if (nodes_[id].state == State::Clean) continue;
                if (nodes_[id].state == State::Check) {
                    if (!changed_since(sources, last_run, false)) {
                        if (nodes_[id].alive) nodes_[id].state = State::Clean;
                        continue;
                    }
                    // The check may have run memo computes or cleanups that disposed this effect.
                    if (!nodes_[id].alive) continue;
                }
                if (!nodes_[id].body) continue;
                run(id);
            }
        }
    }

    // Sort key: lower priority number, then smaller depth, then earlier creation. Disposed nodes
    // get the largest values and end up last, where the drain skips them.
    std::tuple<uint8_t, uint32_t, uint64_t> order(uint32_t id) const {
        const Node& node = nodes_[id];
        if (!node.alive) return {255, 0xFFFFFFFFu, 0xFFFFFFFFFFFFFFFFull};
        return {node.priority, node.depth, node.seq};
    }

  private:
    std::vector<Node> nodes_;
    std::vector<OwnerRecord> owners_;
    std::vector<uint32_t> readables_;
    std::vector<uint32_t> effects_;
    std::vector<int64_t> observers_;  // -1: an untracked scope
    // Effects waiting for a pass. Disposal doesn't remove ids from here, so a taken id may belong
    // to a dead node.
    std::vector<uint32_t> pending_;
    std::vector<std::function<void()>> turn_end_;
    // Logical time, advanced by writes, effect runs and memo changes. It orders changes against
    // runs and starts above 0, the stamp of a node that never changed.
    uint64_t clock_ = 1;
    uint64_t creation_counter_ = 0;
    uint32_t batch_depth_ = 0;
    bool flushing_ = false;
    bool flush_scheduled_ = false;
};

}  // namespace qev_reactive::model
