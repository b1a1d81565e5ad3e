// Membership relations: deny counts, unlinking a removed record's link rows
// and deleting orphans, and pair lists by position.
#include "relations_fixture.hpp"

using namespace relations_test;
using qev_model::LinkRow;
using qev_model::RecordKey;

namespace {
// Adds a membership relation on top of the base fixture's parents and children. Link rows live in
// two places here: the `memberships` table in the file, filled by pair_in_file, and the in-memory
// store rows_, which a test loads itself when it needs rows there. The two are filled separately,
// so a test can tell which of them an answer came from.
class Memberships : public RelationsTest {
  public:
    void SetUp() override {
        RelationsTest::SetUp();
        // The base SetUp must come first, since it opens the container whose driver runs this. The
        // schema it opens with names no link table, so the table is created by hand.
        ASSERT_TRUE(container_->driver()->execute_batch(
            "CREATE TABLE memberships (parent INTEGER, child INTEGER, position REAL);"));
    }

    std::shared_ptr<MembershipRelation> membership(MembershipPolicy parent_policy,
                                                   MembershipPolicy child_policy) {
        MembershipRelationDecl d;
        d.side1_name = "groups";
        d.link_table = "memberships";
        d.side0_column = "parent";
        d.side1_column = "child";
        d.side0_name = "members";
        // The relation is handed to the container, so a strong pointer captured in its callbacks
        // could keep the container alive through itself.
        std::weak_ptr<ModelContainer> weak = container_;
        d.delete_side0 = [weak](uint64_t key) {
            if (auto c = weak.lock()) (void)c->delete_record<Parent>(key);
        };
        d.delete_side1 = [weak](uint64_t key) {
            if (auto c = weak.lock()) (void)c->delete_record<Child>(key);
        };
        d.side0_store = parents_.store_id();
        d.side1_store = children_.store_id();
        d.link_store = rows_.store_id();
        d.link_rows = rows_;
        d.side0_policy = parent_policy;
        d.side1_policy = child_policy;
        d.ordered = true;
        return container_->add_membership_relation(std::move(d));
    }

    void pair_in_file(uint64_t parent, uint64_t child, double position) {
        ASSERT_TRUE(container_->driver()->execute(
            "INSERT INTO memberships (parent, child, position) VALUES (?, ?, ?)",
            {Value::integer(static_cast<int64_t>(parent)),
             Value::integer(static_cast<int64_t>(child)), Value::real(position)}));
    }

    qev_model::Store<LinkRow> rows_ = qev_model::Store<LinkRow>::create();
};
}  // namespace

// The children 10, 11 and 12 are never added and rows_ stays empty, so the 3 in the message can
// come from nowhere but the file's link rows.
TEST_F(Memberships, DenyingSideCountsItsLinkRows) {
    membership(MembershipPolicy::Deny, MembershipPolicy::Unlink);
    add_parent(1);
    for (uint64_t child : {10u, 11u, 12u}) pair_in_file(1, child, 1.0);
    auto r = container_->delete_record<Parent>(1);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().display(),
              "Deny: `parents` row still holds 3 membership(s) through `members` — unlink them "
              "first");
    EXPECT_TRUE(parents_.contains(1));
}

// Parent 1 holds 10 and 11, parent 2 holds 11. Deleting 1 leaves 10 without a parent, so it goes
// too, while 11 stays.
TEST_F(Memberships, RemovedRecordIsUnlinkedAndOrphansGo) {
    membership(MembershipPolicy::UnlinkAndDeleteOrphans, MembershipPolicy::Unlink);
    add_parent(1);
    add_parent(2);
    add_child(10, 0);
    add_child(11, 0);
    pair_in_file(1, 10, 1.0);
    pair_in_file(1, 11, 2.0);
    pair_in_file(2, 11, 1.0);  // 11 stays paired elsewhere
    // The same three pairs in memory, so that unlinking has loaded rows to remove. The positions
    // are all 1.0 because this test looks at no order.
    for (auto [p, c] : {std::pair{1u, 10u}, {1u, 11u}, {2u, 11u}}) {
        rows_.load({LinkRow{p, c, 1.0}});
    }

    std::vector<std::string_view> labels;
    const uint64_t listener = qev_model::take_change_listener_id();
    qev_model::add_change_listener(listener, [&](const qev_model::ChangeEntry& e) {
        // Counts a change when it names the link store and then one particular record; a change
        // marked ALL_RECORDS is left out.
        if (e.touched.size() == 2 && e.touched[0] == rows_.store_id() &&
            e.touched[1] != qev_model::ALL_RECORDS) {
            labels.push_back(e.label);
        }
    });
    ASSERT_TRUE(container_->delete_record<Parent>(1));
    qev_model::remove_change_listener(listener);

    // The two rows of 1, then the orphan 10's own removal unlinks the row
    // the file still holds (this test's link rows are not persisted, so no
    // pending delete hides it).
    EXPECT_EQ(labels, (std::vector<std::string_view>{"unlink", "unlink", "unlink"}));
    EXPECT_FALSE(rows_.contains(RecordKey::pair(1, 10).intern()));
    EXPECT_TRUE(rows_.contains(RecordKey::pair(2, 11).intern()));
    EXPECT_FALSE(children_.contains(10));
    EXPECT_TRUE(children_.contains(11));
}

// The rows go in with positions 3, 1, 2, so a list in insertion order would give 12, 10, 11 and
// fail.
TEST_F(Memberships, PairsListByPositionAndWithoutDenyTheDeleteSucceeds) {
    auto groups = membership(MembershipPolicy::Unlink, MembershipPolicy::Unlink);
    pair_in_file(1, 12, 3.0);
    pair_in_file(1, 10, 1.0);
    pair_in_file(1, 11, 2.0);
    EXPECT_EQ(groups->members(1, true), (std::vector<uint64_t>{10, 11, 12}));
    // The flag picks the side the key belongs to: true lists the children of parent 1, false the
    // parents of child 11.
    EXPECT_EQ(groups->members(11, false), std::vector<uint64_t>{1});
    EXPECT_EQ(groups->position(1, 12), 3.0);
    // The lists above needed link rows alone; the parent record is added just for the delete.
    add_parent(1);
    EXPECT_TRUE(container_->delete_record<Parent>(1));
}
