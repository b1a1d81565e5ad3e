// The untyped cores behind `Signal<T>` and `Trigger`: creation, the tracked
// lookup, the two halves of the write core, and the observer stack.
#include <fmt/format.h>

#include <bit>
#include <cstring>
#include <string>
#include <type_traits>

#include "qev/panic.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"
#include "runtime.hpp"

namespace qev_reactive {

// Handles are plain values: a key and a call site, copied freely.
static_assert(std::is_trivially_copyable_v<Signal<std::string>>);
static_assert(std::is_trivially_copyable_v<Trigger>);
static_assert(sizeof(Signal<int>) == sizeof(NodeKey) + sizeof(CallSite));

void* ValueCell::operator new(size_t size) {
    using detail::Runtime;
    if (Runtime* rt = Runtime::thread_runtime;
        rt != nullptr && size == rt->spare_cells.block_size()) {
        if (void* block = rt->spare_cells.take()) return block;
    }
    return ::operator new(size);
}

void ValueCell::operator delete(void* block, size_t size) noexcept {
    using detail::Runtime;
    // (A cell dropped with its runtime, or after it, goes back to the heap.)
    if (Runtime* rt = Runtime::thread_runtime;
        rt != nullptr && size == rt->spare_cells.block_size()) {
        rt->spare_cells.give(block);
        return;
    }
    ::operator delete(block, size);
}

namespace detail {

namespace {

[[gnu::always_inline]] inline NodeKey insert_signal_held(Runtime& rt, qev::AnyValue&& initial,
                                                         OwnerKey owner, const CallSite& created_at,
                                                         bool plain,
                                                         const qev::TypeIdentity* copy_type) {
    NodeKey key = rt.insert_node(NodeKind::Signal, owner, created_at);
    ValueCellRef& cell = rt.nodes.get_live(key.slot()).value;
    cell = ValueCellRef::make(std::move(initial));
    cell->plain = plain;
    cell->copy_type = copy_type;
    return key;
}

}  // namespace

NodeKey insert_signal(qev::AnyValue initial, OwnerKey owner, CallSite created_at, bool plain,
                      const qev::TypeIdentity* copy_type) {
    Runtime::Access rt;
    return insert_signal_held(*rt, std::move(initial), owner, created_at, plain, copy_type);
}

NodeKey insert_current_signal(qev::AnyValue initial, CallSite created_at, bool plain,
                              const qev::TypeIdentity* copy_type) {
    Runtime::Access rt;
    return insert_signal_held(*rt, std::move(initial), rt->current_owner, created_at, plain,
                              copy_type);
}

namespace {

// `value_cell` past its common case (kept apart so that the common case
// stays short).
[[gnu::noinline]] ValueCellRef tracked_cell(Runtime& rt, NodeKey key, Node& node) {
    rt.track_other(key, node);
    return node.value;
}

}  // namespace

ValueCellRef value_cell(NodeKey key) {
    Runtime& rt = Runtime::free_for_bookkeeping();
    if (Node* node = rt.track_kept(key)) [[likely]]
        return node->value;
    Node* node = rt.find_node(key);
    if (node == nullptr) [[unlikely]]
        return {};
    return tracked_cell(rt, key, *node);
}

namespace {

// `value_cell_to_copy` past its common case (a call that needs no frame of
// the common case's): the kept record answers as for other reads, or the
// read is tracked in full.

// The debug check of a cell's `copy_type`: it names the value's type, and is
// null while a write applies its change or a read holds the cell.
void check_copy_type(const ValueCell& cell) {
    if (cell.copy_type == nullptr) return;
    if (cell.borrow != 0 || cell.value.type() != *cell.copy_type) {
        qev::panic("qev-reactive: a cell's copy type is not its value's");
    }
}

[[gnu::noinline]] ValueCell* cell_to_copy_other(NodeKey key) {
    Runtime& rt = Runtime::free_for_bookkeeping();
    Node* node = rt.track_kept(key);
    if (node == nullptr) {
        node = rt.find_node(key);
        if (node == nullptr) return &no_value_cell;
        rt.track_other(key, *node);
    }
    // (A memo whose first computation failed has no cell.)
    ValueCell* cell = node->value.get();
    return cell != nullptr ? cell : &no_value_cell;
}

}  // namespace

ValueCell* value_cell_to_copy(NodeKey key) {
    if (Runtime::thread_free) [[likely]] {
        if (ValueCell* cell = Runtime::thread_runtime->track_kept_cell(key)) [[likely]] {
            if constexpr (runtime_checks) check_copy_type(*cell);
            return cell;
        }
    }
    ValueCell* cell = cell_to_copy_other(key);
    if constexpr (runtime_checks) check_copy_type(*cell);
    return cell;
}

ValueCell* own_cell_of(NodeKey key, ValueCell* given) {
    if (given != &no_value_cell) return given;
    // (The read was tracked: only the node's cell is still to find.)
    Node* node = Runtime::free_for_bookkeeping().find_node(key);
    ValueCell* cell = node != nullptr ? node->value.get() : nullptr;
    return cell != nullptr ? cell : &no_value_cell;
}

void disposed_read(const CallSite& created_at) {
    qev::panic(fmt::format(
        "qev-reactive: read of disposed Signal created at {} (use try_with in closures that can "
        "outlive their scope)",
        format_call_site(created_at)));
}

void cell_is_mutably_borrowed() {
    qev::panic(
        "qev-reactive: read of a Signal inside its own update() (the value is being modified): "
        "already mutably borrowed");
}

namespace {

[[noreturn]] void write_during_read() {
    qev::panic(
        "qev-reactive: wrote to a Signal while a with()/try_with() read of it is still in "
        "flight — the write would be lost. Finish the read closure first (copy the value out "
        "with get()) and write after it returns.");
}

}  // namespace

ValueCellRef begin_write(NodeKey key, WriteMode mode, const CallSite& at) {
    Runtime::Access rt;
    Node* node = rt->find_node(key);
    if (node == nullptr || !node->value) {
        if (mode == WriteMode::Strict) rt->note_disposed_write(at);
        return {};
    }
    ValueCellRef cell = node->value;
    if (cell->borrow != 0) {
        if (mode == WriteMode::Lenient) return {};
        rt.release();
        write_during_read();
    }
    cell->borrow = ValueCell::write_marker;
    return cell;
}

bool write_in_place(NodeKey key, WriteMode mode, const CallSite& at,
                    bool (*change)(qev::AnyValue& value, void* context), void* context) {
    Runtime::Access rt;
    Node* node = rt->find_node(key);
    if (node == nullptr || !node->value) {
        if (mode == WriteMode::Strict) rt->note_disposed_write(at);
        return false;
    }
    ValueCell& cell = *node->value;
    if (cell.borrow != 0) {
        if (mode == WriteMode::Lenient) return false;
        rt.release();
        write_during_read();
    }
    if (!change(cell.value, context)) return false;
    return rt->stamp_write(*node);
}

// The change runs no code of the caller and neither does the marking, so
// with the runtime free and the cell unborrowed the write need not take the
// runtime (as for a tracked read).
namespace {

// The record and cell of a scalar write that can take the short way.
struct WriteTarget {
    Node* node = nullptr;
    ValueCell* cell = nullptr;
};

// The target of a scalar write that can take the short way, or nulls. The
// signals written last are known; another is looked up and its value's type
// checked, and is kept in its key's place among them (only a signal keeps its
// cell: a memo's value goes to a new one).
[[gnu::always_inline]] inline WriteTarget look_up_scalar(Runtime* rt, NodeKey key,
                                                         const qev::TypeIdentity& type) noexcept {
    if (!Runtime::thread_free) return {};
    Node* node = rt->find_node(key);
    if (node == nullptr || !node->value) return {};
    ValueCell* cell = node->value.get();
    if (cell->borrow != 0 || cell->value.type() != type) return {};
    if (node->kind == NodeKind::Signal) {
        rt->scalar_target_of(key) = {std::bit_cast<uint64_t>(key), node, cell};
    }
    return {node, cell};
}

[[gnu::noinline]] WriteTarget find_scalar_target(NodeKey key,
                                                 const qev::TypeIdentity& type) noexcept {
    return look_up_scalar(Runtime::thread_runtime, key, type);
}

// The debug check of a scalar target that a write of `key` found: it names
// the key's live signal.
void check_scalar_target(Runtime* rt, NodeKey key, const Runtime::ScalarTarget& last) noexcept {
    if constexpr (runtime_checks) {
        if (rt->find_node(key) != last.node || last.node->value.get() != last.cell) {
            qev::panic("qev-reactive: a scalar write's target outlived its signal");
        }
    }
}

// The target of `key` among the signals written last, when the runtime is
// free and the target's cell is free and holds a value of `type` (null
// otherwise).
[[gnu::always_inline]] inline const Runtime::ScalarTarget* last_target(
    const Runtime* rt, NodeKey key, const qev::TypeIdentity& type) noexcept {
    if (!Runtime::thread_free) [[unlikely]]
        return nullptr;
    const Runtime::ScalarTarget& last = rt->scalar_target_of(key);
    if (last.key != std::bit_cast<uint64_t>(key)) [[unlikely]]
        return nullptr;
    check_scalar_target(Runtime::thread_runtime, key, last);
    // (Also a borrowed cell takes the caller's long way, which refuses the
    // write.)
    if constexpr (runtime_checks) check_copy_type(*last.cell);
    if (last.cell->copy_type != &type) [[unlikely]]
        return nullptr;
    return &last;
}

// Stores the bytes of an assigned scalar in the cell that holds it in place.
[[gnu::always_inline]] inline void store_scalar(ValueCell& cell, uint64_t bits) noexcept {
    std::memcpy(&cell.value.get_checked<unsigned char>(), &bits, sizeof bits);
}

// `assign_scalar` past the signals written last (a chain of effects writes
// a new signal each time): `find_scalar_target`, the store and the stamp in
// one call. It takes `assign_scalar`'s own arguments, so that the common case
// reaches it by a jump and keeps nothing of its own across a call (no
// register to save).
[[gnu::noinline]] ScalarAssigned assign_scalar_other(NodeKey key, const qev::TypeIdentity& type,
                                                     uint64_t bits) noexcept {
    Runtime* rt = Runtime::thread_runtime;
    const WriteTarget target = look_up_scalar(rt, key, type);
    if (target.cell == nullptr) return ScalarAssigned::refused;
    store_scalar(*target.cell, bits);
    return Runtime::flush_if(rt->stamp_write(*target.node));
}

}  // namespace

ScalarWrite begin_scalar_write(NodeKey key, const qev::TypeIdentity& type) noexcept {
    if (const Runtime::ScalarTarget* last = last_target(Runtime::thread_runtime, key, type))
        [[likely]] {
        return {last->cell, last->node};
    }
    const WriteTarget target = find_scalar_target(key, type);
    return {target.cell, target.node};
}

bool finish_scalar_write(void* node) {
    return Runtime::thread_runtime->stamp_write(*static_cast<Node*>(node));
}

ScalarAssigned assign_scalar(NodeKey key, const qev::TypeIdentity& type, uint64_t bits) noexcept {
    Runtime* rt = Runtime::thread_runtime;
    const Runtime::ScalarTarget* last = last_target(rt, key, type);
    if (last == nullptr) [[unlikely]]
        return assign_scalar_other(key, type, bits);
    store_scalar(*last->cell, bits);
    Node& node = *last->node;
    // Stamping after the store is the same as before: nothing runs in
    // between.
    if (node.all_marked_at != rt->mark_epoch) [[unlikely]]
        return rt->assign_marking(node);
    // (The marks hold: the gate is shut, no flush to ask for.)
    if constexpr (runtime_checks) {
        if (std::bit_cast<uint64_t>(rt->gate) == 0) {
            qev::panic("qev-reactive: a node's marks outlived the flush gate's shutting");
        }
    }
    rt->stamp_clock(node);
    return ScalarAssigned::done;
}

bool finish_write(NodeKey key, bool changed) {
    if (!changed) return false;
    Runtime::Access rt;
    Node* node = rt->find_node(key);
    if (node == nullptr) return false;
    return rt->stamp_write(*node);
}

void call_flush_scheduler() {
    qev::SharedFn<void()> scheduler;
    {
        Runtime::Access rt;
        scheduler = rt->flush_scheduler;
    }
    if (scheduler) scheduler();
}

void note_disposed_write(const CallSite& at) {
    Runtime::Access rt;
    rt->note_disposed_write(at);
}

bool node_is_alive(NodeKey key) {
    Runtime::Access rt;
    return rt->find_node(key) != nullptr;
}

void track_node(NodeKey key) {
    Runtime& rt = Runtime::free_for_bookkeeping();
    if (Node* node = rt.find_node(key)) rt.track(key, *node);
}

void push_observer(NodeKey key) {
    Runtime::Access rt;
    rt->push_observer(key);
}

void push_untracked() {
    push_observer(NodeKey{0, 0});
}

ObserverPop::~ObserverPop() {
    // During unwinding from a failure inside a held runtime, leave the stack to
    // the reset after the failure rather than fail again here.
    if (!Runtime::is_held()) pop_observer();
}

}  // namespace detail

std::optional<NodeKey> current_observer() {
    detail::Runtime::Access rt;
    if (rt->observer_stack.empty()) return std::nullopt;
    return rt->observer_stack.back();
}

void pop_observer() {
    detail::Runtime::Access rt;
    rt->pop_observer();
}

bool on_observer_cleanup(std::move_only_function<void()> cleanup) {
    detail::Runtime::Access rt;
    detail::Node* node = nullptr;
    if (!rt->observer_stack.empty() && !rt->observer_stack.back().is_untracked_marker()) {
        node = rt->find_node(rt->observer_stack.back());
    }
    if (node == nullptr) {
        rt->graveyard.add(std::move(cleanup));
        return false;
    }
    if (!node->cleanups) node->cleanups = std::make_unique<std::vector<detail::Cleanup>>();
    node->cleanups->push_back(std::move(cleanup));
    node->has_cleanups = true;
    return true;
}

Trigger Trigger::create(CallSite at) {
    return Trigger(detail::insert_current_signal(qev::AnyValue::of(uint64_t{0}), at, true,
                                                 &detail::identity_of<uint64_t>),
                   at);
}

Trigger Trigger::create_under(OwnerKey owner, CallSite at) {
    return Trigger(detail::insert_signal(qev::AnyValue::of(uint64_t{0}), owner, at, true,
                                         &detail::identity_of<uint64_t>),
                   at);
}

void Trigger::track() const {
    detail::track_node(key_);
}

void Trigger::notify(CallSite at) const {
    detail::write_value<uint64_t>(key_, detail::WriteMode::Strict, at, [](uint64_t& counter) {
        ++counter;
        return true;
    });
}

}  // namespace qev_reactive
