// The per-thread list of row owners waiting for disposal.
#include "tree/deferred_disposal.hpp"

#include <vector>

#include "qev_reactive/owner.hpp"

namespace qev_core::tree {
namespace {
std::vector<OwnerKey>& pending() {
    thread_local std::vector<OwnerKey> owners;
    return owners;
}
}  // namespace

void defer_owner_disposal(OwnerKey owner) {
    pending().push_back(owner);
}

bool dispose_deferred_owners() {
    bool any = false;
    // Each round empties the list into a local batch before disposing, so a cleanup that defers
    // another owner appends to a fresh list rather than the vector being walked; the next round
    // takes it.
    while (!pending().empty()) {
        std::vector<OwnerKey> batch;
        batch.swap(pending());
        for (OwnerKey owner : batch) qev_reactive::dispose_owner(owner);
        any = true;
    }
    return any;
}

}  // namespace qev_core::tree
