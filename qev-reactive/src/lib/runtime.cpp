// The thread-local runtime, its exclusive access and the node-table
// operations that the signal, effect and owner code build on.
#include "runtime.hpp"

#include <fmt/format.h>
#include <sanitizer/asan_interface.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "qev/panic.hpp"

namespace qev_reactive::detail {

// A node's slot (its version and flag, then the record) fills three lines.
static_assert(sizeof(Node) + 8 <= 3 * node_slot_align);

namespace {

enum class SlotState : uint8_t { NotBuilt, Alive, Destroyed };

constinit thread_local SlotState slot_state = SlotState::NotBuilt;

// Destroys the thread's runtime at thread exit. Destroying drops every
// record, value and hook without running cleanups; a destructor that reaches
// the runtime then fails, and a failure here ends the process (noexcept).
struct RuntimeDestroyer {
    Runtime* runtime = nullptr;
    ~RuntimeDestroyer();
};

}  // namespace

ValueCell no_value_cell{qev::AnyValue{}};

Runtime::Runtime() {
    OwnerRecord root;
    root.parent = OwnerKey::null();
    root.depth = 0;
    root_owner = OwnerKey::from_slot(owners.insert(std::move(root)));
    current_owner = root_owner;
}

constinit thread_local Runtime* Runtime::thread_runtime = nullptr;
constinit thread_local bool Runtime::thread_free = false;

SpareBlocks::~SpareBlocks() {
    while (void* block = take()) ::operator delete(block, size_);
}

void* SpareBlocks::take() noexcept {
    void* block = first_;
    if (block == nullptr) return nullptr;
    ASAN_UNPOISON_MEMORY_REGION(block, size_);
    std::memcpy(&first_, block, sizeof first_);
    return block;
}

void SpareBlocks::give(void* block) noexcept {
    std::memcpy(block, &first_, sizeof first_);
    first_ = block;
    ASAN_POISON_MEMORY_REGION(block, size_);
}

RuntimeDestroyer::~RuntimeDestroyer() {
    Runtime* doomed = runtime;
    runtime = nullptr;
    slot_state = SlotState::Destroyed;
    Runtime::thread_free = false;
    Runtime::thread_runtime = nullptr;
    delete doomed;
}

Runtime& Runtime::build_for_thread() {
    if (slot_state == SlotState::Destroyed) {
        qev::panic(
            "qev-reactive: cannot access a Thread Local Storage value during or after destruction");
    }
    static thread_local RuntimeDestroyer destroyer;
    destroyer.runtime = new Runtime();
    slot_state = SlotState::Alive;
    thread_runtime = destroyer.runtime;
    thread_free = true;
    return *thread_runtime;
}

Runtime* Runtime::Access::acquire_other() {
    Runtime& rt = current();
    if (!thread_free) already_held();
    thread_free = false;
    return &rt;
}

void Runtime::Access::reentered() {
    rt_ = nullptr;
    already_held();
}

void Runtime::already_held() {
    qev::panic(
        "qev-reactive: the reactive runtime is already borrowed (a value destructor, update "
        "callable or memo comparison used signals while the runtime was held)");
}

void Runtime::bury() {
    thread_free = true;
    // A destructor below may use the runtime and fill the graveyard again;
    // the outer burial picks that up.
    if (in_burial_) return;
    in_burial_ = true;
    graveyard.clear();
    in_burial_ = false;
}

void Runtime::bury_running_body(NodeKey key) {
    for (size_t i = 0; i < running_bodies.size(); ++i) {
        if (running_bodies[i].first != key) continue;
        graveyard.add(std::move(running_bodies[i].second));
        running_bodies.erase(running_bodies.begin() + static_cast<std::ptrdiff_t>(i));
        return;
    }
}

NodeKey Runtime::insert_node(NodeKind kind, OwnerKey owner, const CallSite& created_at) {
    OwnerRecord* o = find_owner(owner);
    const bool records_move = nodes.insertion_may_move();
    NodeKey key = NodeKey::from_slot(nodes.emplace());
    Node& node = nodes.get_live(key.slot());
    node.kind = kind;
    node.created_at = created_at;
    node.seq = creation_counter++;
    node.rank = Node::drain_rank(1, o != nullptr ? o->depth : 0);
    if (records_move) forget_records();
    if (o != nullptr) {
        // (The chain names live nodes only; the null key ends it.)
        if (!o->last_node.is_untracked_marker()) {
            nodes.get_live(o->last_node.slot()).next_in_owner = key;
        } else {
            o->first_node = key;
        }
        o->last_node = key;
    }
    return key;
}

void Runtime::stale_key(NodeKey key, const char* operation) {
    qev::panic(fmt::format("qev-reactive: stale node key (version {}, index {}) in {}", key.version,
                           key.index, operation));
}

LinkIndex Runtime::new_link(NodeKey source, NodeKey subscriber, uint64_t run, ValueCell* cell) {
    LinkIndex at = free_links;
    if (at != no_link) {
        free_links = links[at].next_source;
    } else {
        if (links.size() >= link_limit) qev::panic("qev-reactive: too many dependency links");
        at = static_cast<LinkIndex>(links.size());
        links.emplace_back();
    }
    mark_epoch += 1;
    Link& link = links[at];
    link = Link{};
    link.source = source;
    link.subscriber = subscriber;
    link.run = run;
    link.cell = cell;
    return at;
}

Node* Runtime::find_observer() {
    if (observer_stack.empty() || observer_stack.back().is_untracked_marker()) return nullptr;
    Node* observer = &live_node(observer_stack.back(), "tracking a read");
    // Kept for the next reads only while its run is the latest.
    if (observer->run_id == run_serial) observer_node_ = observer;
    return observer;
}

void Runtime::track_other(NodeKey key, Node& read) {
    Node* reader = observer_node_;
    if (reader == nullptr) {
        reader = find_observer();
        if (reader == nullptr) return;
    }
    if (reader == &read) return;  // a node's read of itself
    track_edge(key, read, observer_stack.back(), *reader);
}

void Runtime::track_edge(NodeKey key, Node& read, NodeKey observer, Node& reader) {
    if (reader.run_id == 0) reader.run_id = ++run_serial;
    const uint64_t run = reader.run_id;
    if (reader.running && reader.reads_unmarked) [[unlikely]]
        mark_reads_so_far(reader, run);
    if (read.read_mark == run) return;  // read before in this run
    // A run of another node in between may have moved the mark: look among
    // the edges this run has confirmed.
    if (run_serial != run) {
        for (LinkIndex at = reader.sources.first; at != reader.cursor; at = links[at].next_source) {
            if (links[at].source == key) {
                read.read_mark = run;
                return;
            }
        }
    }
    read.read_mark = run;
    // The common case: the same read as in the previous run, in the same place.
    if (reader.cursor != no_link && links[reader.cursor].source == key) {
        Link& kept = links[reader.cursor];
        kept.run = run;
        reader.cursor = kept.next_source;
        return;
    }
    LinkIndex at = new_link(key, observer, run,
                            read.kind == NodeKind::Signal ? read.value.get() : &no_value_cell);
    Link& link = links[at];
    // Into the reader's sources before the cursor (at the end outside a run).
    LinkIndex next = reader.cursor;
    LinkIndex prev = next != no_link ? links[next].prev_source : reader.sources.last;
    link.prev_source = prev;
    link.next_source = next;
    (prev != no_link ? links[prev].next_source : reader.sources.first) = at;
    (next != no_link ? links[next].prev_source : reader.sources.last) = at;
    // At the end of the read node's subscribers.
    if (read.subscribers.last != no_link && read.subscribers_in_order) {
        const Node* last = find_node(links[read.subscribers.last].subscriber);
        if (last == nullptr || drain_order(reader) < drain_order(*last)) {
            read.subscribers_in_order = false;
        }
    }
    link.prev_subscriber = read.subscribers.last;
    (read.subscribers.last != no_link ? links[read.subscribers.last].next_subscriber
                                      : read.subscribers.first) = at;
    read.subscribers.last = at;
}

void Runtime::mark_reads_so_far(Node& reader, uint64_t run) noexcept {
    for (LinkIndex at = reader.sources.first; at != reader.cursor; at = links[at].next_source) {
        nodes.get_live(links[at].source.slot()).read_mark = run;
    }
    reader.reads_unmarked = false;
    if (unmarked_cursor_ == &reader.cursor) unmarked_cursor_ = &no_reader_cursor_;
}

void Runtime::check_kept_cell(const LinkIndex& cursor, const Link& kept) const {
    const Node* reader = observer_node_;
    if (reader == nullptr || &reader->cursor != &cursor || reader->run_id != run_serial ||
        !reader->reads_unmarked || !reader->running) {
        qev::panic("qev-reactive: unmarked reads past their run");
    }
    const Node* source = nodes.get(kept.source.slot());
    const ValueCell* cell = source == nullptr                  ? nullptr
                            : source->kind == NodeKind::Signal ? source->value.get()
                                                               : &no_value_cell;
    if (cell != kept.cell) qev::panic("qev-reactive: a link's cell is not its signal's");
}

void Runtime::unlink(LinkIndex at) {
    Link& link = links[at];
    unlink_from_source(link);
    unlink_from_subscriber(link, at);
    free_link(at);
}

std::vector<NodeKey> Runtime::source_keys(const Node& node) const {
    std::vector<NodeKey> keys;
    for (LinkIndex at = node.sources.first; at != no_link; at = links[at].next_source) {
        keys.push_back(links[at].source);
    }
    return keys;
}

std::vector<NodeKey> Runtime::subscriber_keys(const Node& node) const {
    std::vector<NodeKey> keys;
    for (LinkIndex at = node.subscribers.first; at != no_link; at = links[at].next_subscriber) {
        keys.push_back(links[at].subscriber);
    }
    return keys;
}

void Runtime::store_memo_value(Node& node, qev::AnyValue value) {
    bool equal = node.value && node.equals != nullptr && node.equals(node.value->value, value);
    node.state = NodeState::Clean;
    mark_epoch += 1;
    if (equal) {
        node.last_run = clock;
        graveyard.add(std::move(value));
        return;
    }
    // Readers of the old cell keep it alive; its value goes when they end.
    ValueCellRef old = std::exchange(node.value, ValueCellRef::make(std::move(value)));
    if (old && old.use_count() == 1) graveyard.add(std::move(old->value));
    clock += 1;
    node.changed_at = clock;
    node.last_run = clock;
}

[[gnu::always_inline]] inline void Runtime::raise_queued(NodeKey key, Node& effect) {
    effect.queued = true;
    // Subscribers are visited in subscription order, which is mostly
    // creation order: note whether the queue stays in drain order, so that
    // the drain can skip its sort.
    const DrainOrder order = drain_order(effect);
    // (`pending_last` is the lowest order while the queue is empty.)
    if (order < pending_last) pending_in_order = false;
    pending_last = order;
    pending_effects.push_back(key);
}

void Runtime::mark_through(NodeKey key, Node& node, NodeState level) {
    // Raises one node; memos pass Check on through the work stack.
    auto raise = [&](NodeKey k, Node& n, NodeState lvl) {
        if (n.state >= lvl) return;
        n.state = lvl;
        switch (n.kind) {
            case NodeKind::Signal:
                break;
            case NodeKind::Memo:
                // Last to first, so that they are taken in subscription order.
                for (LinkIndex at = n.subscribers.last; at != no_link;
                     at = links[at].prev_subscriber) {
                    const Link& link = links[at];
                    const Node* sub = find_node(link.subscriber);
                    if (sub == nullptr || !confirmed(link, *sub)) continue;
                    mark_stack.emplace_back(link.subscriber, NodeState::Check);
                }
                break;
            case NodeKind::Effect:
                if (!n.queued) raise_queued(k, n);
                break;
        }
    };
    mark_stack.clear();
    raise(key, node, level);
    while (!mark_stack.empty()) {
        auto [k, lvl] = mark_stack.back();
        mark_stack.pop_back();
        if (Node* m = find_node(k)) raise(k, *m, lvl);
    }
}

[[gnu::always_inline]] inline void Runtime::settle_in_order(const Node* first, const Node* last) {
    if (first == nullptr) return;
    const DrainOrder first_order = drain_order(*first);
    if (first_order < pending_last) pending_in_order = false;
    pending_last = first == last ? first_order : drain_order(*last);
}

// A write's marking pass for a lone subscriber that is an effect subscribed
// in its current run (as for most signals of a small graph): raises it as
// `mark_effects` would, without the bookkeeping of several, and returns true;
// false, doing nothing, for any other list (or when the queue is full).
// (One subscriber is in drain order whatever the list's flag says.)
[[gnu::always_inline]] inline bool Runtime::mark_lone(Node& node) {
    const LinkIndex at = node.subscribers.first;
    if (at == no_link || at != node.subscribers.last) return false;
    const Link& link = links[at];
    Node* n = &nodes.get_live(link.subscriber.slot());
    if (n->kind != NodeKind::Effect || !confirmed(link, *n)) [[unlikely]]
        return false;
    if (!n->queued) {
        if (pending_effects.size() == pending_effects.capacity()) [[unlikely]]
            return false;
        n->queued = true;
        pending_effects.push_back(link.subscriber);
        settle_in_order(n, n);
    }
    n->state = NodeState::Dirty;
    node.all_marked_at = mark_epoch;
    return true;
}

// A write's marking pass for the common case: subscribers in drain order
// that are effects. Raises them, settles the queue's order and notes whether
// all are marked, and returns true; or stops at a subscriber it leaves to
// `mark_from` (one that is not an effect, or one to queue when the queue is
// full, so that growing it is no call of this loop's) and returns false, with
// `pass` as `mark_from` takes it (`at` the first link for a list out of drain
// order).
[[gnu::always_inline]] inline bool Runtime::mark_effects(Node& node, MarkPass& pass) {
    LinkIndex& at = pass.at;
    bool& all_marked = pass.all_marked;
    const Node*& first = pass.first;
    const Node*& last = pass.last;
    at = node.subscribers.first;
    if (!node.subscribers_in_order) [[unlikely]]
        return false;
    const Link* const pool = links.data();
    for (; at != no_link; at = pool[at].next_subscriber) {
        const Link& link = pool[at];
        // A subscriber list names live nodes only: disposing a node takes
        // its links out of its sources' lists before its slot goes.
        Node* n = &nodes.get_live(link.subscriber.slot());
        if (n->kind != NodeKind::Effect) [[unlikely]]
            return false;
        if (!confirmed(link, *n)) {
            all_marked = false;
            continue;
        }
        // (A Dirty effect is queued.)
        if (n->queued) {
            n->state = NodeState::Dirty;
            continue;
        }
        if (pending_effects.size() == pending_effects.capacity()) [[unlikely]]
            return false;
        n->state = NodeState::Dirty;
        n->queued = true;
        pending_effects.push_back(link.subscriber);
        if (first == nullptr) first = n;
        last = n;
    }
    settle_in_order(first, last);
    if (all_marked) node.all_marked_at = mark_epoch;
    return true;
}

bool Runtime::mark_written(Node& node) {
    if (mark_lone(node)) [[likely]]
        return wants_flush();
    MarkPass pass;
    if (!mark_effects(node, pass)) [[unlikely]]
        return mark_from(node, pass.at, pass.all_marked, pass.first, pass.last);
    return wants_flush();
}

ScalarAssigned Runtime::assign_marking(Node& node) noexcept {
    stamp_clock(node);
    if (mark_lone(node)) [[likely]]
        return flush_if(wants_flush());
    return assign_pass(node);
}

ScalarAssigned Runtime::assign_pass(Node& node) noexcept {
    MarkPass pass;
    if (!mark_effects(node, pass)) [[unlikely]]
        return assign_from(node, pass.at, pass.all_marked, pass.first, pass.last);
    return flush_if(wants_flush());
}

ScalarAssigned Runtime::assign_from(Node& node, LinkIndex at, bool all_marked, const Node* first,
                                    const Node* last) noexcept {
    return flush_if(mark_from(node, at, all_marked, first, last));
}

bool Runtime::mark_from(Node& node, LinkIndex at, bool all_marked, const Node* first_queued,
                        const Node* last_queued) {
    // One pass raises what is not Dirty yet; when every subscriber was live
    // and subscribed in its current run, all are Dirty after it.
    // While the subscribers are in drain order and only effects have been
    // queued, the effects this pass queues are in order among themselves:
    // they are appended as they come, and `settle_in_order` then compares
    // only the first with the queue's last before them. (The records stay
    // put while marking: nothing is inserted or removed.)
    bool in_list_order = node.subscribers_in_order;
    const Link* const pool = links.data();
    for (; at != no_link; at = pool[at].next_subscriber) {
        const Link& link = pool[at];
        Node* n = &nodes.get_live(link.subscriber.slot());
        if (!confirmed(link, *n)) {
            all_marked = false;
            continue;
        }
        // Effects are raised here, without the work stack (they pass
        // nothing on).
        if (n->kind == NodeKind::Effect) {
            n->state = NodeState::Dirty;
            if (n->queued) continue;
            if (in_list_order) {
                n->queued = true;
                pending_effects.push_back(link.subscriber);
                if (first_queued == nullptr) first_queued = n;
                last_queued = n;
            } else {
                raise_queued(link.subscriber, *n);
            }
            continue;
        }
        if (n->state == NodeState::Dirty) continue;
        // A memo queues what it passes the mark on to, in its own order.
        if (in_list_order) settle_in_order(first_queued, last_queued);
        in_list_order = false;
        mark_through(link.subscriber, *n, NodeState::Dirty);
    }
    if (in_list_order) settle_in_order(first_queued, last_queued);
    if (all_marked) node.all_marked_at = mark_epoch;
    return wants_flush();
}

void Runtime::note_disposed_write(const CallSite& at) {
    disposed_write_sites.insert(CallSiteId{at.file_name(), at.line(), at.column()});
}

}  // namespace qev_reactive::detail
