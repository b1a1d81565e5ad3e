// A list over a live query: unchanged row ids drop the query's pending edits
// and push nothing, recorded edits reach the toolkit as row edits, and a
// reset of the query has the toolkit re-read the model.
#include "qev_pieces/list/query_list.hpp"

#include <stdlib.h>

#include <filesystem>

#include "qev_core/frame/core_passes.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_model/field_ref.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces_test/piece_fixture.hpp"
#include "qev_test/temp_dir.hpp"

namespace pieces_test {
namespace {

namespace fs = std::filesystem;
using qev_model::ChangeKind;
using qev_model::Note;
using namespace qev_persistence;

// Renders list updates as text, starting from "other" so that an unexpected kind of update still
// appears in the pushes and fails the comparison.
bool read_row_updates(qev::AnyRef u, std::string& out) {
    namespace lu = qev_spec::list_update;
    const auto* l = u.get_if<qev_spec::ListUpdate>();
    if (l == nullptr) return false;
    out = "other";
    if (std::holds_alternative<lu::Refresh>(*l)) out = "refresh";
    if (const auto* r = std::get_if<lu::RefreshRows>(l)) {
        out = "rows";
        for (const auto& e : r->rows) out += fmt::format(" {}:{}:{}", e.a, e.b, e.c);
    }
    return true;
}

// The fixture opens a real store in a temporary directory and mounts lists over it. Changes travel
// from the store through a live query to the list, and `settle()` moves them along that path.
class QueryBackedList : public PieceTest {
  protected:
    QueryBackedList() : PieceTest(std::make_unique<qev_core::frame::CorePasses>()) {
        update_readers.push_back(&read_row_updates);
        StoreConfig config;
        config.path = (dir / "lirra.db").string();
        auto opened = ModelContainer::open(config, listener_schema(), {});
        // Fatal gtest assertions cannot be used in a constructor, so a store that fails to open is
        // reported by throwing.
        if (!opened) throw std::runtime_error(opened.error().display());
        container = std::move(*opened);
        notes = container->store<Note>();
    }
    ~QueryBackedList() override {
        // The page goes first, because the list mounted under it depends on a query over the
        // container released on the next line.
        qev_reactive::dispose_owner(page);
        container.reset();
    }

    void insert(uint64_t id, std::string text) {
        notes.insert("create", ChangeKind::Insert, id, Note{id, {0x01}, std::move(text)});
    }
    // The order matters: the container's flush comes first so that its changes are known to the
    // query, and then the effects run and let the list react. A failed flush ends only this
    // helper.
    void settle() {
        ASSERT_TRUE(container->flush());
        qev_reactive::flush_effects();
    }
    std::vector<std::string> pushes() { return sent_to("qev.list"); }

    // `temp` has to be declared before `dir`, which is initialised from it. Members are destroyed
    // in reverse, so the directory outlives the store and its container.
    qev_test::TempDir temp{"qev-list-test"};
    fs::path dir = temp.path();
    std::shared_ptr<ModelContainer> container;
    qev_model::Store<Note> notes;
};

TEST_F(QueryBackedList, PushesRowEditsForChangedIdsAndNothingForUnchangedOnes) {
    insert(1, "b");
    insert(2, "d");
    // Ordered by text, the rows start as note 1 with "b" and note 2 with "d".
    auto live = live_query<Note>(container, Query{}.order_by(OrderTerm::asc("text")));
    std::vector<uint64_t> selected;
    auto list = qev_pieces::QueryList<Note>(
        {0, 56.0}, live, [](KeyedRow<Note>) { return qev_pieces::Label("row"); });
    list.on_select = [&](uint64_t id) { selected.push_back(id); };
    const NodeId node = build(std::move(list));
    EXPECT_EQ(pushes(), (std::vector<std::string>{"refresh"}));

    // A change the order does not see: same ids, edits dropped.
    using TextRef = qev_model::FieldRef<Note, std::string>;
    // Changing "b" to "a" leaves note 1 ahead of "d", so the ids stay 1, 2 and the list has no row
    // to move.
    TextRef::member<&Note::text>(qev_model::RecordRef<Note>::make(notes, 1), "text").set("a");
    settle();
    EXPECT_EQ(pushes(), (std::vector<std::string>{"refresh"}));
    // The edits must be consumed even though nothing is pushed; otherwise they would still be
    // waiting when the next real change arrives.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(live->pending_edits()));

    // "c" sorts between "a" and "d", so the new row lands at index 1 and reaches the toolkit as
    // one row edit and not as a refresh.
    insert(3, "c");
    settle();
    EXPECT_EQ(pushes(), (std::vector<std::string>{"refresh", "rows 0:1:0"}));

    // Turning the order round gives d, c, a, or ids 2, 3, 1. A new query is a reset, which is
    // pushed as a whole refresh and not as row edits.
    live->set_query(Query{}.order_by(OrderTerm::desc("text")));
    settle();
    EXPECT_EQ(pushes(), (std::vector<std::string>{"refresh", "rows 0:1:0", "refresh"}));

    // The event carries the index 0, but the callback receives the id of the note now standing
    // there.
    post(node, events::Selected{0});
    EXPECT_EQ(selected, std::vector<uint64_t>{2}) << "the row id of the top row, \"d\"";
}

}  // namespace
}  // namespace pieces_test
