// The per-thread key-target set.
#include "qev_spec/key_targets.hpp"

#include <unordered_set>

namespace qev_spec {
namespace {
// Keeps one set of node numbers per thread, so a node added on one thread does not count as a key
// target on another.
std::unordered_set<uint64_t>& targets() {
    thread_local std::unordered_set<uint64_t> set;
    return set;
}
}  // namespace

void add_key_target(uint64_t node) {
    targets().insert(node);
}

void remove_key_target(uint64_t node) {
    targets().erase(node);
}

bool is_key_target(uint64_t node) noexcept {
    return targets().contains(node);
}

}  // namespace qev_spec
