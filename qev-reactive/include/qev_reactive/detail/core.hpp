// Untyped entry points behind the typed handles. Each one takes the thread's
// runtime for its own bookkeeping and gives it up before returning; none of
// them runs caller code while the runtime is held.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/value_cell.hpp"

namespace qev_reactive::detail {

// Creation of a signal node whose cell holds `initial`; `plain` when its type
// needs no destructor; `copy_type` the cell's (see `ValueCell::copy_type`:
// `identity_of<T>` for a T, or null).
NodeKey insert_signal(qev::AnyValue initial, OwnerKey owner, CallSite created_at,
                      bool plain = false, const qev::TypeIdentity* copy_type = nullptr);
// `insert_signal` under the current owner, read in the same access.
NodeKey insert_current_signal(qev::AnyValue initial, CallSite created_at, bool plain = false,
                              const qev::TypeIdentity* copy_type = nullptr);

// Tracked lookup: subscribes the running observer to a live node and returns a
// reference to its cell; nothing for a disposed node (which is not subscribed).
ValueCellRef value_cell(NodeKey key);

// `value_cell` for a read that only copies a trivially copyable value out,
// which runs no code of the caller: the cell without a counted reference.
// For a disposed node, a cell that holds no value (which reads as one of
// another type does); the same cell, also for a node that is no signal, when
// it was read through a link in place: `own_cell_of` gives its own.
ValueCell* value_cell_to_copy(NodeKey key);
// The node's own cell after `value_cell_to_copy` gave `given` for `key`
// (which it is, unless it was the cell that holds no value); that cell for a
// node that is gone or has none.
ValueCell* own_cell_of(NodeKey key, ValueCell* given);

[[noreturn]] void disposed_read(const CallSite& created_at);
[[noreturn]] void cell_is_mutably_borrowed();

enum class WriteMode : uint8_t {
    // A write to a disposed node notes the caller's site; a write during a read
    // of the same signal is a programming error.
    Strict,
    // Drops the value silently in both cases and notes nothing.
    Lenient,
};

// First half of the write core: returns the cell with the write marker set, or
// nothing when the write is dropped. The caller applies its change with the
// runtime free, clears the marker and calls `finish_write`.
ValueCellRef begin_write(NodeKey key, WriteMode mode, const CallSite& at);

// Second half: when `changed` and the node is still live, stamps it and marks
// its subscribers. True when a flush must be requested: the caller then calls
// `call_flush_scheduler`.
bool finish_write(NodeKey key, bool changed);

// Calls the flush scheduler (with the runtime free).
void call_flush_scheduler();

// The whole write core in one step, for values whose change runs no code of
// the caller (plain scalars): `change` is called with the runtime held and
// returns whether the value changed (false for a value of another type). The
// result is `finish_write`'s.
bool write_in_place(NodeKey key, WriteMode mode, const CallSite& at,
                    bool (*change)(qev::AnyValue& value, void* context), void* context);

// The short way of `write_in_place`, for a change that the caller applies
// itself and that runs no code of the caller (a plain scalar's assignment or
// comparison). Both look the node up and check that the runtime is free, the
// cell unborrowed and its value of the identity `type` (`identity_of<T>`
// itself: the runtime knows a type checked before by its address); when one of these
// fails they return a null cell and the write takes `write_in_place`.
//
// `begin_scalar_write` returns the cell and its node's record: after a change,
// `finish_scalar_write` stamps it (`finish_write`'s result).
struct ScalarWrite {
    ValueCell* cell = nullptr;
    void* node = nullptr;
};
ScalarWrite begin_scalar_write(NodeKey key, const qev::TypeIdentity& type) noexcept;
bool finish_scalar_write(void* node);
// `assign_scalar` is both in one call with the assignment, for a change that
// always counts (an assignment of a T of `type` whose bytes, zero-extended,
// are `bits`, which its cell holds in place): it stores the value and stamps
// the node, and says whether the flush scheduler must be called
// (`finish_write`'s result) or the write takes `write_in_place`.
enum class ScalarAssigned : uint8_t { done = 0, flush = 1, refused = 2 };
ScalarAssigned assign_scalar(NodeKey key, const qev::TypeIdentity& type, uint64_t bits) noexcept;
template <class T>
inline constexpr qev::TypeIdentity identity_of = qev::type_identity_of<T>();

// The largest effect body kept in its node by value (see `create_effect`).
inline constexpr size_t effect_body_capacity = 32;

// `create_effect` for a body kept by value: `call` copies the closure out of
// the bytes at the address it is given (the node's, which may move or go
// during the call) and calls the copy; `closure` is its bytes,
// `effect_body_capacity` of them (padded), copied into the node.
NodeKey create_effect_by_value(void (*call)(const void* closure), const unsigned char* closure,
                               uint8_t priority, CallSite at);

void note_disposed_write(const CallSite& at);
bool node_is_alive(NodeKey key);
void track_node(NodeKey key);

void push_observer(NodeKey key);

void batch_enter();
void batch_exit(bool completed_normally);

OwnerKey swap_current_owner(OwnerKey owner);

void insert_context_value(OwnerKey owner, qev::AnyValue value);
void drop_context_values(OwnerKey owner);
// Calls `copy_out(value, out)` with the runtime held when a value of the
// identity is found on the owner or its nearest ancestor with that identity.
bool find_context_value(OwnerKey owner, qev::TypeIdentity identity,
                        void (*copy_out)(const qev::AnyValue&, void*), void* out);

}  // namespace qev_reactive::detail
