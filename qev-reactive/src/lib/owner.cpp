// Owner scopes: creation, disposal with cleanups, and context values.
#include "qev_reactive/owner.hpp"

#include <optional>

#include "runtime.hpp"

namespace qev_reactive {

using detail::Cleanup;
using detail::ContextEntry;
using detail::Node;
using detail::OwnerRecord;
using detail::Runtime;

namespace {

// `linked`: the live record of `parent` when the new owner joins its
// children (null otherwise).
[[gnu::always_inline]] inline OwnerKey insert_owner(Runtime& rt, OwnerKey parent, uint32_t depth,
                                                    OwnerRecord* linked) {
    const bool parent_moves = linked != nullptr && rt.owners.insertion_may_move();
    OwnerKey key = OwnerKey::from_slot(rt.owners.emplace());
    OwnerRecord& record = rt.owners.get_live(key.slot());
    record.parent = parent;
    record.depth = depth;
    // (An insertion that moved the records moved the parent's too.)
    if (OwnerRecord* p = parent_moves ? rt.find_owner(parent) : linked) {
        record.child_index = static_cast<uint32_t>(p->children.size());
        p->children.push_back(key);
    }
    return key;
}

}  // namespace

OwnerKey root_owner() {
    Runtime::Access rt;
    return rt->root_owner;
}

// Reading or swapping the current owner is bookkeeping that runs no code of
// the caller and removes nothing: the runtime need not be taken for it.
OwnerKey current_owner() {
    return Runtime::free_for_bookkeeping().current_owner;
}

OwnerKey create_child_owner() {
    return create_child_owner_of(current_owner());
}

OwnerKey create_child_owner_of(OwnerKey parent) {
    Runtime::Access rt;
    OwnerRecord* p = rt->find_owner(parent);
    uint32_t depth = p != nullptr ? p->depth + 1 : 1;
    return insert_owner(*rt, parent, depth, p);
}

OwnerKey create_root_owner() {
    Runtime::Access rt;
    return insert_owner(*rt, OwnerKey::null(), 0, nullptr);
}

bool owner_is_alive(OwnerKey owner) {
    Runtime::Access rt;
    return rt->find_owner(owner) != nullptr;
}

std::optional<uint32_t> owner_depth(OwnerKey owner) {
    Runtime::Access rt;
    if (const OwnerRecord* o = rt->find_owner(owner)) return o->depth;
    return std::nullopt;
}

void dispose_owner(OwnerKey owner) {
    Runtime::Access rt;
    OwnerRecord* o = rt->find_owner(owner);
    if (o == nullptr) return;
    // The children disposed below leave this list alone: it goes with this
    // owner. Children created meanwhile are not disposed.
    o->disposing = true;
    if (const size_t child_count = o->children.size(); child_count != 0) {
        rt.release();
        for (size_t i = 0; i < child_count; ++i) {
            OwnerKey child;
            {
                Runtime::Access again;
                const OwnerRecord* parent = again->find_owner(owner);
                if (parent == nullptr) return;  // disposed meanwhile by a child's cleanup
                child = parent->children[i];
            }
            dispose_owner(child);
        }
        rt.take_again();
        o = rt->find_owner(owner);
        if (o == nullptr) return;  // disposed meanwhile by a child's cleanup
    }

    OwnerRecord& record = *o;
    OwnerRecord* parent = rt->find_owner(record.parent);
    if (parent != nullptr && parent->disposing) parent = nullptr;
    // The last sibling's record takes this one's place below: fetch the line
    // of its position while the nodes go. (It is live: the children of an
    // owner that is not being disposed are.)
    if (parent != nullptr && !parent->children.empty()) {
        __builtin_prefetch(&rt->owners.get_live(parent->children.back().slot()).child_index);
    }
    // The nodes' cleanups, then the owner's.
    std::vector<Cleanup> cleanups;
    if (!record.first_node.is_untracked_marker())
        rt->remove_owned_nodes(record.first_node, cleanups);
    if (parent != nullptr) {
        // Unlinking moves the last child into the freed place. (The children
        // of an owner that is not being disposed are live: each leaves the
        // list when it goes.)
        std::vector<OwnerKey>& siblings = parent->children;
        uint32_t at = record.child_index;
        if (at < siblings.size() && siblings[at] == owner) {
            siblings[at] = siblings.back();
            siblings.pop_back();
            if (at < siblings.size()) rt->owners.get_live(siblings[at].slot()).child_index = at;
        }
    }
    if (record.extras != nullptr) [[unlikely]] {
        std::vector<Cleanup>& own = record.extras->cleanups;
        if (cleanups.empty()) {
            cleanups = std::move(own);
        } else {
            for (Cleanup& c : own) cleanups.push_back(std::move(c));
        }
        // Context values may run code of the caller when destroyed; the rest
        // of the record is plain data, freed with its slot.
        for (ContextEntry& entry : record.extras->values) {
            rt->graveyard.add(std::move(entry.value));
        }
    }
    rt->owners.erase_live(owner.slot());
    rt.release();
    // A failure in one cleanup leaves the rest of this disposal's cleanups
    // unrun (they are dropped with the list).
    for (Cleanup& c : cleanups) {
        if (c) c();
    }
}

void on_cleanup(OwnerKey owner, std::move_only_function<void()> cleanup) {
    Runtime::Access rt;
    if (OwnerRecord* o = rt->find_owner(owner)) {
        o->extras_made().cleanups.push_back(std::move(cleanup));
    } else {
        rt->graveyard.add(std::move(cleanup));
    }
}

void on_cleanup(std::move_only_function<void()> cleanup) {
    Runtime::Access rt;
    if (OwnerRecord* o = rt->find_owner(rt->current_owner)) {
        o->extras_made().cleanups.push_back(std::move(cleanup));
    } else {
        rt->graveyard.add(std::move(cleanup));
    }
}

void restore_owner(OwnerKey previous) {
    Runtime::free_for_bookkeeping().current_owner = previous;
}

namespace detail {

OwnerRestore::~OwnerRestore() {
    if (!Runtime::is_held()) restore_owner(previous);
}

OwnerKey swap_current_owner(OwnerKey owner) {
    return std::exchange(Runtime::free_for_bookkeeping().current_owner, owner);
}

void insert_context_value(OwnerKey owner, qev::AnyValue value) {
    Runtime::Access rt;
    OwnerRecord* o = rt->find_owner(owner);
    if (o == nullptr) {
        rt->graveyard.add(std::move(value));
        return;
    }
    qev::TypeIdentity identity = value.type();
    std::vector<ContextEntry>& values = o->extras_made().values;
    for (ContextEntry& entry : values) {
        if (entry.identity == identity) {
            rt->graveyard.add(std::exchange(entry.value, std::move(value)));
            return;
        }
    }
    values.push_back(ContextEntry{identity, std::move(value)});
}

void drop_context_values(OwnerKey owner) {
    Runtime::Access rt;
    OwnerRecord* o = rt->find_owner(owner);
    if (o == nullptr || o->extras == nullptr) return;
    std::vector<ContextEntry> values = std::exchange(o->extras->values, {});
    for (ContextEntry& entry : values) rt->graveyard.add(std::move(entry.value));
}

bool find_context_value(OwnerKey owner, qev::TypeIdentity identity,
                        void (*copy_out)(const qev::AnyValue&, void*), void* out) {
    Runtime::Access rt;
    for (const OwnerRecord* o = rt->find_owner(owner); o != nullptr;
         o = rt->find_owner(o->parent)) {
        if (o->extras == nullptr) continue;
        for (const ContextEntry& entry : o->extras->values) {
            if (entry.identity != identity) continue;
            // The walk ends at the first entry under the identity, whatever
            // the stored value turns out to be.
            if (entry.value.type() != identity) return false;
            copy_out(entry.value, out);
            return true;
        }
    }
    return false;
}

}  // namespace detail
}  // namespace qev_reactive
