// The shared cell that holds a signal's value.
//
// A node keeps one reference; every read or write in progress takes its own,
// so a cell dropped from its node during a read outlives the read. The borrow
// counter detects a write that overlaps a read of the same signal on one
// thread: 0 free, n > 0 reads in flight, -1 a write applying its change.
#pragma once

#include <cstdint>
#include <memory>

#include "qev/any_value.hpp"

namespace qev_reactive {

struct ValueCell {
    static constexpr int32_t write_marker = -1;

    int32_t borrow = 0;
    qev::AnyValue value;

    explicit ValueCell(qev::AnyValue v) noexcept : value(std::move(v)) {}
};

using ValueCellRef = std::shared_ptr<ValueCell>;

}  // namespace qev_reactive
