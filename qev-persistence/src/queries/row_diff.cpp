#include "qev_persistence/query/row_diff.hpp"

#include <algorithm>
#include <optional>

namespace qev_persistence {

std::vector<uint64_t> filter_kept(const std::vector<uint64_t>& list,
                                  const std::unordered_set<uint64_t>& keep) {
    std::vector<uint64_t> kept;
    kept.reserve(list.size());
    for (uint64_t id : list) {
        if (keep.contains(id)) kept.push_back(id);
    }
    return kept;
}

namespace {

size_t position_of(const std::vector<uint64_t>& list, uint64_t id) {
    return static_cast<size_t>(std::find(list.begin(), list.end(), id) - list.begin());
}

// Moves `id` within a copy of `working` to position `to`; the move when that
// makes the copy equal to `target` (and `working` becomes it), else nothing.
std::optional<RowEdit::Move> single_move(std::vector<uint64_t>& working,
                                         const std::vector<uint64_t>& target, uint64_t id,
                                         size_t to) {
    size_t from = position_of(working, id);
    if (from >= working.size() || to >= working.size()) return std::nullopt;
    std::vector<uint64_t> moved = working;
    moved.erase(moved.begin() + static_cast<ptrdiff_t>(from));
    moved.insert(moved.begin() + static_cast<ptrdiff_t>(to), id);
    if (moved != target) return std::nullopt;
    working = std::move(moved);
    return RowEdit::Move{from, to, id};
}

}  // namespace

DiffResult diff_ids(QueryPlan& plan, std::vector<uint64_t> new_ids) {
    if (plan.ids == new_ids) return DiffResult::unchanged();

    std::vector<uint64_t> old_ids = std::move(plan.ids);
    plan.ids = std::move(new_ids);
    const std::vector<uint64_t>& fresh = plan.ids;

    const std::unordered_set<uint64_t> in_new(fresh.begin(), fresh.end());
    const std::unordered_set<uint64_t> in_old(old_ids.begin(), old_ids.end());
    const std::vector<uint64_t> old_survivors = filter_kept(old_ids, in_new);
    const std::vector<uint64_t> new_survivors = filter_kept(fresh, in_old);

    std::vector<RowEdit> edits;
    // Removals from the highest index down, so each index stays valid.
    for (size_t i = old_ids.size(); i-- > 0;) {
        if (!in_new.contains(old_ids[i])) edits.push_back(RowEdit::Remove{i, old_ids[i]});
    }

    std::vector<uint64_t> working = old_survivors;
    if (working != new_survivors) {
        size_t common = std::min(working.size(), new_survivors.size());
        size_t i = 0;
        while (i < common && working[i] == new_survivors[i]) ++i;
        if (i == common) return DiffResult::reset();

        // First the old survivor at the first difference goes to its new place,
        // else the new survivor there is fetched from its old place.
        const uint64_t x = old_survivors[i];
        std::optional<RowEdit::Move> move =
            single_move(working, new_survivors, x, position_of(new_survivors, x));
        if (!move) move = single_move(working, new_survivors, new_survivors[i], i);
        if (!move) return DiffResult::reset();
        edits.push_back(*move);
    }

    // Insertions in increasing index, so each lands at its final place.
    for (size_t k = 0; k < fresh.size(); ++k) {
        if (in_old.contains(fresh[k])) continue;
        if (k > working.size()) return DiffResult::reset();
        edits.push_back(RowEdit::Insert{k, fresh[k]});
        working.insert(working.begin() + static_cast<ptrdiff_t>(k), fresh[k]);
    }

    // Catches whatever the steps above cannot express, such as a repeated id.
    if (working != fresh) return DiffResult::reset();
    return DiffResult::with_edits(std::move(edits));
}

}  // namespace qev_persistence
