// The shared cell that holds a signal's value.
//
// A node keeps one reference; every read or write in progress takes its own,
// so a cell dropped from its node during a read outlives the read. The borrow
// counter detects a write that overlaps a read of the same signal on one
// thread: 0 free, n > 0 reads in flight, -1 a write applying its change.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "qev/any_value.hpp"

namespace qev_reactive {

struct ValueCell {
    static constexpr int32_t write_marker = -1;

    int32_t borrow = 0;
    // References held by `ValueCellRef`s. A cell never leaves its runtime's
    // thread, so the count is a plain integer.
    uint32_t refs = 0;
    // The value's type needs no destructor: dropping the cell runs no code.
    bool plain = false;
    qev::AnyValue value;
    // The identity (`identity_of<T>`, by address) of the T the value is, while
    // no write applies its change to it; null otherwise, and for a cell made
    // without it. A read that copies the value out finds in this one word
    // both that the value is a T and that it is not being modified; when the
    // word does not match, it tests the borrow and the value's type itself.
    const qev::TypeIdentity* copy_type = nullptr;

    explicit ValueCell(qev::AnyValue v) noexcept : value(std::move(v)) {}

    // The blocks of cells dropped on a thread are kept by its runtime for the
    // thread's next cells (signals come and go with their owners).
    static void* operator new(size_t size);
    static void operator delete(void* block, size_t size) noexcept;
};

// A counted reference to a cell; the last one destroys the cell.
class ValueCellRef {
  public:
    ValueCellRef() noexcept = default;
    static ValueCellRef make(qev::AnyValue value) {
        return ValueCellRef(new ValueCell(std::move(value)));
    }
    ValueCellRef(const ValueCellRef& other) noexcept : cell_(other.cell_) {
        if (cell_ != nullptr) ++cell_->refs;
    }
    ValueCellRef(ValueCellRef&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    ValueCellRef& operator=(ValueCellRef other) noexcept {
        std::swap(cell_, other.cell_);
        return *this;
    }
    ~ValueCellRef() {
        if (cell_ != nullptr && --cell_->refs == 0) delete cell_;
    }

    explicit operator bool() const noexcept { return cell_ != nullptr; }
    ValueCell* get() const noexcept { return cell_; }
    ValueCell* operator->() const noexcept { return cell_; }
    ValueCell& operator*() const noexcept { return *cell_; }
    uint32_t use_count() const noexcept { return cell_ != nullptr ? cell_->refs : 0; }

  private:
    explicit ValueCellRef(ValueCell* cell) noexcept : cell_(cell) { cell_->refs = 1; }

    ValueCell* cell_ = nullptr;
};

}  // namespace qev_reactive
