// List and outline row tables: realising, binding, hiding and reusing row
// cells, replacing rows and models without leaving cells or owners behind,
// row layout widths, and the widget updates lists and outlines receive.
#include <gtest/gtest.h>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "tree/tree_state.hpp"
#include "update_capturing_toolkit.hpp"

using qev_spec::PieceKind;

namespace rows_test {
namespace {

using qev_core::frame::CorePasses;
using qev_test::FakeWidget;

// Bare model with a row count and an optional fixed height. Being an outline model, it can be
// installed on the list as well as on the outline.
class TestModel final : public OutlineRowModel {
  public:
    TestModel(uint64_t rows, std::optional<double> fixed = std::nullopt)
        : rows(rows), fixed(fixed) {}
    std::optional<double> fixed_row_height() const override { return fixed; }
    uint64_t row_count() const override { return rows; }
    uint64_t rows;
    std::optional<double> fixed;
};

// Carries nothing: the tests care only about its identity and about when it is released.
struct TestRowState final : RowState {};

// Measures a fixed size and counts how often it is asked.
class CountingLayout final : public Layout {
  public:
    explicit CountingLayout(Size size) : size(size) {}
    // Ignores the proposal, so a content of 100 stays 100 wide even in a row of 300, and a changed
    // count can only come from the caller.
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override {
        ++measures;
        return size;
    }
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override {}
    Size size;
    // Mutable because measure is const and still has to count.
    mutable int measures = 0;
};

// What a test keeps of a realised row. The state is held weakly, so that keeping or copying a Row
// does not prolong its life and expired() tells when the table let go of it.
struct Row {
    uint64_t key = 0;
    NodeId cell;
    NodeId content;
    OwnerKey owner;
    std::weak_ptr<RowState> state;
    // Borrowed from the fake toolkit; tests still read its reference count after the tree has
    // released the widget.
    FakeWidget* widget = nullptr;
    std::shared_ptr<CountingLayout> layout;
};

// Builds a tree with one list attached to the root and one outline that is left unattached. Tests
// then drive the row tables directly, taking the part of the toolkit's row driver.
class RowTables : public ::testing::Test {
  protected:
    RowTables() {
        auto toolkit = std::make_unique<UpdateCapturingToolkit>(fake);
        // Taken before the toolkit is moved into the tree; the pointer is good until the tree is
        // uninstalled.
        capture = toolkit.get();
        auto passes = std::make_unique<CorePasses>();
        // The root gives the list its whole size.
        tree::FirstRoot first{
            fake.new_widget("window"), 480, 640, std::make_shared<layout::FillLayout>(), {}};
        install_tree(
            std::make_unique<NativeTree>(std::move(toolkit), std::move(first), std::move(passes)));
        rows_owner = qev_reactive::create_root_owner();
        with_tree([&](NativeTree& t) {
            list = t.create_node(piece_kind_name(PieceKind::List), qev::AnyRef{},
                                 std::make_shared<layout::NativeLayout>(), {}, Realise::Yes,
                                 LayoutBoundary::No, OwnerKey{});
            outline = t.create_node(piece_kind_name(PieceKind::Tree), qev::AnyRef{},
                                    std::make_shared<layout::NativeLayout>(), {}, Realise::Yes,
                                    LayoutBoundary::No, OwnerKey{});
            // The list alone is attached, so the outline never gets a width from layout and its
            // rows need one assigned.
            t.attach(t.first_root(), list);
        });
    }
    ~RowTables() override {
        // The tree goes first, while the fake toolkit member, destroyed only after this body,
        // still exists to take back the widgets.
        install_tree(nullptr);
        qev_reactive::dispose_owner(rows_owner);
    }

    // What the toolkit's row driver does for a row it has not seen: ask for a
    // cell, build the row's pieces under it, record the row.
    Row realise(NodeId node, uint64_t key, Size content = {100, 30}, tree::WidgetRef widget = {}) {
        Row row;
        row.key = key;
        row.layout = std::make_shared<CountingLayout>(content);
        // A caller passes a widget when it wants two rows to share one; otherwise each row gets a
        // new one.
        if (!widget) widget = fake.new_widget("row");
        row.widget = fake.widget(widget);
        auto state = std::make_shared<TestRowState>();
        row.state = state;
        // Each row has its own child owner, so one row can be disposed of without touching its
        // siblings; the common parent cleans up the rest at the end.
        row.owner = qev_reactive::create_child_owner_of(rows_owner);
        with_tree([&](NativeTree& t) {
            const bool is_list = node == list;
            const auto made =
                is_list ? t.list_cell(node, key, widget) : t.outline_cell(node, key, widget);
            // A key seen for the first time has no state, which tells the driver that it must
            // build the content itself.
            EXPECT_EQ(made.state, nullptr);
            row.cell = made.cell;
            row.content =
                t.create_node(piece_kind_name(PieceKind::Label), qev::AnyRef{}, row.layout, {},
                              Realise::Yes, LayoutBoundary::No, OwnerKey{});
            t.attach(row.cell, row.content);
            // Gives the content an id such as "row-1", through which tests see whether the row is
            // currently findable.
            t.set_element_id(row.content, "row-" + std::to_string(key));
            // Binding comes last, once the content hangs under the cell. The state is moved in, so
            // the table holds the only strong reference and row.state expires as soon as the table
            // drops it.
            if (is_list) {
                t.bind_list_row(node, key, row.cell, row.owner, std::move(state));
            } else {
                t.bind_outline_row(node, key, row.cell, row.owner, std::move(state));
            }
        });
        return row;
    }
    void install_list_model(std::shared_ptr<TestModel> model) {
        with_tree([&](NativeTree& t) { t.set_list_model(list, std::move(model)); });
    }
    bool found(const std::string& element_id) {
        return with_tree([&](NativeTree& t) { return t.find_by_id(element_id).valid(); });
    }
    bool live(NodeId n) {
        return with_tree([&](NativeTree& t) { return t.is_live(n); });
    }
    std::optional<Rect> frame(NodeId n) {
        return with_tree([&](NativeTree& t) { return t.node_frame(n); });
    }

    // Declared before the other members and destroyed after them; widget pointers in the tests
    // point into it.
    qev_test::FakeToolkit fake;
    UpdateCapturingToolkit* capture = nullptr;
    OwnerKey rows_owner;
    NodeId list;
    NodeId outline;
};

// With 4 rows, index 10 becomes 3 and index 2 stays. With 0 rows there is no last row to clamp to,
// and an unsigned 0 - 1 would wrap to a huge index, so nothing is sent.
TEST_F(RowTables, ScrollingToARowClampsToTheLastRow) {
    struct Case {
        uint64_t rows;
        uint64_t index;
        std::optional<uint64_t> sent;
    };
    const Case cases[] = {{4, 10, 3}, {4, 2, 2}, {0, 0, std::nullopt}};
    for (const Case& k : cases) {
        install_list_model(std::make_shared<TestModel>(k.rows));
        // Cleared after the model is installed, so that only the scroll request is counted.
        capture->list_updates.clear();
        with_tree([&](NativeTree& t) { t.scroll_list_to_row(list, k.index); });
        if (!k.sent) {
            EXPECT_TRUE(capture->list_updates.empty()) << "an empty model sends nothing";
            continue;
        }
        ASSERT_EQ(capture->list_updates.size(), 1u);
        const auto* sent =
            std::get_if<qev_spec::list_update::ScrollToRow>(&capture->list_updates[0]);
        ASSERT_NE(sent, nullptr);
        EXPECT_EQ(sent->index, *k.sent);
    }
}

// First neither call gets through: the list has no model and the other node is not live. With a
// model, scroll, refresh and values arrive as three list updates in call order. The outline's
// expansion arrives separately, although that outline has no model and no row 42.
TEST_F(RowTables, UpdatesNeedALiveListWithAWidget) {
    capture->list_updates.clear();
    with_tree([&](NativeTree& t) {
        t.scroll_list_to_end(list);  // no model yet
        t.refresh_list(NodeId{5, 55});
    });
    EXPECT_TRUE(capture->list_updates.empty());
    install_list_model(std::make_shared<TestModel>(2));
    with_tree([&](NativeTree& t) {
        t.scroll_list_to_end(list);
        t.refresh_list(list);
        t.set_list_values(list, {7, 8});
        t.set_outline_row_expanded(outline, 42, true);
    });
    ASSERT_EQ(capture->list_updates.size(), 3u);
    EXPECT_TRUE(
        std::holds_alternative<qev_spec::list_update::ScrollToEnd>(capture->list_updates[0]));
    EXPECT_TRUE(std::holds_alternative<qev_spec::list_update::Refresh>(capture->list_updates[1]));
    ASSERT_EQ(capture->outline_updates.size(), 1u);
    const auto* expansion =
        std::get_if<qev_spec::outline_update::Expansion>(&capture->outline_updates[0]);
    ASSERT_NE(expansion, nullptr);
    EXPECT_EQ(expansion->row_key, 42u);
    EXPECT_TRUE(expansion->expanded);
}

// Row 2 is unbound before the list is detached, because an off-screen row keeps its cell and owner
// and must be released with the others. No flush takes place, so the checks show that the release
// happens during the detach itself.
TEST_F(RowTables, RemovingAListDisposesEveryRowAndReleasesCellsAtOnce) {
    install_list_model(std::make_shared<TestModel>(3));
    const Row rows[] = {realise(list, 1), realise(list, 2), realise(list, 3)};
    with_tree([&](NativeTree& t) { t.unbind_list_row(list, 2); });

    with_tree([&](NativeTree& t) {
        t.detach(list);
        // Looked at right after the detach, before a flush could empty the queue and hide a queued
        // cell.
        for (const tree::PendingRemoval& p : qev_core::tree::TreeState::pending_removals(t)) {
            EXPECT_NE(p.kind, piece_kind_name(PieceKind::ListCell))
                << "cells are not queued for teardown";
        }
    });
    for (const Row& r : rows) {
        EXPECT_FALSE(qev_reactive::owner_is_alive(r.owner)) << r.key << ", unbound ones too";
        EXPECT_FALSE(live(r.cell));
        EXPECT_FALSE(live(r.content));
        EXPECT_TRUE(r.state.expired());
        EXPECT_EQ(r.widget->refs, 0) << "the row widget is released before any flush";
    }
}

// Rebinding is judged by what changes. With the same cell and owner only the state is replaced;
// with another cell and owner, the previous cell, its content, its owner and its widget reference
// are all given up, since no key leads to them any more.
TEST_F(RowTables, BindingAKeyAgainRetiresTheRowItReplaces) {
    install_list_model(std::make_shared<TestModel>(3));
    const Row first = realise(list, 1);

    // The same cell and owner bound again keeps both.
    auto again = std::make_shared<TestRowState>();
    with_tree([&](NativeTree& t) { t.bind_list_row(list, 1, first.cell, first.owner, again); });
    EXPECT_TRUE(live(first.cell));
    EXPECT_TRUE(qev_reactive::owner_is_alive(first.owner));
    EXPECT_TRUE(first.state.expired()) << "the earlier state is released";

    // Another cell for the key: the earlier cell and owner are unreachable.
    const Row second = realise(list, 99);
    with_tree([&](NativeTree& t) {
        t.bind_list_row(list, 1, second.cell, second.owner, std::make_shared<TestRowState>());
    });
    EXPECT_FALSE(live(first.cell));
    EXPECT_FALSE(live(first.content));
    EXPECT_FALSE(qev_reactive::owner_is_alive(first.owner));
    EXPECT_EQ(first.widget->refs, 0);
    EXPECT_TRUE(live(second.cell));
    // Asking with an empty widget looks up which cell the key now leads to.
    const auto reused =
        with_tree([&](NativeTree& t) { return t.list_cell(list, 1, tree::WidgetRef{}); });
    EXPECT_EQ(reused.cell, second.cell);
}

// Rows belong to the model they were built from. Both old rows are retired when the second model
// arrives, and the table starts out empty even though the new model has more rows.
TEST_F(RowTables, InstallingAnotherModelRetiresTheOldRows) {
    install_list_model(std::make_shared<TestModel>(2));
    const Row a = realise(list, 1);
    const Row b = realise(list, 2);
    install_list_model(std::make_shared<TestModel>(5));
    // The list copies both rows; their weak state pointers keep this from holding the states
    // alive.
    for (const Row& r : {a, b}) {
        EXPECT_FALSE(live(r.cell));
        EXPECT_FALSE(qev_reactive::owner_is_alive(r.owner));
        EXPECT_TRUE(r.state.expired());
    }
    EXPECT_EQ(fake.calls("set_list_rows").size(), 2u) << "each model reaches the list widget";
    EXPECT_TRUE(with_tree([&](NativeTree& t) { return t.list_rows(list).empty(); }));
}

// Unbinding hides a row without destroying it. Asking for the key again is enough to make its id
// findable, with no new bind, and it returns the same cell and state, so the driver need not
// rebuild the content.
TEST_F(RowTables, UnboundRowsHideTheirElementIdsUntilReused) {
    install_list_model(std::make_shared<TestModel>(2));
    const Row r = realise(list, 1);
    EXPECT_TRUE(found("row-1"));
    with_tree([&](NativeTree& t) { t.unbind_list_row(list, 1); });
    EXPECT_FALSE(found("row-1"));
    auto widget = fake.new_widget("row");  // the recycled widget may differ
    const auto reused = with_tree([&](NativeTree& t) { return t.list_cell(list, 1, widget); });
    EXPECT_TRUE(found("row-1"));
    EXPECT_EQ(reused.cell, r.cell);
    EXPECT_EQ(reused.state, r.state.lock());
}

TEST_F(RowTables, ACellFollowsItsKeyIntoAnotherWidget) {
    install_list_model(std::make_shared<TestModel>(2));
    const Row r = realise(list, 1);
    // Widget ids are handed out in sequence and realise creates the content right after the row
    // widget, hence + 1. The assertion below confirms the guess before the test builds on it.
    FakeWidget* content = fake.widget_by_id(r.widget->id + 1);
    ASSERT_EQ(content->parent, r.widget);
    const auto content_moves = [&] {
        std::size_t n = 0;
        // The comma after the name matters: without it, a name that is the beginning of a longer
        // one would count that widget's moves too.
        for (const std::string& line : fake.calls("move_child")) {
            n += line.starts_with("move_child(" + content->name() + ",") ? 1 : 0;
        }
        return n;
    };
    with_tree([&](NativeTree& t) { t.flush(); });
    ASSERT_EQ(content_moves(), 1u);

    auto other = fake.new_widget("row");
    // Only the key and the new widget are given; the cell carries its content over. The content's
    // frame within the cell is unchanged, yet the next flush has to move it again, because its
    // position in the old widget means nothing in the new one.
    with_tree([&](NativeTree& t) { t.list_cell(list, 1, other); });
    EXPECT_EQ(content->parent, fake.widget(other));
    EXPECT_TRUE(r.widget->children.empty());
    EXPECT_EQ(r.widget->refs, 0) << "the cell let go of the widget it left";
    with_tree([&](NativeTree& t) { t.flush(); });
    EXPECT_EQ(content_moves(), 2u) << "the content is placed again in its new widget";
}

// Two cells share one widget, and only the latest may show its content there. Row 1 is taken out
// of the widget and hidden but stays alive, so it can return elsewhere without disturbing row 2.
TEST_F(RowTables, ARecycledWidgetShowsOnlyItsNewRow) {
    install_list_model(std::make_shared<TestModel>(3));
    const tree::WidgetRef recycled = fake.new_widget("row");
    const Row first = realise(list, 1, {100, 30}, recycled);
    FakeWidget* first_content = fake.widget_by_id(first.widget->id + 1);

    // The toolkit shows row 2 in the widget that showed row 1.
    const Row second = realise(list, 2, {100, 30}, recycled);
    // Ids run on from the shared row widget: + 1 is the first content and + 2 the second, as the
    // second realise creates no row widget.
    FakeWidget* second_content = fake.widget_by_id(first.widget->id + 2);
    EXPECT_EQ(first.widget->children, std::vector<FakeWidget*>{second_content});
    EXPECT_EQ(first_content->parent, nullptr);
    EXPECT_FALSE(found("row-1")) << "an off-screen row is not found";
    EXPECT_TRUE(found("row-2"));

    // Row 1 comes back in another widget, row 2 keeps its own.
    const tree::WidgetRef other = fake.new_widget("row");
    with_tree([&](NativeTree& t) { t.list_cell(list, 1, other); });
    EXPECT_EQ(first_content->parent, fake.widget(other));
    EXPECT_EQ(second_content->parent, first.widget);
    EXPECT_TRUE(found("row-1"));
    EXPECT_TRUE(found("row-2"));
    EXPECT_TRUE(live(first.cell));
    EXPECT_TRUE(live(second.cell));
}

// The row's width is the assigned one if there is one, otherwise the placed list's, otherwise the
// first root's 480. No flush has run at first, so the list is not placed and 480 applies; the
// height of 30 comes from the content.
TEST_F(RowTables, RowWidths) {
    install_list_model(std::make_shared<TestModel>(2));
    const Row r = realise(list, 1);

    // Neither an assigned width nor a placed list: the first root's width.
    with_tree([&](NativeTree& t) { t.lay_out_list_row(list, 1); });
    EXPECT_EQ(frame(r.cell), (Rect{0, 0, 480, 30}));

    const int at_480 = r.layout->measures;
    with_tree([&](NativeTree& t) { t.set_list_row_width(list, 1, 300); });
    const int at_300 = r.layout->measures;
    EXPECT_GT(at_300, at_480) << "a new width re-measures the cell's subtree";
    // Leaves only the calls made by the repeated width in the log, so that zero moves can be
    // checked.
    fake.clear_log();
    with_tree([&](NativeTree& t) { t.set_list_row_width(list, 1, 300); });
    EXPECT_EQ(frame(r.cell), (Rect{0, 0, 300, 30}));
    EXPECT_EQ(r.layout->measures, at_300) << "the same width again is served from the caches";
    EXPECT_EQ(fake.calls("move_child").size(), 0u) << "and moves nothing";

    with_tree([&](NativeTree& t) { t.lay_out_list_row(list, 1); });
    EXPECT_EQ(frame(r.cell)->width, 300) << "the assigned width wins";
}

// The fixed height acts as a minimum: content of 30 gives a row of 44, content of 60 gives 60.
TEST_F(RowTables, FlushLaysOutMarkedRowsAndListWidthChanges) {
    install_list_model(std::make_shared<TestModel>(2, 44.0));
    const Row r = realise(list, 1);
    with_tree([&](NativeTree& t) { t.flush(); });
    // The list fills the root; a fixed row height holds a shorter content.
    EXPECT_EQ(frame(r.cell), (Rect{0, 0, 480, 44}));
    EXPECT_EQ(r.layout->measures, 2)
        << "the content is measured once at the row's width, once by its cell's layout";
    // A content taller than the fixed height (a line in a taller font) is
    // given the height it needs, so that nothing of it is cut.
    const Row tall = realise(list, 0, {100, 60});
    with_tree([&](NativeTree& t) { t.lay_out_list_row(list, 0); });
    EXPECT_EQ(frame(tall.cell), (Rect{0, 0, 480, 60}));

    with_tree([&](NativeTree& t) {
        // The list fills the root, so narrowing the root to 200 narrows the list, and the same
        // flush carries the new width on to its rows.
        t.set_root_size(200, 640);
        t.flush();
    });
    EXPECT_EQ(frame(r.cell)->width, 200) << "a list width change lays its rows out again";
}

// Centring is vertical only: content of 20 in a row of 40 starts at (40 - 20) / 2 = 10, while it
// stays at the left edge with its own width of 100 in a row of 250.
TEST_F(RowTables, OutlineCellsCentreTheirContent) {
    with_tree(
        [&](NativeTree& t) { t.set_outline_model(outline, std::make_shared<TestModel>(1, 40.0)); });
    const Row r = realise(outline, 5, {100, 20});
    with_tree([&](NativeTree& t) { t.set_outline_row_width(outline, 5, 250); });
    EXPECT_EQ(frame(r.cell), (Rect{0, 0, 250, 40}));
    EXPECT_EQ(frame(r.content), (Rect{0, 10, 100, 20}));
}

}  // namespace
}  // namespace rows_test
