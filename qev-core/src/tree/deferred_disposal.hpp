// Owners whose disposal waits until the tree is released.
//
// Removing a list node disposes the reactive owners of its realised rows.
// Disposal runs cleanups, which may use the tree, so the tree only records
// the owners and the accessor that held the tree disposes them after release.
#pragma once

#include "qev_core/tree/owner_key.hpp"

namespace qev_core::tree {

void defer_owner_disposal(OwnerKey owner);
// Disposes every recorded owner, in recording order, including owners
// recorded meanwhile. Answers whether there was any.
bool dispose_deferred_owners();

}  // namespace qev_core::tree
