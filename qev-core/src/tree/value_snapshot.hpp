// A node's value snapshot, as the tree keeps it without asking the toolkit:
// seeded from the props the node is created with and followed through the
// property updates it is sent, by the same rules for both.
#pragma once

#include <optional>

#include "qev/any_value.hpp"
#include "qev_core/tree/node_record.hpp"
#include "qev_spec/piece_kind.hpp"

namespace qev_core::tree {

// Fills a new node's value snapshot from the props of its kind, by the rules
// of the matching updates; props of another type, and kinds whose props
// carry no value, leave the snapshot as it is.
void seed_value(std::optional<qev_spec::PieceKind> kind, qev::AnyRef props, ValueSnapshot& value);

// Follows a property update into the snapshot; updates that carry no value
// leave it as it is.
void mirror_value_update(ValueSnapshot& value, qev::AnyRef update);

}  // namespace qev_core::tree
