// Two test-only record types related by a link (children name their parent)
// and by a membership (children paired with parents through link rows), on a
// container over a temporary file.
#pragma once

#include <gtest/gtest.h>

#include "../container/container_fixture.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_model/record_binding.hpp"
#include "qev_persistence/container/record_store_binding.hpp"

namespace relations_test {

// The owner in the link and side 0 of the memberships. It keeps no list of its children: the link
// is found through Child::parent and the memberships through link rows.
struct Parent {
    uint64_t id = 0;
    std::string name;
    friend bool operator==(const Parent&, const Parent&) = default;
};

struct Child {
    uint64_t id = 0;
    // Signed, while record keys are unsigned, so the link's callbacks cast in both directions. As
    // 0 stands for no parent, a parent with key 0 could not be linked to.
    int64_t parent = 0;  // 0: none
    // Orders the children within the link "kids". A membership has a position of its own in its
    // link row.
    double position = 0;
    friend bool operator==(const Child&, const Child&) = default;
};

}  // namespace relations_test

// A specialization has to stand in a namespace enclosing the template, so relations_test is closed
// before it and reopened after. It must also come before the fixture's first use of Store<Parent>.
template <>
struct qev_model::RecordTraits<relations_test::Parent> {
    static constexpr std::string_view table = "parents";
    static constexpr std::string_view key_column = "id";
    static constexpr bool has_default_row = true;
    static constexpr auto fields = std::tuple{field("id", "id", &relations_test::Parent::id),
                                              field("name", "name", &relations_test::Parent::name)};
    static uint64_t key_id(const relations_test::Parent& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const relations_test::Parent& r) {
        return record_to_values(r);
    }
};

template <>
struct qev_model::RecordTraits<relations_test::Child> {
    static constexpr std::string_view table = "children";
    static constexpr std::string_view key_column = "id";
    static constexpr bool has_default_row = true;
    // The same three columns in the same order as in children_table below. The two are written by
    // hand and have to change together.
    static constexpr auto fields =
        std::tuple{field("id", "id", &relations_test::Child::id),
                   field("parent", "parent", &relations_test::Child::parent),
                   field("position", "position", &relations_test::Child::position)};
    static uint64_t key_id(const relations_test::Child& r) { return id_key(r.id); }
    static std::vector<Value> to_values(const relations_test::Child& r) {
        return record_to_values(r);
    }
};

namespace relations_test {

using namespace container_test;
using qev_model::ChangeKind;

// A local static is built on the first call, which avoids depending on the order of static
// initialization, and the returned reference stays valid between tests.
inline const TableDecl& parents_table() {
    static const TableDecl decl{"parents",
                                0x11,
                                {{"id", "id", ColumnType::Integer, true, false, false},
                                 {"name", "name", ColumnType::Text, true, false, false}},
                                {},
                                qev_model::default_row_values<Parent>(),
                                {}};
    return decl;
}

inline const TableDecl& children_table() {
    static const TableDecl decl{"children",
                                0x22,
                                {{"id", "id", ColumnType::Integer, true, false, false},
                                 {"parent", "parent", ColumnType::Integer, true, false, true},
                                 {"position", "position", ColumnType::Real, true, false, false}},
                                {},
                                qev_model::default_row_values<Child>(),
                                {}};
    return decl;
}

// Opens a container with both tables and takes its two stores. Relations are not declared here: a
// test adds the ones it needs through link() or its own declaration, with the policy it wants to
// check.
class RelationsTest : public TempDb {
  public:
    void SetUp() override {
        ModelSchema schema;
        schema.add(
            table_schema_hook(parents_table(), std::make_shared<RecordStoreBinding<Parent>>()));
        schema.add(
            table_schema_hook(children_table(), std::make_shared<RecordStoreBinding<Child>>()));
        auto opened = ModelContainer::open(config(), std::move(schema), {});
        ASSERT_TRUE(opened) << opened.error().display();
        container_ = std::move(*opened);
        // These are handles onto the container's own stores: a delete made through container_
        // shows up in parents_ and children_, which is what the tests check.
        parents_ = container_->store<Parent>();
        children_ = container_->store<Child>();
    }

    // The link "kids": children name their parent; ordered by position.
    std::shared_ptr<LinkRelation> link(LinkPolicy policy) {
        LinkRelationDecl d;
        d.name = "kids";
        d.member_table = "children";
        d.member_key_column = "id";
        d.member_link_field = "parent";
        d.member_link_column = "parent";
        auto children = children_;
        std::weak_ptr<ModelContainer> weak = container_;
        // Gives no owner both for a child that is not in the store and for one whose parent is 0.
        // Child{10, 0} has no owner; Child{10, 1} has owner 1.
        d.owner_of = [children](uint64_t member) -> std::optional<uint64_t> {
            auto c = children.get(member);
            if (!c || c->parent == 0) return std::nullopt;
            return static_cast<uint64_t>(c->parent);
        };
        // Writes 0 for no owner, the value owner_of reads back as none. This callback captures the
        // fixture itself, so the relation must not set links after the fixture is gone.
        d.set_link = [this](uint64_t member, std::optional<uint64_t> owner) {
            parent_of(member).set(owner ? static_cast<int64_t>(*owner) : 0);
        };
        d.delete_member = [weak](uint64_t member) {
            if (auto c = weak.lock()) (void)c->delete_record<Child>(member);
        };
        // owner_of and position read the store alone and answer empty for a child that is not
        // there; this fetches the missing ones by key in one call.
        d.preload = [weak](std::span<const uint64_t> members) {
            if (auto c = weak.lock()) (void)c->fetch_missing(c->store<Child>().store_id(), members);
        };
        // An absent child gives an empty answer and not 0, because 0 is a real position.
        d.position = [children](uint64_t member) -> std::optional<double> {
            auto c = children.get(member);
            if (!c) return std::nullopt;
            return c->position;
        };
        d.owner_store = parents_.store_id();
        d.member_store = children_.store_id();
        d.position_field = "position";
        d.position_column = "position";
        d.policy = policy;
        return container_->add_link_relation(std::move(d));
    }

    // Builds a reference to one child's `parent` field, so that set_link changes that field
    // without replacing the record by hand.
    qev_model::FieldRef<Child, int64_t> parent_of(uint64_t child) {
        return qev_model::FieldRef<Child, int64_t>::member<&Child::parent>(
            qev_model::RecordRef<Child>::make(children_, child), "parent");
    }

    // The key is passed twice, as the store's key and as the record's id. They must agree, since
    // RecordTraits derives the key from the id.
    void add_parent(uint64_t id) {
        parents_.insert("create", ChangeKind::Insert, id, Parent{id, "p"});
    }
    // Pass parent 0 for a child outside the link, as the membership tests do.
    void add_child(uint64_t id, int64_t parent, double position = 0) {
        children_.insert("create", ChangeKind::Insert, id, Child{id, parent, position});
    }

    // Declared before the stores, so it is destroyed after them.
    std::shared_ptr<ModelContainer> container_;
    qev_model::Store<Parent> parents_;
    qev_model::Store<Child> children_;
};

}  // namespace relations_test
