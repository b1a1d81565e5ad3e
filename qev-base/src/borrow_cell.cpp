/*
 * Turns a refused borrow into a Panic that gives both source locations; a negative state_ means
 * the borrow already held is exclusive.
 */
#include "qev/borrow_cell.hpp"

#include <fmt/format.h>

namespace qev {

void BorrowFlag::conflict(const char* what, const char* kind, std::source_location at) const {
    throw Panic(fmt::format(
        "qev: {} borrow of {} at {}:{}:{} conflicts with the {} borrow taken at {}:{}:{}", kind,
        what, at.file_name(), at.line(), at.column(), state_ < 0 ? "exclusive" : "shared",
        held_at_.file_name(), held_at_.line(), held_at_.column()));
}

}  // namespace qev
