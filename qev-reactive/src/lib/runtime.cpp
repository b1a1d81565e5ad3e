// The thread-local runtime, its exclusive access and the node-table
// operations that the signal, effect and owner code build on.
#include "runtime.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <fmt/format.h>

#include "qev/panic.hpp"

namespace qev_reactive::detail {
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

// Linear search for a key, in blocks without early exit so that the compiler
// can vectorise the comparisons of long subscriber lists.
size_t find_key(const std::vector<NodeKey>& list, NodeKey key) noexcept {
    static_assert(sizeof(NodeKey) == sizeof(uint64_t));
    uint64_t target;
    std::memcpy(&target, &key, sizeof target);
    const NodeKey* data = list.data();
    size_t n = list.size();
    size_t i = 0;
    constexpr size_t block = 8;
    for (; i + block <= n; i += block) {
        uint64_t words[block];
        std::memcpy(words, data + i, sizeof words);
        bool hit = false;
        for (size_t j = 0; j < block; ++j) hit |= words[j] == target;
        if (hit) break;
    }
    for (; i < n; ++i) {
        if (data[i] == key) return i;
    }
    return n;
}

bool erase_first(std::vector<NodeKey>& list, NodeKey key) noexcept {
    size_t at = find_key(list, key);
    if (at == list.size()) return false;
    list[at] = list.back();
    list.pop_back();
    return true;
}

}  // namespace

Runtime::Runtime() {
    OwnerRecord root;
    root.parent = OwnerKey::null();
    root.depth = 0;
    root_owner = OwnerKey::from_slot(owners.insert(std::move(root)));
    current_owner = root_owner;
}

constinit thread_local Runtime* Runtime::thread_runtime = nullptr;

RuntimeDestroyer::~RuntimeDestroyer() {
    Runtime* doomed = runtime;
    runtime = nullptr;
    slot_state = SlotState::Destroyed;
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
    return *thread_runtime;
}

void Runtime::Access::reentered() {
    rt_ = nullptr;
    qev::panic(
        "qev-reactive: the reactive runtime is already borrowed (a value destructor, update "
        "callable or memo comparison used signals while the runtime was held)");
}

void Runtime::bury() {
    Graveyard doomed = std::move(graveyard);
    graveyard = Graveyard{};
    held = false;
    // `doomed` is destroyed here, with the runtime free.
}

NodeKey Runtime::insert_node(NodeKind kind, OwnerKey owner, const CallSite& created_at) {
    Node node;
    node.kind = kind;
    node.owner = owner;
    node.created_at = created_at;
    node.seq = creation_counter++;
    OwnerRecord* o = find_owner(owner);
    node.depth = o != nullptr ? o->depth : 0;
    NodeKey key = NodeKey::from_slot(nodes.insert(std::move(node)));
    if (o != nullptr) o->nodes.push_back(key);
    return key;
}

Node& Runtime::live_node(NodeKey key, const char* operation) {
    Node* n = find_node(key);
    if (n == nullptr) {
        qev::panic(fmt::format("qev-reactive: stale node key (version {}, index {}) in {}",
                               key.version, key.index, operation));
    }
    return *n;
}

void Runtime::track(NodeKey key) {
    if (observer_stack.empty()) return;
    NodeKey observer = observer_stack.back();
    if (observer.is_untracked_marker() || observer == key) return;
    Node& reader = live_node(observer, "tracking a read");
    if (find_key(reader.sources, key) != reader.sources.size()) return;
    Node& read = live_node(key, "tracking a read");
    reader.sources.push_back(key);
    read.subscribers.push_back(observer);
}

std::vector<Cleanup> Runtime::clear_sources(NodeKey key) {
    Node& node = live_node(key, "unlinking a node");
    std::vector<NodeKey> sources = std::move(node.sources);
    node.sources.clear();
    for (NodeKey source : sources) {
        if (Node* s = find_node(source)) erase_first(s->subscribers, key);
    }
    std::vector<Cleanup> cleanups = std::move(node.cleanups);
    node.cleanups.clear();
    // Keep the list's capacity for the next run's reads.
    sources.clear();
    node.sources = std::move(sources);
    return cleanups;
}

void Runtime::store_memo_value(NodeKey key, qev::AnyValue value) {
    Node& node = live_node(key, "storing a memo value");
    uint64_t now = clock;
    bool equal = node.value && node.equals != nullptr && node.equals(node.value->value, value);
    node.last_run = now;
    node.state = NodeState::Clean;
    if (equal) {
        graveyard.values.push_back(std::move(value));
        return;
    }
    // Readers of the old cell keep it alive; its value goes when they end.
    ValueCellRef old = std::exchange(node.value, std::make_shared<ValueCell>(std::move(value)));
    if (old && old.use_count() == 1) graveyard.values.push_back(std::move(old->value));
    node.changed_at = now;
    clock += 1;
}

void Runtime::mark_dirty(NodeKey key, NodeState level) {
    Node& written = live_node(key, "marking subscribers");
    mark_stack.clear();
    for (NodeKey sub : written.subscribers) mark_stack.emplace_back(sub, level);
    while (!mark_stack.empty()) {
        auto [k, lvl] = mark_stack.back();
        mark_stack.pop_back();
        Node* n = find_node(k);
        if (n == nullptr || n->state >= lvl) continue;
        n->state = lvl;
        switch (n->kind) {
            case NodeKind::Signal:
                break;
            case NodeKind::Memo:
                for (NodeKey sub : n->subscribers) mark_stack.emplace_back(sub, NodeState::Check);
                break;
            case NodeKind::Effect:
                if (!n->queued) {
                    n->queued = true;
                    pending_effects.push_back(k);
                }
                break;
        }
    }
}

void Runtime::note_disposed_write(const CallSite& at) {
    disposed_write_sites.insert(CallSiteId{at.file_name(), at.line(), at.column()});
}

qev::SharedFn<void()> Runtime::stamp_write(NodeKey key) {
    Node& node = live_node(key, "stamping a write");
    node.changed_at = clock;
    clock += 1;
    mark_dirty(key, NodeState::Dirty);
    if (batch_depth == 0 && !flushing && !flush_scheduled) {
        flush_scheduled = true;
        return flush_scheduler;
    }
    return {};
}

}  // namespace qev_reactive::detail
