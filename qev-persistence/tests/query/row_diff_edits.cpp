// The row difference: which edits (or reset) a change of the key list gives,
// and that applying the edits to the old list always yields the new one.
#include <gtest/gtest.h>

#include "qev_persistence/query/row_diff.hpp"

namespace qp = qev_persistence;
using qp::DiffResult;
using qp::RowEdit;

namespace {

// Ids written as letters: A is 1, B is 2, ...
std::vector<uint64_t> ids(std::string_view letters) {
    // Each letter becomes its offset from A plus one, so "BAD" gives 2, 1, 4. An empty string
    // gives an empty list, which the cases below use for an empty old or new list.
    std::vector<uint64_t> out;
    for (char c : letters) out.push_back(static_cast<uint64_t>(c - 'A' + 1));
    return out;
}
// Must map a letter as ids() does, because expected edits are built here while the lists come from
// ids().
uint64_t id(char c) {
    return static_cast<uint64_t>(c - 'A' + 1);
}

// The index is a position in the list as it stands when this edit is reached, not in the original
// list.
RowEdit ins(uint64_t index, char c) {
    return RowEdit::Insert{index, id(c)};
}
RowEdit rem(uint64_t index, char c) {
    return RowEdit::Remove{index, id(c)};
}
// The target position is counted after the row has been taken out: mov(0, 3, 'A') on ABCD first
// leaves BCD, then puts A at 3, giving BCDA.
RowEdit mov(uint64_t from, uint64_t to, char c) {
    return RowEdit::Move{from, to, id(c)};
}

// Applies the edits as a list piece would, checking each edit's recorded id.
std::vector<uint64_t> apply_edits(std::vector<uint64_t> list, const std::vector<RowEdit>& edits) {
    // Order matters, since each edit works on the list left by the one before. For ABCD to BADE,
    // removing C gives ABD, moving A from 0 to 1 gives BAD, and inserting E at 3 gives BADE.
    for (const RowEdit& e : edits) {
        if (const auto* i = std::get_if<RowEdit::Insert>(&e.edit)) {
            // An index equal to the size is allowed here and appends, while a removal below needs
            // an index strictly inside the list.
            EXPECT_LE(i->index, list.size());
            list.insert(list.begin() + static_cast<ptrdiff_t>(i->index), i->id);
        } else if (const auto* r = std::get_if<RowEdit::Remove>(&e.edit)) {
            EXPECT_LT(r->index, list.size());
            EXPECT_EQ(list[r->index], r->id);
            list.erase(list.begin() + static_cast<ptrdiff_t>(r->index));
        } else {
            const auto& m = std::get<RowEdit::Move>(e.edit);
            EXPECT_LT(m.from, list.size());
            EXPECT_EQ(list[m.from], m.id);
            list.erase(list.begin() + static_cast<ptrdiff_t>(m.from));
            // Checked after the erase, against the shortened list, so a target equal to its size
            // puts the row at the end.
            EXPECT_LE(m.to, list.size());
            list.insert(list.begin() + static_cast<ptrdiff_t>(m.to), m.id);
        }
    }
    return list;
}

struct DiffCase {
    const char* old_ids;
    const char* new_ids;
    DiffResult expected;
};

TEST(DiffIds, EditsOrResetForEachChange) {
    // Removals are expected from back to front, so taking one row out does not shift the indexes
    // still to come, and insertions from front to back. A repeated id in the new list gives a
    // reset, as does a full reversal of three or four rows, while swapping two rows is a single
    // move.
    const DiffCase cases[] = {
        {"ABCD", "BADE", DiffResult::with_edits({rem(2, 'C'), mov(0, 1, 'A'), ins(3, 'E')})},
        {"ABC", "CAB", DiffResult::with_edits({mov(2, 0, 'C')})},
        {"ABC", "CBA", DiffResult::reset()},
        {"ABCD", "DCBA", DiffResult::reset()},
        {"ABC", "ABC", DiffResult::unchanged()},
        {"", "", DiffResult::unchanged()},
        {"", "ABC", DiffResult::with_edits({ins(0, 'A'), ins(1, 'B'), ins(2, 'C')})},
        {"ABC", "", DiffResult::with_edits({rem(2, 'C'), rem(1, 'B'), rem(0, 'A')})},
        {"AB", "BA", DiffResult::with_edits({mov(0, 1, 'A')})},
        {"ABCD", "DABC", DiffResult::with_edits({mov(3, 0, 'D')})},
        {"ABCD", "BCDA", DiffResult::with_edits({mov(0, 3, 'A')})},
        {"ABC", "XAYBC", DiffResult::with_edits({ins(0, 'X'), ins(2, 'Y')})},
        {"ABCDE", "BDE", DiffResult::with_edits({rem(2, 'C'), rem(0, 'A')})},
        {"ABC", "ABCA", DiffResult::reset()},
        {"AB", "AAB", DiffResult::reset()},
    };
    for (const DiffCase& c : cases) {
        SCOPED_TRACE(std::string(c.old_ids) + " -> " + c.new_ids);
        qp::QueryPlan plan = qp::QueryPlan::make(qp::Query{});
        // Sets the old list that diff_ids compares the new one with.
        plan.set_ids(ids(c.old_ids));
        DiffResult result = qp::diff_ids(plan, ids(c.new_ids));
        EXPECT_EQ(result, c.expected);
        // The plan holds the new list whatever the result, a reset included.
        EXPECT_EQ(plan.ids, ids(c.new_ids));
        if (result.kind == DiffResult::Kind::Edits) {
            EXPECT_FALSE(result.edits.empty());
            EXPECT_EQ(apply_edits(ids(c.old_ids), result.edits), ids(c.new_ids));
        }
    }
}

// Every single-row move, insertion and removal over a short list is either
// expressed exactly by the edits or reported as a reset, never mis-applied.
TEST(DiffIds, EditsAlwaysReproduceTheNewList) {
    const std::vector<uint64_t> base = ids("ABCDEF");
    size_t expressed = 0;
    for (size_t from = 0; from < base.size(); ++from) {
        for (size_t to = 0; to < base.size(); ++to) {
            std::vector<uint64_t> next = base;
            // With from 0 and to 2, ABCDEF becomes BCADEF. Removing index 3 drops D, and inserting
            // Z at 2 gives BCZAEF.
            uint64_t moved = next[from];
            next.erase(next.begin() + static_cast<ptrdiff_t>(from));
            next.insert(next.begin() + static_cast<ptrdiff_t>(to), moved);
            // When this index equals to, the row just moved is the one removed, so that
            // combination is also covered.
            next.erase(next.begin() + static_cast<ptrdiff_t>((from + 3) % next.size()));
            next.insert(next.begin() + static_cast<ptrdiff_t>(to % 4), id('Z'));

            qp::QueryPlan plan = qp::QueryPlan::make(qp::Query{});
            plan.set_ids(base);
            DiffResult result = qp::diff_ids(plan, next);
            // Z is not in the base list, so the two lists differ in each combination, even when
            // from equals to.
            ASSERT_NE(result.kind, DiffResult::Kind::Unchanged);
            if (result.kind == DiffResult::Kind::Edits) {
                ++expressed;
                EXPECT_EQ(apply_edits(base, result.edits), next) << "from " << from << " to " << to;
            }
        }
    }
    // Without this the loop would also pass if each combination came back as a reset and no edits
    // were replayed.
    EXPECT_GT(expressed, 0u);
}

}  // namespace
