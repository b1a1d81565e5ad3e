/*
 * Gives predicate trees value semantics and answers structural questions about them.
 * `PredicateBox` owns a child node on the heap and copies it deeply, so two trees never share
 * nodes through copying. `needs_fold` and `has_relation` walk the tree recursively and stop at the
 * first hit.
 */
#include "qev_persistence/predicate.hpp"

#include <algorithm>

namespace qev_persistence {

// A default box holds a default `Predicate` rather than null; a null pointer arises only from a
// move or from copying a moved-from box.
PredicateBox::PredicateBox() : ptr_(std::make_unique<Predicate>()) {}
PredicateBox::PredicateBox(Predicate p) : ptr_(std::make_unique<Predicate>(std::move(p))) {}
PredicateBox::PredicateBox(const PredicateBox& other)
    : ptr_(other.ptr_ ? std::make_unique<Predicate>(*other.ptr_) : nullptr) {}
// Moving steals the child; the moved-from box may only be destroyed or
// assigned to.
PredicateBox::PredicateBox(PredicateBox&& other) noexcept : ptr_(std::move(other.ptr_)) {}
PredicateBox& PredicateBox::operator=(const PredicateBox& other) {
    // The copy is completed before the old child is released, so a failed allocation leaves this
    // box unchanged, and `other` may even lie inside the tree being replaced.
    if (this != &other) ptr_ = other.ptr_ ? std::make_unique<Predicate>(*other.ptr_) : nullptr;
    return *this;
}
PredicateBox& PredicateBox::operator=(PredicateBox&& other) noexcept {
    // Swapping hands the old child to `other`, which frees it when it is itself destroyed or
    // reassigned.
    if (this != &other) std::swap(ptr_, other.ptr_);
    return *this;
}
// Defined where `Predicate` is a complete type, which unique_ptr needs in order to delete it.
PredicateBox::~PredicateBox() = default;

bool operator==(const PredicateBox& a, const PredicateBox& b) {
    // Null boxes equal only each other; otherwise the subtrees are compared by content, not by
    // address.
    if (!a.ptr_ || !b.ptr_) return a.ptr_ == b.ptr_;
    return *a.ptr_ == *b.ptr_;
}

// Column order counts. The four-iterator std::equal also compares lengths, so a list does not
// equal a longer one that begins with it.
bool operator==(const Predicate::Match& a, const Predicate::Match& b) {
    return a.query == b.query &&
           std::equal(a.columns.begin(), a.columns.end(), b.columns.begin(), b.columns.end());
}

// Wraps both sides unconditionally; `Query::filter_in_place` is what avoids conjoining with an
// initial `All`.
Predicate Predicate::and_(Predicate left, Predicate right) {
    return Predicate(And{PredicateBox(std::move(left)), PredicateBox(std::move(right))});
}

bool needs_fold(const Predicate& predicate) {
    return std::visit(
        [](const auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<N, Predicate::ContainsFolded> ||
                          std::is_same_v<N, Predicate::StartsWithFolded>) {
                return true;
            } else if constexpr (std::is_same_v<N, Predicate::And> ||
                                 std::is_same_v<N, Predicate::Or>) {
                return needs_fold(*n.left) || needs_fold(*n.right);
            } else if constexpr (std::is_same_v<N, Predicate::Not>) {
                return needs_fold(*n.inner);
            } else if constexpr (std::is_same_v<N, Predicate::Related>) {
                // A relation's condition is rendered into the same statement, so a folded test
                // inside it needs the fold function as well.
                return needs_fold(*n.condition);
            } else {
                return false;
            }
        },
        predicate.node());
}

bool has_relation(const Predicate& predicate) {
    return std::visit(
        [](const auto& n) -> bool {
            using N = std::decay_t<decltype(n)>;
            // There is no need to look inside the condition, since the relation itself already
            // settles the answer.
            if constexpr (std::is_same_v<N, Predicate::Related>) {
                return true;
            } else if constexpr (std::is_same_v<N, Predicate::And> ||
                                 std::is_same_v<N, Predicate::Or>) {
                return has_relation(*n.left) || has_relation(*n.right);
            } else if constexpr (std::is_same_v<N, Predicate::Not>) {
                return has_relation(*n.inner);
            } else {
                return false;
            }
        },
        predicate.node());
}

}  // namespace qev_persistence
