// List and outline rows on real list views: installing a row model refreshes
// GTK's model from idle, every visible row is a cell that the core's row
// driver builds the row under, and recycling reaches the row driver.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/lists/row_updates.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"

using qev_spec::PieceKind;

namespace {

using namespace qev_core;
using namespace qev_core::tree;

// Rows keyed by `keys`; each build mounts one label reading "row <key>" and
// is logged as "build <key>".
class Rows final : public OutlineRowModel, public tree_driver::RowSource {
  public:
    // The flag passed as keyed is stored as outline and decides how build_row reads its item
    // argument: as a key when true, as a position when false. It has to match the way the object
    // is installed, so tests pass false with set_list_model and true with set_outline_model.
    explicit Rows(std::vector<uint64_t> k, bool keyed) : keys(std::move(k)), outline(keyed) {}
    std::optional<double> fixed_row_height() const override { return 20.0; }
    uint64_t row_count() const override { return keys.size(); }
    // The bounds-checked at() throws for a position past the end instead of reading stray memory,
    // so a stale position shows up as a failure.
    uint64_t key_at(uint64_t position) const override { return keys.at(position); }
    // An outline's top level holds the same keys, without children.
    uint64_t child_count(std::optional<uint64_t> parent) const override {
        return parent ? 0 : keys.size();
    }
    // The parent is ignored because child_count gives a row under a parent no children, which
    // leaves the top level as the one level with valid indexes.
    uint64_t child_key(std::optional<uint64_t>, uint64_t index) const override {
        return keys.at(index);
    }
    // For a list the item is a position and is translated through key_at; for an outline it is
    // already the key. With keys 10, 11, 12 in a list, item 1 logs "build 11", while item 42 of an
    // outline logs "build 42" without a lookup. The label is mounted under the given cell, so the
    // row's content belongs to that cell's node.
    tree_driver::RowRebind build_row(uint64_t item, NodeId cell) override {
        const uint64_t key = outline ? item : key_at(item);
        log.push_back("build " + std::to_string(key));
        qev_spec::LabelProps label;
        label.text = "row " + std::to_string(key);
        mount_leaf(cell, piece_kind_name(PieceKind::Label),
                   qev::AnyValue::make<qev_spec::LabelProps>(label), {});
        return {};
    }

    // Public so that a test can change the rows of a model that is already installed; the counts
    // and keys above are read from here on each call, not cached.
    std::vector<uint64_t> keys;
    bool outline;
    // Grows by one entry per build_row call, so its size is what the tests wait on and its order
    // shows the order in which rows were built.
    std::vector<std::string> log;
};

// A window whose content is the first root; the list or outline node is
// mounted under the root and its widget looked up from the tree.
class GtkListRows : public ::testing::Test {
  protected:
    void SetUp() override {
        host.open(300, 240);
        window = host.window;
        owner = host.owner;
    }
    void TearDown() override { host.close(node); }

    // Mounts a leaf under the root with the window's owner current, flushes the tree, then looks
    // the node up again to get its widget. The result is null when the node has no record or no
    // native view, so callers assert on it before use. The node is also kept in the fixture, where
    // the tests address it and TearDown closes it.
    template <class P>
    GtkWidget* mount(std::string_view kind, const P& props) {
        node = qev_reactive::with_owner(owner, [&] {
            return mount_leaf(root_node(), kind, qev::AnyValue::make<P>(props), {});
        });
        with_tree([](NativeTree& t) { t.flush(); });
        return with_tree([&](NativeTree& t) {
            const NodeRecord* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
    }

    // A GtkListView is scrollable itself, so the scrolled window holds it directly, with no
    // viewport in between.
    GtkListView* view_of(GtkWidget* scrolled) {
        return GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)));
    }

    qev_gtk_test::TreeWindow host;
    GtkWidget* window = nullptr;
    qev_reactive::OwnerKey owner{};
    NodeId node{};
};

TEST_F(GtkListRows, ListModelRefreshesFromIdleAndBindsEachVisibleRowOnce) {
    GtkWidget* list = mount(piece_kind_name(PieceKind::List), qev_spec::ListProps{});
    ASSERT_NE(list, nullptr);
    gtk_window_present(GTK_WINDOW(window));

    // Installing an empty model and draining the loop first settles any earlier work, so the zero
    // count seen right after the next install shows that the refresh is still pending.
    auto empty = std::make_shared<Rows>(std::vector<uint64_t>{}, false);
    with_tree([&](NativeTree& t) { t.set_list_model(node, empty); });
    qev_gtk_test::run_pending();
    EXPECT_EQ(qev_gtk::list_row_count(list), 0u);

    auto rows = std::make_shared<Rows>(std::vector<uint64_t>{10, 11, 12}, false);
    with_tree([&](NativeTree& t) { t.set_list_model(node, rows); });
    // Nothing happens inside the operation itself: the refresh is posted.
    EXPECT_EQ(qev_gtk::list_row_count(list), 0u);
    // Rows are built while the main loop runs, so the test waits for three builds. Draining the
    // loop afterwards gives a surplus build the chance to appear, which the exact log comparison
    // would then catch.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->log.size() >= 3; }));
    qev_gtk_test::run_pending();
    EXPECT_EQ(qev_gtk::list_row_count(list), 3u);
    EXPECT_EQ(rows->log, (std::vector<std::string>{"build 10", "build 11", "build 12"}));

    EXPECT_EQ(qev_gtk_test::label_texts(GTK_WIDGET(view_of(list))),
              (std::vector<std::string>{"row 10", "row 11", "row 12"}));

    // A reload replaces every item again; rows whose keys come back are
    // rebound, not rebuilt.
    qev_gtk::request_list_refresh(list);
    qev_gtk_test::run_pending();
    EXPECT_EQ(qev_gtk::list_row_count(list), 3u);
    // The log still holds the three entries from the first load, which shows that the reload did
    // not call build_row again.
    EXPECT_EQ(rows->log.size(), 3u);
}

TEST_F(GtkListRows, OutlineRowsAreKeyedByDecimalIdsAndANewModelRebuildsTheShownRows) {
    GtkWidget* tree = mount(piece_kind_name(PieceKind::Tree), qev_spec::TreeProps{});
    ASSERT_NE(tree, nullptr);
    gtk_window_present(GTK_WINDOW(window));

    // The keys are deliberately out of numeric order, so the expected log tells row order apart
    // from sorted order.
    auto rows = std::make_shared<Rows>(std::vector<uint64_t>{7, 3, 42}, true);
    with_tree([&](NativeTree& t) { t.set_outline_model(node, rows); });
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->log.size() >= 3; }));
    EXPECT_EQ(rows->log, (std::vector<std::string>{"build 7", "build 3", "build 42"}));

    GtkSelectionModel* model = gtk_list_view_get_model(view_of(tree));
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(model)), 3u);
    // Nothing is selected automatically.
    EXPECT_TRUE(gtk_bitset_is_empty(gtk_selection_model_get_selection(model)));

    // A new model rebuilds GTK's model, and the rows it shows are built for
    // the new model.
    rows->keys = {3, 8};
    // The same Rows object is installed again with changed keys. Key 3 is in both sets and is
    // still built a second time, which is why the final log has five entries and not four.
    with_tree([&](NativeTree& t) { t.set_outline_model(node, rows); });
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->log.size() >= 4; }));
    qev_gtk_test::run_pending();
    EXPECT_EQ(rows->log,
              (std::vector<std::string>{"build 7", "build 3", "build 42", "build 3", "build 8"}));
    // The model is fetched from the view again, because the pointer taken earlier belongs to the
    // model that was replaced.
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(gtk_list_view_get_model(view_of(tree)))), 2u);
}

TEST_F(GtkListRows, AppliedSelectionIsQuietAndUserSelectionReportsKeysInRowOrder) {
    std::vector<NodeEvent> events;
    // The sink holds the local vector by reference and reads node when an event arrives, so it can
    // be installed before mount has assigned the node.
    qev_gtk::set_event_sink([&](uint64_t target, NodeEvent e) {
        EXPECT_EQ(target, node.pack());
        events.push_back(std::move(e));
    });
    GtkWidget* tree = mount(piece_kind_name(PieceKind::Tree), qev_spec::TreeProps{});
    ASSERT_NE(tree, nullptr);
    gtk_window_present(GTK_WINDOW(window));
    auto rows = std::make_shared<Rows>(std::vector<uint64_t>{5, 7, 3}, true);
    with_tree([&](NativeTree& t) { t.set_outline_model(node, rows); });
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->log.size() >= 3; }));

    // Two keys are applied to a single-selection outline. Keys 7 and 3 sit at positions 1 and 2,
    // and the test waits for position 2, so the last key given is the one expected to end up
    // selected.
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Selection{{7, 3}});
    GtkSelectionModel* model = nullptr;
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
        // Fetched anew on each pass, since a pending refresh can give the view another model while
        // the loop runs.
        model = gtk_list_view_get_model(view_of(tree));
        return model != nullptr && gtk_selection_model_is_selected(model, 2);
    }));
    EXPECT_TRUE(events.empty());

    // The user picks the row of key 7.
    gtk_selection_model_select_item(model, 1, TRUE);
    // The event is expected as soon as the selection call returns, without running the loop.
    // Position 1 holds key 7, and the event carries the key, not the position.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], NodeEvent(events::SelectionChanged{{7}}));
    // A single-selection outline lets the user clear the selection.
    gtk_selection_model_unselect_item(model, 1);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1], NodeEvent(events::SelectionChanged{{}}));

    // Reveal of a key that no row has moves nothing; a reload rebuilds
    // GTK's model without reporting anything.
    g_object_add_weak_pointer(G_OBJECT(model), reinterpret_cast<gpointer*>(&model));
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Reveal{99});
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Refresh{});
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return model == nullptr; }));
    EXPECT_EQ(events.size(), 2u);
    qev_gtk::teardown_backend_state();
}

TEST_F(GtkListRows, ReorderableRowsOfferTheirPositionWhileDragged) {
    qev_spec::ListProps props;
    props.reorderable = true;
    props.separators = 1;
    GtkWidget* list = mount(piece_kind_name(PieceKind::List), props);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(gtk_widget_has_css_class(GTK_WIDGET(view_of(list)), "qev-separators"));
    gtk_window_present(GTK_WINDOW(window));
    auto rows = std::make_shared<Rows>(std::vector<uint64_t>{10, 11, 12}, false);
    with_tree([&](NativeTree& t) { t.set_list_model(node, rows); });
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->log.size() >= 3; }));

    // The cells under the view, each with one move drag source.
    const std::vector<GtkWidget*> cells =
        qev_gtk_test::descendants_where(GTK_WIDGET(view_of(list)), &qev_gtk::is_cell);
    ASSERT_EQ(cells.size(), 3u);
    // The second row is at position 1 and has key 11, so the value 1 read below can be told apart
    // from the key.
    GtkWidget* second = cells[1];
    ASSERT_EQ(qev_gtk::row_position_of(second), 1u);
    auto* source = qev_gtk_test::controller_of_type<GtkDragSource>(second, GTK_TYPE_DRAG_SOURCE);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(gtk_drag_source_get_actions(source), GDK_ACTION_MOVE);

    GdkContentProvider* content = nullptr;
    // The signal is emitted by hand with a pointer position, so no real drag is needed. Its return
    // value is written to content, and the caller owns that reference and drops it below.
    g_signal_emit_by_name(source, "prepare", 4.0, 5.0, &content);
    ASSERT_NE(content, nullptr);
    GValue value = G_VALUE_INIT;
    g_value_init(&value, G_TYPE_UINT64);
    ASSERT_TRUE(gdk_content_provider_get_value(content, &value, nullptr));
    EXPECT_EQ(g_value_get_uint64(&value), 1u);
    g_value_unset(&value);
    g_object_unref(content);
    // Preparing the drag also records the dragged row and its list view, and the drag-end signal
    // below must clear that record.
    ASSERT_TRUE(qev_gtk::dragged_row().has_value());
    EXPECT_EQ(qev_gtk::dragged_row()->position, 1u);
    EXPECT_EQ(qev_gtk::dragged_row()->list_view, GTK_WIDGET(view_of(list)));

    g_signal_emit_by_name(source, "drag-end", nullptr, FALSE);
    EXPECT_FALSE(qev_gtk::dragged_row().has_value());
}

TEST_F(GtkListRows, AMultipleSelectionOutlineKeepsEveryAppliedKeyAndReportsInRowOrder) {
    std::vector<NodeEvent> events;
    qev_gtk::set_event_sink([&](uint64_t, NodeEvent e) { events.push_back(std::move(e)); });
    qev_spec::TreeProps props;
    props.multiple = true;
    GtkWidget* tree = mount(piece_kind_name(PieceKind::Tree), props);
    ASSERT_NE(tree, nullptr);
    gtk_window_present(GTK_WINDOW(window));
    auto rows = std::make_shared<Rows>(std::vector<uint64_t>{5, 7, 3, 9}, true);
    with_tree([&](NativeTree& t) { t.set_outline_model(node, rows); });
    // Applied straight after the model is installed, without waiting for rows to be built. Keys 3
    // and 7 are at positions 2 and 1, and both must end up selected.
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Selection{{3, 7}});
    GtkSelectionModel* model = nullptr;
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
        model = gtk_list_view_get_model(view_of(tree));
        return model != nullptr && gtk_selection_model_is_selected(model, 2);
    }));
    EXPECT_TRUE(GTK_IS_MULTI_SELECTION(model));
    EXPECT_TRUE(gtk_selection_model_is_selected(model, 1));
    EXPECT_TRUE(events.empty());

    // FALSE keeps the other rows selected. Position 0 adds key 5, and the report reads 5, 7, 3 by
    // row position although the keys were applied as 3, 7.
    gtk_selection_model_select_item(model, 0, FALSE);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], NodeEvent(events::SelectionChanged{{5, 7, 3}}));
    qev_gtk::teardown_backend_state();
}

TEST(GtkListRowsText, AnOutlineReleasedBeforeItsRefreshRunsIsLeftAlone) {
    qev_gtk_test::init_gtk();
    qev_gtk::GtkToolkit toolkit{std::make_shared<qev_gtk::BackendRecord>()};
    auto ref =
        qev_gtk::build_widget(toolkit, PieceKind::Tree, qev::AnyRef::to(qev_spec::TreeProps{}), 3);
    ASSERT_TRUE(ref.has_value());
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(qev_gtk::as_widget(*ref)));
    // This extra reference keeps the view alive after the outline is released, so its model can
    // still be inspected.
    g_object_ref(view);
    auto rows = std::make_shared<Rows>(std::vector<uint64_t>{1, 2}, true);
    qev_gtk::set_tree_rows(qev_gtk::as_widget(*ref),
                           qev_core::list::wrap_outline_model(NodeId{1, 3}, rows));
    // The release comes before the loop has run, so the refresh finds the outline gone; the view
    // must then still have no model.
    ref.reset();
    qev_gtk_test::run_pending();
    EXPECT_EQ(gtk_list_view_get_model(GTK_LIST_VIEW(view)), nullptr);
    g_object_unref(view);
    qev_gtk::teardown_backend_state();
}

TEST(GtkListRowsText, RowIdsAreDecimalWithAnOptionalPlus) {
    // The largest accepted text is 2^64 - 1, and the last case is one higher, so it must give no
    // id instead of wrapping to 0. A single leading plus is allowed, but signs alone, a minus,
    // spaces and trailing letters are refused.
    const struct {
        const char* text;
        std::optional<uint64_t> id;
    } cases[] = {{"12", 12},
                 {"+12", 12},
                 {"0", 0},
                 {"18446744073709551615", UINT64_MAX},
                 {"12a", {}},
                 {"", {}},
                 {"+", {}},
                 {"-1", {}},
                 {"++1", {}},
                 {" 1", {}},
                 {"18446744073709551616", {}}};
    for (const auto& c : cases) EXPECT_EQ(qev_gtk::parse_row_id(c.text), c.id) << c.text;
}

TEST(GtkListRowsText, RevealOffsetStopsAtTheLastPage) {
    // A height of 2000 over 40 rows makes each row 50, so row 9 starts at 450. Row 39 would start
    // at 1950, but the last page of 500 begins at 1500, which is the limit.
    EXPECT_DOUBLE_EQ(qev_gtk::reveal_offset(2000, 500, 40, 9), 450.0);
    EXPECT_DOUBLE_EQ(qev_gtk::reveal_offset(2000, 500, 40, 39), 1500.0);
    // Content shorter than the page cannot scroll, so the limit is 0 and not 300 - 500 = -200. The
    // next case has no rows at all and must also give 0, without a division by the row count
    // spoiling the result.
    EXPECT_DOUBLE_EQ(qev_gtk::reveal_offset(300, 500, 10, 5), 0.0);
    EXPECT_DOUBLE_EQ(qev_gtk::reveal_offset(300, 500, 0, 0), 0.0);
}

TEST(GtkListRowsText, WidgetsThatAreNotListsDropTheModel) {
    qev_gtk_test::init_gtk();
    // Sinking the floating reference makes the test the owner of the label, which has no parent to
    // hold it.
    GtkWidget* label = g_object_ref_sink(gtk_label_new("x"));
    qev_gtk::set_list_rows(label, nullptr);
    qev_gtk::set_tree_rows(label, nullptr);
    EXPECT_EQ(qev_gtk::list_row_count(label), 0u);
    EXPECT_EQ(g_object_get_data(G_OBJECT(label), "qev-list-rows"), nullptr);
    g_object_unref(label);
}

}  // namespace
