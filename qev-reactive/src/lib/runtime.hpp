// The thread's runtime record and its node table (private to the module and
// its tests).
//
// All access goes through `Runtime::Access`, which holds the runtime's borrow
// flag for one operation's bookkeeping. Values and callables removed while it
// is held go to the graveyard and are destroyed after the flag is released, so
// a destructor that touches the runtime does not trip the borrow.
#pragma once

#include <cstdint>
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
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/value_cell.hpp"

namespace qev_reactive::detail {

enum class NodeKind : uint8_t { Signal = 0, Memo = 1, Effect = 2 };
enum class NodeState : uint8_t { Clean = 0, Check = 1, Dirty = 2 };

using Cleanup = std::move_only_function<void()>;
using MemoEquals = bool (*)(const qev::AnyValue& old_value, const qev::AnyValue& new_value);

struct Node {
    std::vector<NodeKey> sources;
    std::vector<Cleanup> cleanups;
    std::vector<NodeKey> subscribers;
    OwnerKey owner;
    CallSite created_at;
    ValueCellRef value;
    qev::SharedFn<qev::AnyValue()> compute;
    MemoEquals equals = nullptr;
    qev::SharedFn<void()> effect;
    uint64_t seq = 0;
    uint64_t changed_at = 0;
    uint64_t last_run = 0;
    uint32_t depth = 0;
    bool queued = false;
    NodeKind kind = NodeKind::Signal;
    NodeState state = NodeState::Clean;
    uint8_t priority = 1;
    // Dequeue count of the current drain round (`rerun_round` names it).
    uint32_t rerun_count = 0;
    uint64_t rerun_round = 0;
};

struct ContextEntry {
    qev::TypeIdentity identity;
    qev::AnyValue value;
};

struct OwnerRecord {
    std::vector<OwnerKey> children;
    std::vector<NodeKey> nodes;
    std::vector<Cleanup> cleanups;
    OwnerKey parent = OwnerKey::null();
    std::vector<ContextEntry> values;
    uint32_t depth = 0;
};

struct CallSiteId {
    std::string file;
    uint32_t line = 0;
    uint32_t column = 0;
    friend auto operator<=>(const CallSiteId&, const CallSiteId&) = default;
};

// What was removed while the runtime was held, destroyed after release.
struct Graveyard {
    std::vector<Node> nodes;
    std::vector<OwnerRecord> owners;
    std::vector<qev::AnyValue> values;
    std::vector<Cleanup> callables;
    bool empty() const noexcept {
        return nodes.empty() && owners.empty() && values.empty() && callables.empty();
    }
};

class Runtime {
public:
    qev::SlotTable<Node> nodes;
    qev::SlotTable<OwnerRecord> owners;
    std::vector<NodeKey> observer_stack;
    std::vector<NodeKey> pending_effects;
    std::vector<qev::SharedFn<void()>> turn_end_callbacks;
    OwnerKey root_owner;
    OwnerKey current_owner;
    std::set<CallSiteId> disposed_write_sites;
    uint64_t clock = 1;
    uint64_t creation_counter = 0;
    qev::SharedFn<void()> flush_scheduler;
    SpawnHook spawn_hook;
    uint32_t batch_depth = 0;
    bool flushing = false;
    bool flush_scheduled = false;

    // The keys a running drain has taken and not finished (for the reset).
    std::vector<NodeKey> draining;
    uint64_t drain_round_serial = 0;
    CurrentWindowSlot current_window;
    std::vector<std::pair<NodeKey, NodeState>> mark_stack;
    Graveyard graveyard;

    Runtime();

    // Exclusive access for one operation's bookkeeping.
    class Access {
    public:
        Access() : rt_(&Runtime::current()) {
            if (rt_->held) reentered();
            rt_->held = true;
        }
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
                rt->held = false;
            } else {
                rt->bury();
            }
        }

    private:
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
    // True while an operation holds the runtime (false when not yet built).
    static bool is_held() noexcept { return thread_runtime != nullptr && thread_runtime->held; }

    // --- node table (runtime held) ---
    NodeKey insert_node(NodeKind kind, OwnerKey owner, const CallSite& created_at);
    Node& live_node(NodeKey key, const char* operation);  // stale key: programming error
    Node* find_node(NodeKey key) noexcept { return nodes.get(key.slot()); }
    OwnerRecord* find_owner(OwnerKey key) noexcept {
        return key.is_null() ? nullptr : owners.get(key.slot());
    }
    void track(NodeKey key);
    std::vector<Cleanup> clear_sources(NodeKey key);
    void store_memo_value(NodeKey key, qev::AnyValue value);
    void mark_dirty(NodeKey key, NodeState level);
    void note_disposed_write(const CallSite& at);
    // After a write of a live node: stamps it, marks its subscribers and
    // returns the scheduler when a flush must be requested.
    qev::SharedFn<void()> stamp_write(NodeKey key);

    bool held = false;

private:
    static Runtime& build_for_thread();
    // Releases the runtime and destroys what the graveyard holds.
    void bury();

public:
    // The thread's runtime while it is alive (null before and after); set and
    // cleared only by the creation on first use and the thread-exit teardown.
    static constinit thread_local Runtime* thread_runtime;
};

// Runs a memo or effect's refresh with the runtime free (memos are pulled by
// the drain); no-op for other kinds.
void refresh(NodeKey key);

// Inserts a memo node (used by tests: no public operation creates memos).
NodeKey insert_memo(qev::SharedFn<qev::AnyValue()> compute, MemoEquals equals,
                    const CallSite& at = CallSite::current());

}  // namespace qev_reactive::detail
