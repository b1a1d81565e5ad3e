// `ChangeEntry`: the record of one write, built by the writer and handed by
// reference to every change listener of the thread, then discarded.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace qev_model {

// The record key that stands for "any record of the store".
inline constexpr uint64_t ALL_RECORDS = 0xFFFFFFFFFFFFFFFFULL;

enum class ChangeKind : uint8_t {
    Update = 0,  // a field was set
    Insert = 1,  // a record was added
    Remove = 2,  // a record was taken out
};

struct ChangeEntry {
    // What was written: [store id, record key id] or [store id, ALL_RECORDS]
    // for a record written through a store; the whole key path (store id,
    // record key id, field-name hash) for a field.
    std::vector<uint64_t> touched;
    // The writer's word ("create", "delete", "unlink", "external", "undo") or
    // the field's name. Static text.
    std::string_view label;
    // The thread's change origin when the entry was built ("database" while
    // rows loaded from storage are merged). Static text.
    std::optional<std::string_view> origin;
    ChangeKind kind = ChangeKind::Update;

    friend bool operator==(const ChangeEntry&, const ChangeEntry&) = default;
};

}  // namespace qev_model
