// `Signal<T>`: a copyable handle to a reactive value kept in the thread's
// runtime.
//
// A handle owns nothing; the node lives until its owner is disposed. Every
// operation checks that the node is live and holds a T before touching the
// value: a read of a disposed signal (or one of another type) is a
// programming error naming where the signal was created, except `try_with`,
// which yields nothing; writes to a disposed signal are dropped.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "qev_reactive/detail/core.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/value_cell.hpp"

namespace qev_reactive {

OwnerKey current_owner();

namespace detail {

// Holds a read borrow of a cell for the length of a read callable, and keeps
// the cell's `copy_type` aside meanwhile (a scalar write then takes the long
// way, which finds the borrow); a nested read keeps the null it finds, so the
// outermost one puts the type back.
class CellRead {
  public:
    explicit CellRead(ValueCell& cell) : cell_(&cell) {
        if (cell.borrow < 0) cell_is_mutably_borrowed();
        ++cell.borrow;
        copy_type_ = std::exchange(cell.copy_type, nullptr);
    }
    CellRead(const CellRead&) = delete;
    CellRead& operator=(const CellRead&) = delete;
    ~CellRead() {
        --cell_->borrow;
        cell_->copy_type = copy_type_;
    }

  private:
    ValueCell* cell_;
    const qev::TypeIdentity* copy_type_;
};

// Holds the write marker set by `begin_write`, and keeps the cell's
// `copy_type` aside meanwhile (a copying read then takes the long way, which
// finds the marker); clears the marker and puts the type back on scope exit.
class CellWrite {
  public:
    explicit CellWrite(ValueCell& cell) noexcept
        : cell_(&cell), copy_type_(std::exchange(cell.copy_type, nullptr)) {}
    CellWrite(const CellWrite&) = delete;
    CellWrite& operator=(const CellWrite&) = delete;
    ~CellWrite() {
        cell_->borrow = 0;
        cell_->copy_type = copy_type_;
    }

  private:
    ValueCell* cell_;
    const qev::TypeIdentity* copy_type_;
};

// `Signal::get`'s copy when the cell `value_cell_to_copy` gave for `key` does
// not name T as its `copy_type`: the node's own cell (`own_cell_of`), then
// the borrow and type tests of a read.
template <class T>
[[gnu::noinline]] T copy_checked(ValueCell* given, NodeKey key, const CallSite& created_at) {
    const ValueCell& cell = *own_cell_of(key, given);
    if (cell.borrow < 0) cell_is_mutably_borrowed();
    const T* value = cell.value.template get_if<T>();
    if (value == nullptr) disposed_read(created_at);  // another type
    return *value;
}

template <class T, class Change>
void write(NodeKey key, WriteMode mode, const CallSite& at, Change&& change) {
    bool request_flush = false;
    {
        ValueCellRef cell = begin_write(key, mode, at);
        if (!cell) return;
        bool changed = false;
        {
            CellWrite marker(*cell);
            if (T* stored = cell->value.get_if<T>()) changed = change(*stored);
        }
        request_flush = finish_write(key, changed);
    }
    if (request_flush) call_flush_scheduler();
}

// `write` for changes that only assign or compare the stored value: for
// scalars these run no code of the caller, so one access does the whole write.
template <class T, class Change>
void write_value(NodeKey key, WriteMode mode, const CallSite& at, Change&& change) {
    if constexpr (std::is_scalar_v<T>) {
        if (ScalarWrite write = begin_scalar_write(key, identity_of<T>); write.cell != nullptr)
            [[likely]] {
            // (The type was checked: the value is there.)
            if (!change(write.cell->value.template get_checked<T>())) return;
            if (finish_scalar_write(write.node)) call_flush_scheduler();
            return;
        }
        using Applied = std::remove_reference_t<Change>;
        auto apply = [](qev::AnyValue& value, void* context) {
            T* stored = value.get_if<T>();
            return stored != nullptr && (*static_cast<Applied*>(context))(*stored);
        };
        if (write_in_place(key, mode, at, apply, &change)) call_flush_scheduler();
    } else {
        write<T>(key, mode, at, std::forward<Change>(change));
    }
}

// How `assign_value` passes the value on: a scalar by value, so that the
// writer's loop need not keep it (nor the call site) in memory for the call.
template <class T>
using AssignedValue = std::conditional_t<std::is_scalar_v<T>, T, T&&>;

// `write_value` for an assignment of `value`, which always counts as a
// change.
template <class T>
[[gnu::noinline]] void assign_value_other(NodeKey key, WriteMode mode, CallSite at,
                                          AssignedValue<T> value) {
    write_value<T>(key, mode, at, [&](T& stored) {
        stored = std::move(value);
        return true;
    });
}
template <class T>
[[gnu::always_inline]] inline void assign_value(NodeKey key, WriteMode mode, CallSite at,
                                                T&& value) {
    if constexpr (std::is_scalar_v<T> && sizeof(T) <= sizeof(uint64_t)) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof(T));
        const ScalarAssigned assigned = assign_scalar(key, identity_of<T>, bits);
        if (assigned != ScalarAssigned::done) [[unlikely]] {
            if (assigned == ScalarAssigned::flush) {
                call_flush_scheduler();
            } else {
                assign_value_other<T>(key, mode, at, value);
            }
        }
    } else {
        assign_value_other<T>(key, mode, at, std::move(value));
    }
}

}  // namespace detail

template <class T>
class Signal {
    static_assert(std::is_same_v<T, std::remove_cvref_t<T>>, "Signal holds plain value types");

  public:
    // A null handle: reads as disposed, writes are dropped.
    constexpr Signal() noexcept = default;

    // A new signal under the current owner.
    static Signal create(T initial, CallSite at = CallSite::current()) {
        NodeKey key = detail::insert_current_signal(qev::AnyValue::of(std::move(initial)), at,
                                                    std::is_trivially_destructible_v<T>,
                                                    &detail::identity_of<T>);
        return Signal(key, at);
    }
    // A new signal under the given owner (the root owner for values that live
    // as long as the thread).
    static Signal create_under(OwnerKey owner, T initial, CallSite at = CallSite::current()) {
        NodeKey key =
            detail::insert_signal(qev::AnyValue::of(std::move(initial)), owner, at,
                                  std::is_trivially_destructible_v<T>, &detail::identity_of<T>);
        return Signal(key, at);
    }
    // A handle for an existing node (as stored elsewhere by its key).
    static constexpr Signal from_key(NodeKey key, CallSite created_at) noexcept {
        return Signal(key, created_at);
    }

    constexpr NodeKey key() const noexcept { return key_; }
    constexpr const CallSite& created_at() const noexcept { return created_at_; }

    // Tracked read: calls `f` with the value and returns its result.
    template <class F>
    std::invoke_result_t<F&, const T&> with(F&& f) const {
        ValueCellRef cell = detail::value_cell(key_);
        if (!cell) detail::disposed_read(created_at_);
        detail::CellRead read(*cell);
        const T* value = cell->value.template get_if<T>();
        if (value == nullptr) detail::disposed_read(created_at_);  // another type
        return std::invoke(f, *value);
    }

    // Tracked copy of the value.
    T get() const {
        if constexpr (std::is_trivially_copyable_v<T>) {
            // The copy runs no code of the caller: no reference or read
            // borrow to hold across it, the same checks as `with` (the
            // cell's `copy_type` answers both while it is T's). (A disposed
            // signal's cell holds no value.)
            ValueCell* cell = detail::value_cell_to_copy(key_);
            if (cell->copy_type != &detail::identity_of<T>) [[unlikely]]
                return detail::copy_checked<T>(cell, key_, created_at_);
            return cell->value.template get_checked<T>();
        } else {
            return with([](const T& v) { return T(v); });
        }
    }

    // Tracked read that yields nothing when the signal is disposed or holds
    // another type. For a callable returning nothing, the result says whether
    // it ran.
    template <class F>
    auto try_with(F&& f) const {
        using R = std::invoke_result_t<F&, const T&>;
        using Result = std::conditional_t<std::is_void_v<R>, bool, std::optional<R>>;
        ValueCellRef cell = detail::value_cell(key_);
        if (!cell) return Result{};
        detail::CellRead read(*cell);
        const T* value = cell->value.template get_if<T>();
        if (value == nullptr) return Result{};
        if constexpr (std::is_void_v<R>) {
            std::invoke(f, *value);
            return true;
        } else {
            return Result(std::invoke(f, *value));
        }
    }

    T get_untracked() const {
        return untracked([&] { return get(); });
    }
    template <class F>
    std::invoke_result_t<F&, const T&> with_untracked(F&& f) const {
        return untracked([&]() -> decltype(auto) { return with(f); });
    }

    // Replaces the value; always marks the dependants, also for an equal value.
    void set(T value, CallSite at = CallSite::current()) const {
        detail::assign_value<T>(key_, detail::WriteMode::Strict, at, std::move(value));
    }

    // Replaces the value and marks the dependants only when it differs.
    void set_if_changed(
        T value, CallSite at = CallSite::current()) const requires std::equality_comparable<T> {
        detail::write_value<T>(key_, detail::WriteMode::Strict, at, [&](T& stored) {
            if (stored == value) return false;
            stored = std::move(value);
            return true;
        });
    }

    // Changes the value in place; always marks. Reading this signal from
    // inside `f` is a programming error (the value is being modified).
    template <class F>
    requires std::invocable<F&, T&>
    void update(F&& f, CallSite at = CallSite::current()) const {
        detail::write<T>(key_, detail::WriteMode::Strict, at, [&](T& stored) {
            std::invoke(f, stored);
            return true;
        });
    }

    // Replaces the value, or drops it silently when the signal is disposed,
    // holds another type or is being read (for deliveries that may come late).
    void try_set(T value) const {
        detail::assign_value<T>(key_, detail::WriteMode::Lenient, CallSite::current(),
                                std::move(value));
    }

    friend constexpr bool operator==(const Signal& a, const Signal& b) noexcept {
        return a.key_ == b.key_;
    }

  private:
    constexpr Signal(NodeKey key, CallSite at) noexcept : key_(key), created_at_(at) {}

    NodeKey key_{};
    CallSite created_at_{};
};

}  // namespace qev_reactive
