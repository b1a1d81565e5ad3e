// Borrow cells: any number of shared borrows or one exclusive borrow at a time.
// A conflicting borrow is a programming error that names where it was made and
// where the conflicting borrow is held.
#pragma once

#include <cstdint>
#include <source_location>
#include <string>
#include <utility>

#include "qev/panic.hpp"

namespace qev {

// The count is a plain integer without atomics or a lock, so threads must not use one flag at the
// same time. Guards keep a pointer to the flag, which therefore must outlive them and stay at its
// address.
class BorrowFlag {
  public:
    class Shared;
    class Exclusive;

    BorrowFlag() = default;
    BorrowFlag(const BorrowFlag&) = delete;
    BorrowFlag& operator=(const BorrowFlag&) = delete;

    // `what` names the guarded state in the panic message ("the reactive runtime").
    Shared borrow(const char* what, std::source_location at = std::source_location::current());
    Exclusive borrow_mut(const char* what,
                         std::source_location at = std::source_location::current());

    bool is_borrowed() const noexcept { return state_ != 0; }
    bool is_exclusive() const noexcept { return state_ < 0; }

  private:
    friend class Shared;
    friend class Exclusive;
    [[noreturn]] void conflict(const char* what, const char* kind, std::source_location at) const;

    // Two shared borrows make it 2, and both must end before borrow_mut can take it from 0 to -1.
    int32_t state_ = 0;  // > 0: shared count, -1: exclusive
    std::source_location held_at_{};
};

class BorrowFlag::Shared {
  public:
    // Emptying the source leaves one owner for the borrow, so the count drops once; the destructor
    // of a moved-from guard finds null and does nothing.
    Shared(Shared&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;
    Shared& operator=(Shared&&) = delete;
    ~Shared() { release(); }
    // May be called early to end the borrow before the scope does; a second call, or the
    // destructor after it, has no effect.
    void release() noexcept {
        if (flag_ != nullptr) {
            --flag_->state_;
            flag_ = nullptr;
        }
    }

  private:
    friend class BorrowFlag;
    explicit Shared(BorrowFlag* f) : flag_(f) {}
    BorrowFlag* flag_;
};

class BorrowFlag::Exclusive {
  public:
    Exclusive(Exclusive&& o) noexcept : flag_(std::exchange(o.flag_, nullptr)) {}
    Exclusive(const Exclusive&) = delete;
    Exclusive& operator=(const Exclusive&) = delete;
    Exclusive& operator=(Exclusive&&) = delete;
    ~Exclusive() { release(); }
    void release() noexcept {
        if (flag_ != nullptr) {
            // No other borrow can exist beside an exclusive one, so the state returns straight to
            // 0.
            flag_->state_ = 0;
            flag_ = nullptr;
        }
    }

  private:
    friend class BorrowFlag;
    explicit Exclusive(BorrowFlag* f) : flag_(f) {}
    BorrowFlag* flag_;
};

inline BorrowFlag::Shared BorrowFlag::borrow(const char* what, std::source_location at) {
    if (state_ < 0) conflict(what, "shared", at);
    // Recorded for the first of overlapping shared borrows only. If that one ends while a later
    // one is still held, the place kept is still that of the first.
    if (state_ == 0) held_at_ = at;
    ++state_;
    return Shared(this);
}

inline BorrowFlag::Exclusive BorrowFlag::borrow_mut(const char* what, std::source_location at) {
    // Refuses while anything is held, be it shared (2, say) or exclusive (-1). conflict does not
    // return, so a refused borrow leaves the state as it was.
    if (state_ != 0) conflict(what, "exclusive", at);
    state_ = -1;
    held_at_ = at;
    return Exclusive(this);
}

// A value behind a borrow flag.
template <class T>
class BorrowCell {
  public:
    template <class U>
    class Guard {
      public:
        U& operator*() const noexcept { return *value_; }
        U* operator->() const noexcept { return value_; }
        U& get() const noexcept { return *value_; }

      private:
        friend class BorrowCell;
        template <class G>
        Guard(U* v, G&& g) : value_(v), guard_(std::forward<G>(g)) {}
        U* value_;
        // The constness of U picks the kind of borrow: Guard<const T> gives read access and counts
        // as shared, Guard<T> gives write access and is exclusive. Destroying the guard ends that
        // borrow.
        std::conditional_t<std::is_const_v<U>, BorrowFlag::Shared, BorrowFlag::Exclusive> guard_;
    };

    template <class... A>
    explicit BorrowCell(const char* what, A&&... args)
        : what_(what), value_(std::forward<A>(args)...) {}

    // The default argument is evaluated at the call, so passing it on records the caller's line
    // and not the one below.
    Guard<const T> borrow(std::source_location at = std::source_location::current()) {
        return Guard<const T>(&value_, flag_.borrow(what_, at));
    }
    Guard<T> borrow_mut(std::source_location at = std::source_location::current()) {
        return Guard<T>(&value_, flag_.borrow_mut(what_, at));
    }
    bool is_borrowed() const noexcept { return flag_.is_borrowed(); }

    // Access without a borrow, for teardown code that owns the only reference.
    T& unguarded() noexcept { return value_; }

  private:
    // Held as a pointer, not a copy, so the text must live as long as the cell, as a string
    // literal does.
    const char* what_;
    BorrowFlag flag_;
    T value_;
};

}  // namespace qev
