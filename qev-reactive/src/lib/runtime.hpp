// The thread's runtime record and its node table (private to the module and
// its tests).
//
// All access goes through `Runtime::Access`, which holds the runtime's borrow
// flag for one operation's bookkeeping (a tracked read, which runs no code of
// the caller and removes nothing, only checks that the flag is clear). Values and callables removed
// while it is held go to the graveyard and are destroyed after the flag is released, so a
// destructor that touches the runtime does not trip the borrow.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev/slot_table.hpp"
#include "qev_reactive/detail/core.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/value_cell.hpp"

namespace qev_reactive::detail {

// Whether debug builds check what the runtime's short paths take for granted
// (as the slot tables check their unchecked lookups). What they take for
// granted, each stopped with a panic in debug builds when it fails:
// 1. A link in a list joins two live nodes: a subscriber found through a
//    source's list (marking, `unlink_from_subscriber`) and a source found
//    through a subscriber's list (`track_kept`, `unlink_from_source`) resolve
//    without a version test (`get_live`). Disposal takes a node's links out
//    of the other side's lists before its slot goes.
// 2. An owner's node chain names live nodes only, and so does the child list
//    of an owner that is not being disposed (`remove_owned_nodes`,
//    `dispose_owner`'s unlinking).
// 3. A queued key was issued by the node table: its version alone says
//    whether the node is still there (`get_issued` in the drain). Only
//    effects are queued, and a live effect has its body (only its removal
//    takes it): the drain's plain run calls it untested.
// 4. The records of the effects a marking pass queues stay where they are
//    while it settles the queue's order (`settle_in_order`): nothing is
//    inserted or removed while marking.
// 5. The observer's kept record (`observer_node_`) belongs to the latest run
//    (`run_id == run_serial`): a tracked read through it needs no run check
//    (`track_kept`).
// 6. A run that begins as the observer leaves the stack as it found it, with
//    its own key on top when it ends (`end_observed_run`). So a drain begun on
//    an empty stack begins each of its runs on one (`push_on_empty`). Its
//    plain runs leave their key on the stack and their record kept when they
//    end (`end_observed_run_left`): the next plain run replaces them, and the
//    drain takes them off before it runs anything else (a cleanup, a check,
//    a destructor, a warning) and when it ends (`clear_finished_observer`).
// 7. A link to a signal holds the signal's cell, which is its node's for the
//    node's life: a read through the link takes the cell from it, with no
//    lookup of the node (`track_kept_cell`).
// 8. While the observer's cursor is kept as unmarked (`unmarked_cursor_`),
//    its run has read only through the links in place, each source once:
//    the link at the cursor is not a source the run read before, so a read
//    through it needs no read mark. The first other read of the run marks
//    what the run read so far (`mark_reads_so_far`).
// 9. The pool's first link (`no_link`, where a list ends) joins nothing: its
//    source is the null key, which no live key equals, and it holds the cell
//    that holds no value (`no_value_cell`), as a link to a node that is no
//    signal does: a short read that finds it at the cursor (only a null
//    handle's can) reads as a read of a disposed signal, and one that finds
//    a link to a memo looks the memo's cell up (`track_kept_cell`). While no
//    run reads through its links unmarked, the short read's cursor is one
//    that stays at that link (`no_reader_cursor_`).
// 10. A cell's `copy_type` names the type of the value it holds, and is null
//    while a write applies its change or a read holds the cell (`CellWrite`
//    and `CellRead` keep it aside): a copying read that finds T's there takes
//    the value without the borrow and type tests (`Signal::get`, checked in
//    `value_cell_to_copy`), and a scalar write to a known target stores its
//    value without them (`assign_scalar`, checked there).
// 11. A plain run of the drain leaves nothing in the graveyard when its record
//    stays put: the body's own operations bury what they remove when they
//    give the runtime up, and ending a run removes no value. Only a run whose
//    record moved or went is followed by a burial (`run_plain_effect`).
// 12. A scalar target (`scalar_targets`) names a live signal: removing a node
//    clears the target that names its key, and only an insertion that moves
//    the records clears them all (`forget_records`); a disposal leaves the
//    other targets as they are (checked where a write finds its target).
// 13. A node whose marks hold (`all_marked_at` is `mark_epoch`) was last
//    marked by a write, which then asked for a flush: the flush gate has
//    stayed shut since, as every opening of the gate moves the epoch on
//    (`gate_may_open`). So a scalar write that finds the marks holding asks
//    for no flush and tests no gate (`assign_scalar`, checked there). As
//    every drain round is followed by an opening of the gate before the next
//    round begins, the epoch at a round's start names the round.
// The model check of the tests (tests/model) runs random programs on the
// runtime and on the plain rules: a short path that breaks one of these shows
// there, as a stop in a debug build or as a different log.
inline constexpr bool runtime_checks = qev::slot_table_checks;

enum class NodeKind : uint8_t { Signal = 0, Memo = 1, Effect = 2 };
enum class NodeState : uint8_t { Clean = 0, Check = 1, Dirty = 2 };

using Cleanup = std::move_only_function<void()>;
using MemoEquals = bool (*)(const qev::AnyValue& old_value, const qev::AnyValue& new_value);

// The cell that holds no value and is never written: a disposed node's for a
// read that copies (which fails as a read of a value of another type does),
// and the cell of a link to a node that is no signal.
extern ValueCell no_value_cell;

// Index of a dependency edge in the runtime's link pool; `no_link` ends a list.
// It is the index of the pool's first record, which joins nothing: its source
// is the null key, which no live key equals, so that a read that compares the
// link at a run's cursor with its key needs no test of the cursor first.
using LinkIndex = uint32_t;
inline constexpr LinkIndex no_link = 0;
inline constexpr LinkIndex link_limit = 0xFFFFFFFFu;

// One dependency edge: `subscriber` read `source`. The record sits in two
// doubly linked lists at once, the source's subscribers and the subscriber's
// sources, so either side removes it in constant time.
struct Link {
    NodeKey source;
    NodeKey subscriber;
    LinkIndex prev_subscriber = no_link;
    LinkIndex next_subscriber = no_link;
    LinkIndex prev_source = no_link;
    LinkIndex next_source = no_link;
    // The subscriber's run that last read the source through this edge.
    uint64_t run = 0;
    // The source's cell when the source is a signal (`no_value_cell`
    // otherwise).
    ValueCell* cell = &no_value_cell;
};

struct LinkList {
    LinkIndex first = no_link;
    LinkIndex last = no_link;
    bool empty() const noexcept { return first == no_link; }
};

// An effect's body. A closure that fits in `effect_body_capacity` bytes,
// needs no destructor and whose call changes none of its captures is kept
// here by value: a copy behaves as the original, so it is called on a copy
// (the record may move or go during the call) and releasing it runs nothing.
// Any other body is a shared closure.
class EffectBody {
  public:
    using Call = void (*)(const void* closure);

    EffectBody() noexcept { ::new (static_cast<void*>(&shared_)) qev::SharedFn<void()>(); }
    explicit EffectBody(qev::SharedFn<void()> shared) noexcept {
        ::new (static_cast<void*>(&shared_)) qev::SharedFn<void()>(std::move(shared));
    }
    // `closure`: `effect_body_capacity` bytes.
    EffectBody(Call call, const unsigned char* closure) noexcept : call_(call) {
        std::memcpy(bytes_, closure, sizeof bytes_);
    }
    EffectBody(const EffectBody& other) noexcept : call_(other.call_) {
        if (call_ != nullptr) {
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        } else {
            ::new (static_cast<void*>(&shared_)) qev::SharedFn<void()>(other.shared_);
        }
    }
    EffectBody(EffectBody&& other) noexcept : call_(other.call_) {
        if (call_ != nullptr) {
            std::memcpy(bytes_, other.bytes_, sizeof bytes_);
        } else {
            ::new (static_cast<void*>(&shared_)) qev::SharedFn<void()>(std::move(other.shared_));
        }
    }
    EffectBody& operator=(const EffectBody& other) noexcept {
        if (this != &other) *this = EffectBody(other);
        return *this;
    }
    // (A body is moved into its node once: in place, with no copy between.)
    EffectBody& operator=(EffectBody&& other) noexcept {
        if (this == &other) return *this;
        if (call_ == nullptr) shared_.~SharedFn();
        ::new (static_cast<void*>(this)) EffectBody(std::move(other));
        return *this;
    }
    ~EffectBody() {
        if (call_ == nullptr) shared_.~SharedFn();
    }

    explicit operator bool() const noexcept {
        return call_ != nullptr || static_cast<bool>(shared_);
    }
    // True when dropping the body runs no code of the caller's.
    bool release_runs_no_code() const noexcept {
        return call_ != nullptr || shared_.release_runs_no_code();
    }
    // True for a shared closure (not an empty body or one kept by value).
    bool shares_closure() const noexcept { return call_ == nullptr && shared_; }
    // The shared closure, moved out (empty for a body kept by value).
    qev::SharedFn<void()> take_shared() noexcept {
        if (call_ != nullptr) return {};
        return std::move(shared_);
    }
    // A body kept by value is called on a copy (its call copies the closure
    // out of these bytes before running it); a shared closure where it is
    // (its block stays while a reference to it does).
    void operator()() const {
        if (call_ != nullptr) {
            call_(bytes_);
        } else {
            shared_();
        }
    }

  private:
    Call call_ = nullptr;
    union {
        qev::SharedFn<void()> shared_;
        alignas(8) unsigned char bytes_[effect_body_capacity];
    };
};

// A node's slot is aligned to a cache line and the record is laid out by
// use: the slot's version and flag and the fields that marking, reads and the
// drain's bookkeeping touch fill the first line; what an effect's run touches
// besides fills the second; a signal's write stamps, disposal and the rarer
// paths follow. (`value`, `effect` and `compute` keep this relative order: it
// is the order of their destruction, which `NodeRemains` repeats.)
struct Node {
    // Every field has its initial value below: a slot's record is built
    // from them alone, without clearing the whole record first.
    Node() noexcept {}

    // `cleanups` holds some (a run need not look at them otherwise). (Right
    // before `state`: the drain tests both at once, `runs_plain`.)
    bool has_cleanups = false;
    NodeState state = NodeState::Clean;
    bool queued = false;
    bool running = false;
    // The current run has read only through the links in place, leaving no
    // read marks (see `track_kept_cell`); set when a run begins as the
    // observer, cleared when its reads are marked.
    bool reads_unmarked = false;
    // Dequeue count of the current drain round (`rerun_round` names it); it
    // stops counting just past the re-run cap.
    uint8_t rerun_count = 0;
    NodeKind kind = NodeKind::Signal;
    // `subscribers` are in drain order (see `drain_order`): each was
    // appended after those of lower order. (Set again once the list empties.)
    bool subscribers_in_order = true;
    // Re-tracking in place: while a run is in progress, the source links
    // before `cursor` were read again (or are new) in this run; the cursor and
    // what follows are the previous run's, removed at the end unless read.
    LinkIndex cursor = no_link;
    // The drain order (`drain_order`) in its two halves: the creation order,
    // and the priority and owner depth (`drain_rank`), so that marking reads
    // it without packing it.
    uint64_t seq = 0;
    uint64_t rank = drain_rank(1, 0);
    uint64_t run_id = 0;
    // The nodes that read this one in their last run, in subscription order.
    LinkList subscribers;
    ValueCellRef value;

    EffectBody effect;
    // What this node read in its last run, in reading order, each once.
    LinkList sources;
    uint64_t rerun_round = 0;
    uint64_t last_run = 0;
    // The run that last tracked a read of this node (read by the full
    // tracking only).
    uint64_t read_mark = 0;

    // Made on the first cleanup.
    std::unique_ptr<std::vector<Cleanup>> cleanups;
    uint64_t changed_at = 0;
    // While this equals the runtime's `mark_epoch`, every subscriber is
    // subscribed in its current run and Dirty: a write has nothing to mark.
    uint64_t all_marked_at = 0;
    // The next node of the same owner, in creation order.
    NodeKey next_in_owner{};
    qev::SharedFn<qev::AnyValue()> compute;
    CallSite created_at;
    MemoEquals equals = nullptr;

    // Whether a queued effect's run is the plain one: Dirty, with no
    // cleanups to call first. (One load of the two bytes.)
    bool runs_plain() const noexcept {
        uint16_t both;
        std::memcpy(&both, reinterpret_cast<const unsigned char*>(&has_cleanups), sizeof both);
        constexpr uint16_t plain = std::bit_cast<uint16_t>(
            std::array<uint8_t, 2>{0, static_cast<uint8_t>(NodeState::Dirty)});
        return both == plain;
    }

    static constexpr uint64_t drain_rank(uint8_t priority, uint32_t depth) noexcept {
        return (uint64_t{priority} << 32) | depth;
    }
    uint32_t depth() const noexcept { return static_cast<uint32_t>(rank); }
    void set_priority(uint8_t priority) noexcept {
        rank = drain_rank(priority, static_cast<uint32_t>(rank));
    }
};
inline constexpr size_t node_slot_align = 64;
static_assert(offsetof(Node, state) == offsetof(Node, has_cleanups) + 1);

// The flush runs queued effects in ascending order of this key: priority,
// then owner depth, then creation order, packed into one number (compared in
// one step when effects are queued).
struct DrainOrder {
    __extension__ using Packed = unsigned __int128;
    Packed packed = 0;

    static constexpr DrainOrder of(uint8_t priority, uint32_t depth, uint64_t seq) noexcept {
        return of_rank(Node::drain_rank(priority, depth), seq);
    }
    static constexpr DrainOrder of_rank(uint64_t rank, uint64_t seq) noexcept {
        return {(Packed{rank} << 64) | seq};
    }
    friend constexpr bool operator<(DrainOrder a, DrainOrder b) noexcept {
        return a.packed < b.packed;
    }
};

// The drain order of a node (fixed when it is created).
inline DrainOrder drain_order(const Node& node) noexcept {
    return DrainOrder::of_rank(node.rank, node.seq);
}

struct ContextEntry {
    qev::TypeIdentity identity;
    qev::AnyValue value;
};

// What few owners hold: their cleanups and context values.
struct OwnerExtras {
    std::vector<Cleanup> cleanups;
    std::vector<ContextEntry> values;
};

// (What disposal reads comes first; the rare parts live apart.)
struct OwnerRecord {
    // (Built from the initial values alone, as a node's record is.)
    OwnerRecord() noexcept {}

    // Nodes created under this owner, in creation order (linked through
    // `Node::next_in_owner`).
    NodeKey first_node{};
    OwnerKey parent = OwnerKey::null();
    std::vector<OwnerKey> children;
    // Position in the parent's `children`.
    uint32_t child_index = 0;
    uint32_t depth = 0;
    // Set while its children are disposed: they leave the child list alone.
    bool disposing = false;
    NodeKey last_node{};
    // Made on the first cleanup or context value.
    std::unique_ptr<OwnerExtras> extras;

    OwnerExtras& extras_made() {
        if (extras == nullptr) extras = std::make_unique<OwnerExtras>();
        return *extras;
    }
};

struct CallSiteId {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    friend auto operator<=>(const CallSiteId&, const CallSiteId&) = default;
};

// What a removed node holds that can run code of the caller when destroyed,
// in the order the node destroys it (the last member first).
struct NodeRemains {
    ValueCellRef value;
    qev::SharedFn<void()> effect;
    qev::SharedFn<qev::AnyValue()> compute;
};

// What was removed while the runtime was held, destroyed after release.
struct Graveyard {
    std::vector<NodeRemains> nodes;
    std::vector<qev::AnyValue> values;
    std::vector<Cleanup> callables;
    // Something was added since the last burial.
    bool filled = false;

    // Takes what the node's destruction would run; the rest of the record is
    // freed with its slot (also an effect body or a cell whose release runs
    // no code: a plain value, or a cell that a read in flight still holds).
    // (The tests are inlined; most nodes leave nothing.)
    [[gnu::always_inline]] void add(Node&& node) {
        const bool body_runs_code = !node.effect.release_runs_no_code();
        const bool value_runs_code =
            node.value && !node.value->plain && node.value.use_count() == 1;
        if (!body_runs_code && !value_runs_code && !node.compute) return;
        add_remains(node, value_runs_code, body_runs_code);
    }
    void add(qev::SharedFn<void()>&& body) {
        nodes.emplace_back(ValueCellRef{}, std::move(body), qev::SharedFn<qev::AnyValue()>{});
        filled = true;
    }
    void add(qev::AnyValue&& value) { push(values, std::move(value)); }
    void add(Cleanup&& callable) { push(callables, std::move(callable)); }
    bool empty() const noexcept { return !filled; }
    // Destroys the contents, keeping the lists' capacity. A destructor may
    // use the runtime and add to the lists meanwhile: entries are taken by
    // position, so what it adds is destroyed in the same pass.
    void clear() noexcept {
        size_t callable = 0;
        size_t value = 0;
        size_t node = 0;
        while (callable < callables.size() || value < values.size() || node < nodes.size()) {
            while (callable < callables.size()) Cleanup done = std::move(callables[callable++]);
            while (value < values.size()) qev::AnyValue done = std::move(values[value++]);
            // Many nodes come from one disposal: fetch the closures a few
            // entries ahead, as they lie apart from the list.
            constexpr size_t ahead = 8;
            while (node < nodes.size()) {
                if (node + ahead < nodes.size()) nodes[node + ahead].effect.prefetch();
                NodeRemains done = std::move(nodes[node++]);
            }
        }
        callables.clear();
        values.clear();
        nodes.clear();
        filled = false;
    }

  private:
    [[gnu::noinline]] void add_remains(Node& node, bool value_runs_code, bool body_runs_code) {
        nodes.emplace_back(value_runs_code ? std::move(node.value) : ValueCellRef{},
                           body_runs_code ? node.effect.take_shared() : qev::SharedFn<void()>{},
                           std::move(node.compute));
        filled = true;
    }
    template <class T>
    void push(std::vector<T>& list, T&& item) {
        list.push_back(std::move(item));
        filled = true;
    }
};

// The stack of observers: the top is kept apart from the keys below it, so
// that a run pushed on an empty stack (as every run of a flush is) and
// popped again touches no list.
class ObserverStack {
  public:
    bool empty() const noexcept { return !has_top_; }
    // The top (the stack must not be empty).
    NodeKey back() const noexcept { return top_; }
    // Returns whether the stack was not empty (for `pop_back_to`).
    bool push_back(NodeKey key) {
        const bool had_top = has_top_;
        if (had_top) [[unlikely]]
            below_.push_back(top_);
        top_ = key;
        has_top_ = true;
        return had_top;
    }
    // `push_back` onto a stack that is empty or holds only the key of a
    // finished run left on it (see `end_observed_run_left`), which it
    // replaces.
    void push_on_empty(NodeKey key) noexcept {
        if constexpr (runtime_checks) {
            if (!below_.empty()) {
                qev::panic("qev-reactive: observer stack not empty where a run begins");
            }
        }
        top_ = key;
        has_top_ = true;
    }
    // `pop_back` of the key whose `push_back` returned `had_top`, with the
    // stack as that push left it.
    void pop_back_to(bool had_top) noexcept {
        if (!had_top) [[likely]] {
            has_top_ = false;
            return;
        }
        pop_back();
    }
    void pop_back() noexcept {
        if (below_.empty()) [[likely]] {
            has_top_ = false;
            return;
        }
        top_ = below_.back();
        below_.pop_back();
    }
    void clear() noexcept {
        below_.clear();
        has_top_ = false;
    }

  private:
    NodeKey top_{};
    bool has_top_ = false;
    std::vector<NodeKey> below_;
};

// Blocks of one size that were given back, kept for reuse in a list through
// the blocks themselves (poisoned for the address sanitizer while they wait).
class SpareBlocks {
  public:
    explicit SpareBlocks(size_t size) noexcept : size_(size) {}
    SpareBlocks(const SpareBlocks&) = delete;
    SpareBlocks& operator=(const SpareBlocks&) = delete;
    ~SpareBlocks();

    size_t block_size() const noexcept { return size_; }
    // A block given back (null when there is none).
    void* take() noexcept;
    // `block`: `block_size()` bytes from `::operator new`.
    void give(void* block) noexcept;

  private:
    size_t size_;
    void* first_ = nullptr;
};

class Runtime {
    // The cursor that a short read finds while no run reads unmarked (see
    // `unmarked_cursor_`); it stays at `no_link`. (First in the record, so
    // that its address is the record's own: storing it computes nothing.)
    LinkIndex no_reader_cursor_ = no_link;

  public:
    // (First of the rest, so that it goes last.)
    SpareBlocks spare_cells{sizeof(ValueCell)};
    qev::SlotTable<Node, node_slot_align> nodes;
    qev::SlotTable<OwnerRecord> owners;
    ObserverStack observer_stack;
    // The queue of effects to run. A running drain takes it in place, pass by
    // pass: the pass it runs ends at `drain_end`, and the keys before that are
    // taken; what marking queues meanwhile is appended after it and waits for
    // the next pass. The drain empties it when it ends.
    std::vector<NodeKey> pending_effects;
    // Whether the keys waiting for the next pass were queued in drain order,
    // and the order of the last of them (the lowest order while none waits).
    bool pending_in_order = true;
    DrainOrder pending_last{};
    // The end of the pass that a running drain takes. Zero when no drain runs,
    // and set to zero by the reset, which empties the queue: a drain whose
    // position lies past it starts again from the queue's start.
    size_t drain_end = 0;
    std::vector<qev::SharedFn<void()>> turn_end_callbacks;
    OwnerKey root_owner;
    OwnerKey current_owner;
    std::set<CallSiteId> disposed_write_sites;
    // The latest stamp: a change is stamped with the next (the clock moves
    // on first), the end of a run with the latest, so that a change is after
    // a run's end exactly when its stamp is greater.
    uint64_t clock = 1;
    // Moves on whenever a node may need marking again: a node made Clean, a
    // run started (its earlier edges no longer count) or an edge added; and
    // whenever the flush gate may open (`gate_may_open`).
    uint64_t mark_epoch = 1;
    uint64_t creation_counter = 0;
    qev::SharedFn<void()> flush_scheduler;
    SpawnHook spawn_hook;
    // What decides whether a write asks for a flush, in one word that a write
    // tests at once (all clear: it asks).
    struct FlushGate {
        uint32_t batch_depth = 0;
        bool flushing = false;
        bool flush_scheduled = false;
        // (Fills the word: it has no padding.)
        uint16_t zero = 0;
    };
    static_assert(sizeof(FlushGate) == sizeof(uint64_t));
    FlushGate gate;
    // Called where a part of the gate is cleared: a write that finds a node's
    // marks holding then still knows the gate shut.
    void gate_may_open() noexcept { mark_epoch += 1; }

    CurrentWindowSlot current_window;
    std::vector<std::pair<NodeKey, NodeState>> mark_stack;
    Graveyard graveyard;
    // The dependency edges, after the record that `no_link` names (made
    // first); free records are chained through `next_source`.
    std::vector<Link> links = std::vector<Link>(1);
    LinkIndex free_links = no_link;
    // Source of run ids (the last one handed out).
    uint64_t run_serial = 0;
    // The bodies of effects disposed during their own run, kept until the
    // run ends (`bury_running_body`): a run calls its body where it lies in
    // the node.
    std::vector<std::pair<NodeKey, qev::SharedFn<void()>>> running_bodies;
    // Moves the kept body of `key` to the graveyard (the runtime held).
    void bury_running_body(NodeKey key);
    // Scratch list of the drain's sort.
    std::vector<std::pair<DrainOrder, NodeKey>> sort_scratch;

    Runtime();

    // Exclusive access for one operation's bookkeeping.
    class Access {
      public:
        Access() : rt_(acquire()) {}
        Access(const Access&) = delete;
        Access& operator=(const Access&) = delete;
        ~Access() { release(); }
        Runtime* operator->() const noexcept { return rt_; }
        Runtime& operator*() const noexcept { return *rt_; }
        // Gives the runtime up early (destroying what was removed).
        void release() {
            if (rt_ == nullptr) return;
            Runtime* rt = std::exchange(rt_, nullptr);
            if (rt->graveyard.empty()) {
                thread_free = true;
            } else {
                rt->bury();
            }
        }
        // `release` where the graveyard is known to be empty (nothing was
        // removed since it was last found so): nothing to destroy.
        void release_with_nothing_buried() noexcept {
            if constexpr (runtime_checks) {
                if (!rt_->graveyard.empty()) qev::panic("qev-reactive: a release left a burial");
            }
            rt_ = nullptr;
            thread_free = true;
        }
        // Lets the runtime go for a call of the caller's code, keeping this
        // access and destroying nothing first (what the graveyard holds waits
        // for the next `release`): `take_back` holds it again when the call
        // returns normally, which it does with every access it took given
        // up. A failure that unwinds through this access gives the runtime up
        // as `release` does.
        // (`rt` is the runtime of this access, passed by a caller that keeps
        // it at hand.)
        void lend(Runtime&) noexcept { thread_free = true; }
        void take_back(Runtime&) noexcept { thread_free = false; }
        // Takes the runtime again after `release` (the thread's runtime
        // stays the same while any code of the thread runs).
        void take_again() {
            rt_ = thread_runtime;
            if (!thread_free) reentered();
            thread_free = false;
        }

      private:
        static Runtime* acquire() {
            if (!thread_free) [[unlikely]]
                return acquire_other();
            thread_free = false;
            return thread_runtime;
        }
        // `acquire` when the runtime is not free: builds it on first use, or
        // fails as the runtime is held.
        static Runtime* acquire_other();
        [[noreturn]] void reentered();
        Runtime* rt_;
    };

    // The thread's runtime, created on first use.
    static Runtime& current() {
        if (Runtime* rt = thread_runtime) [[likely]] {
            return *rt;
        }
        return build_for_thread();
    }
    // The thread's runtime for bookkeeping that runs no code of the caller
    // and removes nothing, so that it need not take the runtime: fails as
    // taking it would while it is held.
    static Runtime& free_for_bookkeeping() {
        if (thread_free) [[likely]]
            return *thread_runtime;
        Runtime& rt = current();
        if (!thread_free) already_held();
        return rt;
    }
    // True while an operation holds the runtime (false when not yet built).
    static bool is_held() noexcept { return thread_runtime != nullptr && !thread_free; }
    // True while the graveyard's contents are being destroyed (what a
    // destructor removes meanwhile waits for that burial).
    bool in_burial() const noexcept { return in_burial_; }

    // --- node table (runtime held) ---
    NodeKey insert_node(NodeKind kind, OwnerKey owner, const CallSite& created_at);
    // A stale key is a programming error.
    Node& live_node(NodeKey key, const char* operation) {
        Node* n = find_node(key);
        if (n == nullptr) [[unlikely]]
            stale_key(key, operation);
        return *n;
    }
    Node* find_node(NodeKey key) noexcept { return nodes.get(key.slot()); }
    OwnerRecord* find_owner(OwnerKey key) noexcept {
        return key.is_null() ? nullptr : owners.get(key.slot());
    }
    // Subscribes the running observer to `read`, the live node of `key`.
    void track(NodeKey key, Node& read) {
        if (track_kept(key) == nullptr) track_other(key, read);
    }
    // `track` for its common case: the same read as in the observer's
    // previous run, in the same place, and no other run since this one
    // started (the observer's record is known only then). Returns the record
    // of `key`'s node; null, tracking nothing, in any other case (also for a
    // key that is not live).
    //
    // The link at the cursor answers the rest without a lookup:
    // - it is in a live node's source list, and disposing a node first takes
    //   its links out of its subscribers' source lists: its source is live,
    //   and a key equal to it resolves without a test;
    // - no node is ever linked to itself (`track_other` ignores a node's read
    //   of itself), so the reader is not the node read.
    // The read mark is still needed: a source read out of its previous order
    // gets a new link before the cursor while its old one stays after it
    // until the run ends, so in a run one source can be on both sides.
    Node* track_kept(NodeKey key) noexcept {
        Node* reader = observer_node_;
        if (reader == nullptr || reader->cursor == no_link) [[unlikely]]
            return nullptr;
        if constexpr (runtime_checks) {
            if (reader->run_id != run_serial)
                qev::panic("qev-reactive: observer record kept past its run");
        }
        Link& kept = links[reader->cursor];
        if (std::bit_cast<uint64_t>(kept.source) != std::bit_cast<uint64_t>(key)) [[unlikely]]
            return nullptr;
        Node& read = nodes.get_live(key.slot());
        // (The reader's run is the latest: `run_serial` names it.)
        const uint64_t run = run_serial;
        if (read.read_mark == run) [[unlikely]]
            return nullptr;
        kept.run = run;
        read.read_mark = run;
        reader->cursor = kept.next_source;
        return &read;
    }
    // `track_kept` for a read that copies at the start of a run that has
    // read only through the links in place (see `unmarked_cursor_`): the link
    // at the cursor answers without a lookup of the node read and without a
    // read mark. Returns the link's cell (`no_value_cell` for a node that is
    // no signal, whose own cell is then looked up: `own_cell_of`); null,
    // tracking nothing, in any other case.
    ValueCell* track_kept_cell(NodeKey key) noexcept {
        LinkIndex& cursor = *unmarked_cursor_;
        // (At the end of the list the cursor names the pool's first record.)
        Link& kept = links[cursor];
        if constexpr (runtime_checks) {
            if (links[no_link].cell != &no_value_cell ||
                !links[no_link].source.is_untracked_marker() ||
                links[no_link].next_source != no_link || no_reader_cursor_ != no_link) {
                qev::panic("qev-reactive: the link that ends the lists joins something");
            }
        }
        if (std::bit_cast<uint64_t>(kept.source) != std::bit_cast<uint64_t>(key)) [[unlikely]]
            return nullptr;
        if constexpr (runtime_checks) {
            if (&cursor != &no_reader_cursor_) check_kept_cell(cursor, kept);
        }
        // (For the pool's first link, only a null handle's read gets here:
        // the cursor stays where it is, and the read is of no node.)
        kept.run = run_serial;
        cursor = kept.next_source;
        // (Every link holds a cell: a null result says only that the read
        // takes the long way.)
        ValueCell* cell = kept.cell;
        if (cell == nullptr) {
            if constexpr (runtime_checks) qev::panic("qev-reactive: a link without a cell");
            __builtin_unreachable();
        }
        return cell;
    }
    // The observer stack (a run that pushes its own node keeps its record:
    // `begin_observed_run`).
    void push_observer(NodeKey key) {
        observer_stack.push_back(key);
        forget_observer();
    }
    void pop_observer() noexcept {
        if (!observer_stack.empty()) observer_stack.pop_back();
        forget_observer();
    }
    void clear_observers() noexcept {
        observer_stack.clear();
        forget_observer();
    }
    // The live record of `key`, which should be the observer on top of the
    // stack, or null.
    Node* observer_record(NodeKey key) noexcept {
        if (observer_node_ != nullptr && observer_stack.back() == key) return observer_node_;
        return find_node(key);
    }
    // Node records may have moved (after an insertion): the next tracked
    // read looks the observer up again, the next scalar write its signal.
    // (A removal moves no other record: `remove_owned_nodes` forgets only
    // what it removes.)
    void forget_records() noexcept {
        forget_observer();
        for (ScalarTarget& target : scalar_targets) target.key = 0;
    }
    // `track` for all but its common case.
    [[gnu::noinline]] void track_other(NodeKey key, Node& read);
    // Removes the nodes of an owner's chain, from `first` on, with their
    // links; their cleanups are appended to `cleanups`, in creation order.
    void remove_owned_nodes(NodeKey first, std::vector<Cleanup>& cleanups);
    // Starts a run of the node: its reads from now on re-track it in place.
    void begin_run(Node& node) noexcept {
        // (The observer's record is kept only while its run is the latest.)
        forget_observer();
        start_run(node);
    }
    // `begin_run` and `push_observer` for the live node of `key`. Returns
    // what `end_observed_run` needs to know of the stack.
    [[gnu::always_inline]] bool begin_observed_run(NodeKey key, Node& node) {
        start_run(node);
        const bool nested = observer_stack.push_back(key);
        node.reads_unmarked = true;
        observer_node_ = &node;
        unmarked_cursor_ = &node.cursor;
        return nested;
    }
    // `begin_observed_run` on an empty observer stack (`nested` is false), or
    // on one that holds only a finished run left by `end_observed_run_left`.
    [[gnu::always_inline]] void begin_observed_run_on_empty_stack(NodeKey key, Node& node) {
        start_run(node);
        observer_stack.push_on_empty(key);
        node.reads_unmarked = true;
        observer_node_ = &node;
        unmarked_cursor_ = &node.cursor;
    }
    // Ends the run of the node of `key`, begun by `begin_observed_run` (which
    // returned `nested`), when its record is still the observer's (nothing
    // removed it, and no other run began since; an observer pushed by the
    // body is off the stack again): pops it and returns its record; null,
    // doing nothing, otherwise.
    [[gnu::always_inline]] Node* end_observed_run(NodeKey key, bool nested) {
        Node* node = kept_observer_of(key);
        if (node == nullptr) [[unlikely]]
            return nullptr;
        observer_stack.pop_back_to(nested);
        forget_observer();
        end_run(*node);
        return node;
    }
    // `end_observed_run` for a run begun by `begin_observed_run_on_empty_stack`
    // that leaves its key on the stack and its record kept (no longer
    // running), for the drain's next run to replace: until then nothing reads
    // them (`clear_finished_observer` takes them off before anything else
    // runs).
    [[gnu::always_inline]] Node* end_observed_run_left(NodeKey key) {
        Node* node = kept_observer_of(key);
        if (node == nullptr) [[unlikely]]
            return nullptr;
        end_run(*node);
        return node;
    }
    // The observer's kept record at the end of the run of `key` (null when it
    // is not kept).
    [[gnu::always_inline]] Node* kept_observer_of(NodeKey key) const {
        Node* node = observer_node_;
        if constexpr (runtime_checks) {
            if (node != nullptr && (observer_stack.empty() || observer_stack.back() != key)) {
                qev::panic("qev-reactive: observer stack unbalanced by a run");
            }
        }
        return node;
    }
    // Takes off the finished run that `end_observed_run_left` left (or
    // nothing) from a stack that is otherwise empty.
    void clear_finished_observer() noexcept {
        observer_stack.pop_back_to(false);
        forget_observer();
    }
    // Ends the run: the sources that were not read again are dropped.
    void end_run(Node& node) {
        while (node.cursor != no_link) unlink(node.cursor);  // moves the cursor on
        node.running = false;
    }
    std::vector<NodeKey> source_keys(const Node& node) const;
    std::vector<NodeKey> subscriber_keys(const Node& node) const;
    void store_memo_value(Node& node, qev::AnyValue value);
    void note_disposed_write(const CallSite& at);
    // After a write of a live node: stamps it, marks its subscribers and
    // returns whether the flush scheduler must be called (with the runtime
    // free: `call_flush_scheduler`).
    bool stamp_write(Node& node) {
        // (Marking does not read the stamps: whether to mark is known first,
        // so that the common case calls nothing.)
        const bool to_mark = node.all_marked_at != mark_epoch;
        stamp_clock(node);
        if (to_mark) return mark_written(node);
        return wants_flush();
    }
    void stamp_clock(Node& node) noexcept {
        clock += 1;
        node.changed_at = clock;
    }
    // The rest of `stamp_write` for a node whose subscribers may need
    // marking: raises them to Dirty. Repeated writes (as in a batch) find
    // them marked already; a pass that leaves all of them marked notes it
    // until something changes.
    [[gnu::noinline]] bool mark_written(Node& node);
    // A scalar write's `stamp_write` for a node whose subscribers may need
    // marking, in `assign_scalar`'s terms. (It is reached from
    // the scalar write's short way, where a failure to grow a list ends the
    // process: as no failure leaves it, the short way reaches it by a jump.)
    [[gnu::noinline]] ScalarAssigned assign_marking(Node& node) noexcept;
    // Where a write's marking pass stands: the link it goes on from, whether
    // every subscriber before it was marked, and the first and last effect
    // it queued in list order (or nulls).
    struct MarkPass {
        LinkIndex at = no_link;
        bool all_marked = true;
        const Node* first = nullptr;
        const Node* last = nullptr;
    };
    // `mark_written`'s pass for a lone subscriber that is an effect (true when
    // done), and its pass over effects in drain order (true when done).
    bool mark_lone(Node& node);
    bool mark_effects(Node& node, MarkPass& pass);
    // `assign_marking` past `mark_lone` (kept apart, so that the lone case
    // saves no registers).
    [[gnu::noinline]] ScalarAssigned assign_pass(Node& node) noexcept;
    // The rest of `mark_written`'s pass, from a `MarkPass` (passed by its
    // fields, so that the call can be a jump).
    [[gnu::noinline]] bool mark_from(Node& node, LinkIndex at, bool all_marked, const Node* first,
                                     const Node* last);
    // `assign_marking` past `mark_effects`: `mark_from`.
    [[gnu::noinline]] ScalarAssigned assign_from(Node& node, LinkIndex at, bool all_marked,
                                                 const Node* first, const Node* last) noexcept;
    // For the effects that a marking pass queued, in drain order among
    // themselves from `first` to `last` (both null for none): notes whether
    // the queue stays in drain order, and its last entry's order.
    void settle_in_order(const Node* first, const Node* last);
    // `assign_scalar`'s result for a write that is done.
    static ScalarAssigned flush_if(bool flush) noexcept {
        return flush ? ScalarAssigned::flush : ScalarAssigned::done;
    }
    // Whether a write asks for a flush: outside a batch and a flush, once
    // until the flush.
    bool wants_flush() noexcept {
        if (std::bit_cast<uint64_t>(gate) == 0) {
            gate.flush_scheduled = true;
            return static_cast<bool>(flush_scheduler);
        }
        return false;
    }
    // Only edges read in the subscriber's current run count while it runs,
    // as if the run had dropped all its sources before starting.
    static bool confirmed(const Link& link, const Node& subscriber) noexcept {
        return !subscriber.running || link.run == subscriber.run_id;
    }

  private:
    static Runtime& build_for_thread();
    [[noreturn]] static void already_held();
    // The live record of the observer on top of the stack (null when the
    // stack is empty or an untracked scope is on top), noted for the reads
    // that follow.
    Node* find_observer();
    // Releases the runtime and destroys what the graveyard holds.
    void bury();
    [[noreturn]] static void stale_key(NodeKey key, const char* operation);
    void track_edge(NodeKey key, Node& read, NodeKey observer, Node& reader);
    // `mark_written` for a subscriber that is not an effect: raises it and
    // what it passes the mark on to.
    [[gnu::noinline]] void mark_through(NodeKey key, Node& node, NodeState level);
    // Queues an effect that marking raised and that was not queued.
    void raise_queued(NodeKey key, Node& effect);
    // (`cell`: the source's cell when it is a signal, else `no_value_cell`.)
    LinkIndex new_link(NodeKey source, NodeKey subscriber, uint64_t run, ValueCell* cell);
    // Takes the link out of both lists and frees it.
    void unlink(LinkIndex at);
    // Takes the link out of its source's subscriber list; the link itself
    // stays allocated.
    void unlink_from_source(const Link& link);
    // Takes link `at` out of its subscriber's source list (the subscriber's
    // cursor moves past it); the link itself stays allocated.
    void unlink_from_subscriber(const Link& link, LinkIndex at);
    // Takes `link` out of `list`, which is threaded through the link's
    // `Prev` and `Next` fields (the link keeps its own fields).
    template <LinkIndex Link::*Prev, LinkIndex Link::*Next>
    void unlink_between(LinkList& list, const Link& link);
    // Puts a link that is in no list on the free chain.
    void free_link(LinkIndex at);
    // Unsubscribes a node that is removed right after from all its sources
    // (its own list stays as it was).
    void free_sources(const Node& node);
    // Unsubscribes all subscribers from such a node.
    void free_subscribers(const Node& node);

    // The cursor of `observer_node_` while its run has read only through the
    // links in place (`no_reader_cursor_` otherwise): `track_kept_cell`
    // reads through it. (Kept apart from it: the two are stored one by one,
    // not as a pair.)
    LinkIndex* unmarked_cursor_ = &no_reader_cursor_;
    bool in_burial_ = false;
    void start_run(Node& node) noexcept {
        mark_epoch += 1;
        node.running = true;
        node.run_id = ++run_serial;
        node.cursor = node.sources.first;
    }

    // The record of the observer on top of the stack while it is known not to
    // have moved and no other run has begun since its own (its `run_id` is
    // `run_serial`); null when it has to be looked up.
    Node* observer_node_ = nullptr;
    void forget_observer() noexcept {
        observer_node_ = nullptr;
        unmarked_cursor_ = &no_reader_cursor_;
    }
    // Sets the read marks of the reads that the run of `reader` (running, its
    // reads so far made through `track_kept_cell`) made so far, and ends such
    // reads for the rest of the run.
    void mark_reads_so_far(Node& reader, uint64_t run) noexcept;
    // The debug check of `track_kept_cell` (`cursor`: a reader's).
    void check_kept_cell(const LinkIndex& cursor, const Link& kept) const;

  public:
    // The thread's runtime while it is alive (null before and after); set and
    // cleared only by the creation on first use and the thread-exit teardown.
    // (The module is a static library, linked into programs only: the
    // local-exec model reads the pointer in one instruction at a fixed
    // offset from the thread pointer, where the general model would call
    // `__tls_get_addr`, whose call would make every short path that reads it
    // save registers. A shared object built from it fails to link.)
    [[gnu::tls_model("local-exec")]] static constinit thread_local Runtime* thread_runtime;
    // True while the thread's runtime is built and no operation holds it
    // (its borrow flag, kept beside the pointer: a short path that finds it
    // set knows the runtime is there, and tests one byte for both).
    [[gnu::tls_model("local-exec")]] static constinit thread_local bool thread_free;

    // The signals that the last scalar writes reached (one per place, by
    // key index), while records stay in place (`forget_records`) and each
    // until its node goes (`remove_owned_nodes`): repeated
    // writes to them, as in a batch or a small graph, skip the lookup. A
    // signal's cell and the type of its value stay the same for the life of
    // its node; such a write tests the type and the borrow at once in the
    // cell's `copy_type`. (Signals made together have nearby indices, but
    // the slots freed by earlier disposals are handed out in any order: with
    // few places, two signals of a small graph written in turn often share
    // one and each write would look its signal up again.)
    struct alignas(32) ScalarTarget {
        // The key's bits (zero for none: no live key has version 0).
        uint64_t key = 0;
        Node* node = nullptr;
        ValueCell* cell = nullptr;
    };
    static constexpr size_t scalar_target_count = 16;
    ScalarTarget scalar_targets[scalar_target_count];
    ScalarTarget& scalar_target_of(NodeKey key) noexcept {
        return scalar_targets[scalar_place(key)];
    }
    const ScalarTarget& scalar_target_of(NodeKey key) const noexcept {
        return scalar_targets[scalar_place(key)];
    }
    // The key's place: its index modulo the count. (Taken from the key's
    // bits, where the index is the upper half, as the offset of the place in
    // one shift and one mask.)
    static size_t scalar_place(NodeKey key) noexcept {
        constexpr unsigned shift = 32 - std::countr_zero(sizeof(ScalarTarget));
        constexpr uint64_t mask = (scalar_target_count - 1) * sizeof(ScalarTarget);
        static_assert(std::has_single_bit(sizeof(ScalarTarget)) &&
                      std::bit_cast<uint64_t>(NodeKey{0, 1}) == uint64_t{1} << 32);
        return ((std::bit_cast<uint64_t>(key) >> shift) & mask) / sizeof(ScalarTarget);
    }
};

// Disposal's upkeep of the node table and the link lists, inlined where a
// disposal removes nodes.

// A link in a list joins two live nodes (disposing a node takes its links out
// of the other side's lists and frees them): both ends resolve without a test.
template <LinkIndex Link::*Prev, LinkIndex Link::*Next>
[[gnu::always_inline]] inline void Runtime::unlink_between(LinkList& list, const Link& link) {
    (link.*Prev != no_link ? links[link.*Prev].*Next : list.first) = link.*Next;
    (link.*Next != no_link ? links[link.*Next].*Prev : list.last) = link.*Prev;
}

[[gnu::always_inline]] inline void Runtime::unlink_from_source(const Link& link) {
    Node& source = nodes.get_live(link.source.slot());
    unlink_between<&Link::prev_subscriber, &Link::next_subscriber>(source.subscribers, link);
    if (source.subscribers.empty()) source.subscribers_in_order = true;
}

[[gnu::always_inline]] inline void Runtime::unlink_from_subscriber(const Link& link, LinkIndex at) {
    Node& subscriber = nodes.get_live(link.subscriber.slot());
    unlink_between<&Link::prev_source, &Link::next_source>(subscriber.sources, link);
    if (subscriber.cursor == at) subscriber.cursor = link.next_source;
}

[[gnu::always_inline]] inline void Runtime::free_link(LinkIndex at) {
    Link& link = links[at];
    link.source = NodeKey{};
    link.subscriber = NodeKey{};
    link.next_source = free_links;
    free_links = at;
}

// The node's own list goes with the node: each edge leaves only the other
// side's list.
[[gnu::always_inline]] inline void Runtime::free_sources(const Node& node) {
    for (LinkIndex at = node.sources.first; at != no_link;) {
        const Link& link = links[at];
        const LinkIndex next = link.next_source;
        unlink_from_source(link);
        free_link(at);
        at = next;
    }
}

[[gnu::always_inline]] inline void Runtime::free_subscribers(const Node& node) {
    for (LinkIndex at = node.subscribers.first; at != no_link;) {
        const Link& link = links[at];
        const LinkIndex next = link.next_subscriber;
        unlink_from_subscriber(link, at);
        free_link(at);
        at = next;
    }
}

[[gnu::always_inline]] inline void Runtime::remove_owned_nodes(NodeKey first,
                                                               std::vector<Cleanup>& cleanups) {
    // An owner's chain names live nodes only: nodes go with their owner, all
    // in one pass. (The last node's `next_in_owner` is the null key.) The
    // other records stay where they are: only the observer's, which may be
    // among them, and the scalar targets of these nodes are forgotten.
    forget_observer();
    for (NodeKey key = first; !key.is_untracked_marker();) {
        Node& node = nodes.get_live(key.slot());
        // (`scalar_place`'s place, from the index as it was loaded.)
        ScalarTarget& target = scalar_targets[key.index % scalar_target_count];
        if (target.key == std::bit_cast<uint64_t>(key)) target.key = 0;
        const NodeKey next = node.next_in_owner;
        if (!next.is_untracked_marker()) nodes.prefetch(next.slot());
        if (!node.sources.empty()) free_sources(node);
        if (!node.subscribers.empty()) free_subscribers(node);
        if (node.has_cleanups) [[unlikely]] {
            for (Cleanup& c : *node.cleanups) cleanups.push_back(std::move(c));
        }
        // A run calls a shared body where it lies: it stays until the run
        // ends. (A body kept by value runs on a copy.)
        if (node.running && node.effect.shares_closure()) [[unlikely]] {
            running_bodies.emplace_back(key, node.effect.take_shared());
        }
        graveyard.add(std::move(node));
        nodes.erase_live(key.slot());
        key = next;
    }
}

// Runs a memo or effect's refresh with the runtime free (memos are pulled by
// the drain); no-op for other kinds.
void refresh(NodeKey key);

// Inserts a memo node (used by tests: no public operation creates memos).
NodeKey insert_memo(qev::SharedFn<qev::AnyValue()> compute, MemoEquals equals,
                    const CallSite& at = CallSite::current());

}  // namespace qev_reactive::detail
