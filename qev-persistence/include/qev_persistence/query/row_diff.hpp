// The row difference of a live query: the kept key list against a fresh one,
// published as removals, at most one move and insertions, or as a reset when
// the change is not expressible that way.
//
// Applying the edits one after another to the old list yields the new list:
// every index refers to the list that results from the edits before it.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <variant>
#include <vector>

#include "qev_persistence/query.hpp"

namespace qev_persistence {

struct RowEdit {
    // Insert `id` so that it stands at `index`.
    struct Insert {
        uint64_t index = 0;
        uint64_t id = 0;
        friend bool operator==(const Insert&, const Insert&) = default;
    };
    // Remove the entry at `index` (which holds `id`).
    struct Remove {
        uint64_t index = 0;
        uint64_t id = 0;
        friend bool operator==(const Remove&, const Remove&) = default;
    };
    // Take the entry at `from` out and insert it again at `to`, counted in the
    // list after the removal.
    struct Move {
        uint64_t from = 0;
        uint64_t to = 0;
        uint64_t id = 0;
        friend bool operator==(const Move&, const Move&) = default;
    };

    std::variant<Insert, Remove, Move> edit;

    RowEdit(Insert e) : edit(e) {}
    RowEdit(Remove e) : edit(e) {}
    RowEdit(Move e) : edit(e) {}

    friend bool operator==(const RowEdit&, const RowEdit&) = default;
};

struct DiffResult {
    enum class Kind : uint8_t {
        Unchanged,  // the lists are equal
        Edits,      // `edits` (never empty) turn the old list into the new one
        Reset,      // the consumer must reload the whole list
    };

    Kind kind = Kind::Unchanged;
    std::vector<RowEdit> edits;

    static DiffResult unchanged() { return {}; }
    static DiffResult reset() { return {Kind::Reset, {}}; }
    static DiffResult with_edits(std::vector<RowEdit> edits) {
        return {Kind::Edits, std::move(edits)};
    }

    friend bool operator==(const DiffResult&, const DiffResult&) = default;
};

// Compares the plan's ids with `new_ids`. Equal lists give `Unchanged` and the
// plan keeps its list; otherwise the plan's ids become `new_ids` (also for a
// `Reset`) and the result describes the change. Ids are expected to be
// distinct; a list that repeats one gives a reset unless the edits happen to
// reproduce it exactly.
DiffResult diff_ids(QueryPlan& plan, std::vector<uint64_t> new_ids);

// The ids of `list` that `keep` contains, in list order.
std::vector<uint64_t> filter_kept(const std::vector<uint64_t>& list,
                                  const std::unordered_set<uint64_t>& keep);

}  // namespace qev_persistence
