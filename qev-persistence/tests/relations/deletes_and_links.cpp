// Deletes checked against deny relations, the policies of link relations,
// member lists merged with unflushed writes, and who is woken when.
#include "qev_reactive/reactive.hpp"
#include "relations_fixture.hpp"

using namespace relations_test;

using Deletes = RelationsTest;

TEST_F(Deletes, WithoutRelationsTheRecordIsRemovedAndTheRowDeleted) {
    add_parent(1);
    // Puts the row into the database first, so that the empty result at the end shows a real
    // deletion and not a row that was never written.
    ASSERT_TRUE(container_->flush());
    std::vector<qev_model::ChangeEntry> entries;
    const uint64_t listener = qev_model::take_change_listener_id();
    // Added after the parent, so the parent's insertion is not among the entries. The callback
    // refers to the local vector, so it has to be removed before the test ends.
    qev_model::add_change_listener(listener, [&](const auto& e) { entries.push_back(e); });
    ASSERT_TRUE(container_->delete_record<Parent>(1));
    qev_model::remove_change_listener(listener);
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries[0].label, "delete");
    EXPECT_EQ(entries[0].kind, ChangeKind::Remove);
    // The row is looked up only after this flush, which writes the pending delete to the database.
    ASSERT_TRUE(container_->flush());
    EXPECT_TRUE(rows_of(*container_->driver(), "SELECT id FROM parents").empty());
}

TEST_F(Deletes, PoliciesOfALinkWhenTheParentGoes) {
    struct Case {
        LinkPolicy policy;
        bool deleted;
        // An empty optional means the child itself is gone, a number is the parent it still names.
        std::vector<std::optional<int64_t>> children_after;  // links of children 10, 11
    };
    // Deny leaves everything as it was, Cascade removes both children, and Nullify keeps them with
    // parent 0, the value for no parent.
    const std::vector<Case> cases{
        {LinkPolicy::Deny, false, {1, 1}},
        {LinkPolicy::Cascade, true, {std::nullopt, std::nullopt}},
        {LinkPolicy::Nullify, true, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.policy));
        // Each policy starts from an empty database. The container goes first, so the file is not
        // removed while it is in use, and SetUp then builds a new one.
        container_.reset();
        std::filesystem::remove(db_);
        SetUp();
        link(c.policy);
        add_parent(1);
        add_child(10, 1);
        add_child(11, 1);
        ASSERT_TRUE(container_->flush());

        auto r = container_->delete_record<Parent>(1);
        if (c.deleted) {
            ASSERT_TRUE(r) << r.error().display();
        } else {
            ASSERT_FALSE(r);
            EXPECT_EQ(r.error().display(),
                      "Deny: `parents` row still referenced by 2 `parent` row(s) through `kids` — "
                      "delete or reparent them first");
        }
        EXPECT_EQ(parents_.contains(1), !c.deleted);
        for (size_t i = 0; i < 2; ++i) {
            auto child = children_.get(10 + i);
            EXPECT_EQ(child ? std::optional<int64_t>(child->parent) : std::nullopt,
                      c.children_after[i]);
        }
        // The pending changes, or their absence after a refusal, must also be accepted by the
        // database.
        ASSERT_TRUE(container_->flush());
    }
}

TEST_F(Deletes, ADenyLinkBypassedReportsInTheLastError) {
    link(LinkPolicy::Deny);
    add_parent(1);
    add_child(10, 1);
    // Removing through the store skips the check made by delete_record, so the deny link cannot
    // refuse. It can only report afterwards, and the child keeps naming parent 1, which no longer
    // exists.
    parents_.remove("external", ChangeKind::Remove, 1);
    EXPECT_EQ(container_->last_error(),
              "deny: `kids` was deleted while `parent` rows still reference it — use "
              "ModelContainer::delete for deny relations");
    EXPECT_EQ(children_.get(10)->parent, 1);
}

using LinkMembers = RelationsTest;

TEST_F(LinkMembers, OrderedByPositionWithUnflushedMembersMerged) {
    auto kids = link(LinkPolicy::Nullify);
    add_parent(1);
    add_child(10, 1, 1.0);
    add_child(11, 1, 2.0);
    add_child(12, 1, 3.0);
    ASSERT_TRUE(container_->flush());
    EXPECT_EQ(kids->members(1), (std::vector<uint64_t>{10, 11, 12}));

    // Position 2.5 puts 13 between 11 at 2.0 and 12 at 3.0, although its row is not in the
    // database yet.
    add_child(13, 1, 2.5);  // not flushed
    EXPECT_EQ(kids->members(1), (std::vector<uint64_t>{10, 11, 13, 12}));

    // A member whose position is unknown goes last.
    auto unknown = link(LinkPolicy::Nullify);
    // Reuses the declaration and replaces only how a position is found, so both links list the
    // same children and may order them differently.
    LinkRelationDecl d = unknown->decl();
    // A local copy, so the callback holds its own handle instead of a pointer to the fixture.
    auto children = children_;
    d.position = [children](uint64_t member) -> std::optional<double> {
        if (member == 14) return std::nullopt;
        return children.get(member)->position;
    };
    auto relation = container_->add_link_relation(std::move(d));
    add_child(14, 1);
    EXPECT_EQ(relation->members(1), (std::vector<uint64_t>{10, 11, 13, 12, 14}));

    // A member with a pending delete leaves the list; to the first link,
    // 14 sits at position 0.
    children_.remove("delete", ChangeKind::Remove, 11);
    // By position this is 14 at 0, 10 at 1.0, 13 at 2.5 and 12 at 3.0.
    EXPECT_EQ(kids->members(1), (std::vector<uint64_t>{14, 10, 13, 12}));
}

TEST_F(LinkMembers, MovingAMemberWakesBothOwners) {
    auto kids = link(LinkPolicy::Nullify);
    add_parent(1);
    add_parent(2);
    add_child(10, 1);
    ASSERT_TRUE(container_->flush());
    EXPECT_EQ(kids->members(1), std::vector<uint64_t>{10});

    // A watch is keyed by the owner's record and the hash of the relation name, so each effect
    // below wakes only for the "kids" list of its own parent.
    const uint64_t hash = relation_name_hash("kids");
    std::map<uint64_t, int> runs;
    auto owner = qev_reactive::create_root_owner();
    qev_reactive::with_owner(owner, [&] {
        for (uint64_t p : {1u, 2u}) {
            auto record = qev_model::RecordRef<Parent>::make(parents_, p);
            qev_reactive::create_effect([&runs, record, hash, p] {
                ++runs[p];
                qev_model::track_watch(qev_model::WatchKey{record.live_slot(), hash});
            });
        }
    });
    parent_of(10).set(2);
    qev_reactive::flush_effects();
    // One run from creating the effect and one from the move, for the old owner as well as the new
    // one.
    EXPECT_EQ(runs, (std::map<uint64_t, int>{{1, 2}, {2, 2}}));
    EXPECT_EQ(kids->members(2), std::vector<uint64_t>{10});
    EXPECT_EQ(kids->members(1), std::vector<uint64_t>{});

    // Deleting a member whose owner is not cached still finds it.
    container_->clear_relation_caches();
    ASSERT_TRUE(container_->flush());
    children_.remove("delete", ChangeKind::Remove, 10);
    qev_reactive::flush_effects();
    EXPECT_EQ(runs[2], 3);
    // The effects write to the local run counts, so they are disposed of before those go out of
    // scope.
    qev_reactive::dispose_owner(owner);
}

TEST_F(LinkMembers, UnknownOwnerListsNothing) {
    auto kids = link(LinkPolicy::Nullify);
    // Parent 99 was never added. That counts as an empty list, not as an error.
    EXPECT_EQ(kids->members(99), std::vector<uint64_t>{});
    EXPECT_EQ(container_->last_error(), std::nullopt);
}
