// Reordering list rows by dropping: placement arithmetic, and the drop target
// of real reorderable lists driven through its signals with a row model that
// records what it is asked and told.
#include "lib/lists/list_drop.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/panic.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_test/log_capture.hpp"

using qev_spec::PieceKind;

namespace {

using namespace qev_core;
using namespace qev_core::tree;

// The row is (y + scroll) / height rounded down, then held between 0 and rows - 1. With y 10,
// scroll 440 and height 44 that is 450 / 44 = 10.2, so row 10; y 1000 gives 22.7 and is held at
// row 9 of ten. NaN counts as row 0 and infinity as the last row.
TEST(GtkListDropPlacement, PointerHeightAndScrollGiveTheRowClampedToTheList) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double y, scroll, height;
        uint64_t rows;
        std::optional<uint64_t> expected;
    } cases[] = {
        {0.0, 0.0, 44.0, 10, 0},      // top edge
        {43.9, 0.0, 44.0, 10, 0},     // still the first row
        {44.0, 0.0, 44.0, 10, 1},     // next row starts exactly at its top
        {100.0, 0.0, 44.0, 10, 2},    // middle
        {1000.0, 0.0, 44.0, 10, 9},   // past the end: the last row
        {10.0, 440.0, 44.0, 20, 10},  // scrolled by ten rows
        {-5.0, 0.0, 44.0, 10, 0},     // above the view
        {nan, 0.0, 44.0, 10, 0},     {10.0, nan, 44.0, 10, 0},           {inf, 0.0, 44.0, 10, 9},
        {10.0, 0.0, 0.0, 10, 9},  // a zero row height is past every row
        {0.0, 0.0, 0.0, 10, 0},   // 0 / 0 is NaN
        {10.0, 0.0, 20.0, 1, 0},     {10.0, 0.0, 20.0, 0, std::nullopt},  // no rows, no placement
    };
    for (const auto& c : cases)
        EXPECT_EQ(qev_gtk::proposed_drop_index(c.y, c.scroll, c.height, c.rows), c.expected)
            << "y " << c.y << " scroll " << c.scroll << " height " << c.height << " rows "
            << c.rows;

    qev_spec::ListProps props;
    props.row_height_tag = 0;
    props.row_height = 30.0;
    EXPECT_DOUBLE_EQ(qev_gtk::drop_row_height(props), 30.0);
    // The height of 30 is still set here, so the 44 shows that the tag decides whether the number
    // is used at all.
    props.row_height_tag = 1;
    EXPECT_DOUBLE_EQ(qev_gtk::drop_row_height(props), 44.0);
}

// Rows that build one label each; answers drops through `answer` (none: the
// list takes no drops) and records what it is asked and told.
class Rows final : public ListRowModel, public tree_driver::RowSource {
  public:
    explicit Rows(uint64_t n) : count(n) {}
    std::optional<double> fixed_row_height() const override { return 44.0; }
    uint64_t row_count() const override { return count; }
    // Keys equal positions, so the pairs recorded below read the same whether taken as rows or as
    // keys.
    uint64_t key_at(uint64_t position) const override { return position; }
    tree_driver::RowRebind build_row(uint64_t item, NodeId cell) override {
        qev_spec::LabelProps label;
        label.text = "row " + std::to_string(item);
        mount_leaf(cell, piece_kind_name(PieceKind::Label),
                   qev::AnyValue::make<qev_spec::LabelProps>(label), {});
        return {};
    }
    std::optional<int64_t> drop_destination(uint64_t source, uint64_t proposed) const override {
        // Recorded before the answer is computed, so a question is kept even when the answer
        // panics. An empty `asked` thus proves that the model was never consulted.
        asked.push_back({source, proposed});
        return answer(source, proposed);
    }
    void move_row(uint64_t source, uint64_t destination) override {
        // Panics before anything is recorded, so a failed move leaves `moves` as it was.
        if (fail_move) qev::panic("move failed");
        moves.push_back({source, destination});
    }

    using Pair = std::pair<uint64_t, uint64_t>;
    // Tests may change this after mounting without telling GTK, which leaves the widget's items
    // and the model's row count apart.
    uint64_t count;
    // By default the proposed row is accepted as the destination, unchanged.
    std::function<std::optional<int64_t>(uint64_t, uint64_t)> answer =
        [](uint64_t, uint64_t proposed) { return static_cast<int64_t>(proposed); };
    bool fail_move = false;
    // Mutable because `drop_destination` is const, yet has to record what it was asked.
    mutable std::vector<Pair> asked;
    std::vector<Pair> moves;
};

using Pairs = std::vector<Rows::Pair>;

// A window whose first root holds reorderable lists with 44-high rows.
class GtkListDrop : public ::testing::Test {
  protected:
    void SetUp() override {
        // GTK must be initialised before the first widget is made, and the owner must exist before
        // the tree, whose first root takes it.
        qev_gtk_test::init_gtk();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 400);
        GtkWidget* content = qev_gtk::filling_cell();
        gtk_window_set_child(GTK_WINDOW(window), content);
        owner = qev_reactive::create_child_owner();
        install_tree(std::make_unique<NativeTree>(
            std::make_unique<qev_gtk::GtkToolkit>(std::make_shared<qev_gtk::BackendRecord>()),
            FirstRoot{qev_gtk::widget_ref(content), 300, 400, nullptr, owner},
            std::make_unique<frame::CorePasses>()));
    }
    void TearDown() override {
        // Taken down from the inside out: the lists' rows go first, while their nodes still exist,
        // then the tree, then the owner its root was given, then the window. Pending main loop
        // work runs before the backend state goes, so that callbacks still queued find it in
        // place.
        for (NodeId n : nodes) tree_driver::forget_rows_of(n);
        install_tree(nullptr);
        qev_reactive::dispose_owner(owner);
        gtk_window_destroy(GTK_WINDOW(window));
        qev_gtk_test::run_pending();
        qev_gtk::teardown_backend_state();
    }

    // Mounts a reorderable list with these rows and waits until every row is
    // bound; answers the list widget (the scrolled window).
    GtkWidget* mount_list(const std::shared_ptr<Rows>& rows) {
        // No row height is set here, yet the pointer heights in the tests count on 44 a row: y 100
        // is 2.27 rows down and means row 2.
        qev_spec::ListProps props;
        props.reorderable = true;
        const NodeId node = qev_reactive::with_owner(owner, [&] {
            return mount_leaf(root_node(), piece_kind_name(PieceKind::List),
                              qev::AnyValue::make<qev_spec::ListProps>(props), {});
        });
        nodes.push_back(node);
        // Flushed before the lookup, which answers null for as long as the node has no native
        // view.
        with_tree([](NativeTree& t) { t.flush(); });
        GtkWidget* list = with_tree([&](NativeTree& t) {
            const NodeRecord* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
        gtk_window_present(GTK_WINDOW(window));
        with_tree([&](NativeTree& t) { t.set_list_model(node, rows); });
        // Binding needs turns of the main loop, so this waits until GTK's item count matches the
        // model's. `start_drag` relies on it to find a bound cell.
        EXPECT_TRUE(qev_gtk_test::iterate_until(
            [&] { return qev_gtk::list_row_count(list) == rows->row_count(); }));
        return list;
    }

    // The node's widget is the scrolled window; the drop target and the row cells belong to the
    // list view inside it.
    static GtkWidget* view_of(GtkWidget* list) {
        return gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(list));
    }

    // The newest controller of the type on the widget, or null.
    template <class Controller>
    static Controller* controller_of(GtkWidget* widget, GType type) {
        const std::vector<GtkEventController*> found =
            qev_gtk_test::controllers_of_type(widget, type);
        return found.empty() ? nullptr : reinterpret_cast<Controller*>(found.back());
    }

    static GtkDropTarget* drop_target_of(GtkWidget* list) {
        return controller_of<GtkDropTarget>(view_of(list), GTK_TYPE_DROP_TARGET);
    }

    // Starts dragging the row bound to `position` through its drag source.
    void start_drag(GtkWidget* list, uint64_t position) {
        const std::vector<GtkWidget*> cells =
            qev_gtk_test::descendants_where(view_of(list), [&](GtkWidget* w) {
                return qev_gtk::is_cell(w) && qev_gtk::row_position_of(w) == position;
            });
        ASSERT_FALSE(cells.empty()) << "no cell bound to row " << position;
        GtkWidget* cell = cells.back();
        drag_source = controller_of<GtkDragSource>(cell, GTK_TYPE_DRAG_SOURCE);
        ASSERT_NE(drag_source, nullptr);
        GdkContentProvider* content = nullptr;
        // Emitting "prepare" by hand stands in for the pointer gesture. The handler notes the
        // dragged row, which `dragged_row()` then reports, and hands back a provider that the
        // caller owns, hence the unref. A null provider would mean that the drag was refused.
        g_signal_emit_by_name(drag_source, "prepare", 1.0, 1.0, &content);
        ASSERT_NE(content, nullptr);
        g_object_unref(content);
    }

    // Ends the drag that `start_drag` started.
    void end_drag() { g_signal_emit_by_name(drag_source, "drag-end", nullptr, FALSE); }

    static GdkDragAction motion(GtkWidget* list, double y) {
        GdkDragAction action = GDK_ACTION_ASK;  // neither answer
        g_signal_emit_by_name(drop_target_of(list), "motion", 10.0, y, &action);
        return action;
    }

    static bool drop(GtkWidget* list, double y) {
        GValue value = G_VALUE_INIT;
        g_value_init(&value, G_TYPE_UINT64);
        // The value carries the dragged row's position, as a real drop would; without a drag it is
        // 0, so a value is still delivered.
        g_value_set_uint64(&value, qev_gtk::dragged_row() ? qev_gtk::dragged_row()->position : 0);
        gboolean handled = 2;  // neither answer
        g_signal_emit_by_name(drop_target_of(list), "drop", &value, 10.0, y, &handled);
        g_value_unset(&value);
        // A gboolean is an int, so the 2 survives if no handler answered, and this check fails
        // instead of passing it off as a refusal.
        EXPECT_TRUE(handled == TRUE || handled == FALSE);
        return handled == TRUE;
    }

    // Counts changes of the list's GTK model in `replaced` from now on.
    void watch_items(GtkWidget* list) {
        // Looks through the selection wrapper to the list it holds, since that inner model is the
        // one whose replacements are counted.
        GtkSelectionModel* selection = gtk_list_view_get_model(GTK_LIST_VIEW(view_of(list)));
        GListModel* strings = gtk_no_selection_get_model(GTK_NO_SELECTION(selection));
        g_signal_connect(strings, "items-changed",
                         G_CALLBACK(+[](GListModel*, guint, guint, guint, gpointer count) {
                             ++*static_cast<int*>(count);
                         }),
                         &replaced);
    }

    static void settle() { qev_gtk_test::run_pending(); }

    GtkWidget* window = nullptr;
    qev_reactive::OwnerKey owner{};
    std::vector<NodeId> nodes;
    GtkDragSource* drag_source = nullptr;  // of the last drag started
    int replaced = 0;
};

TEST_F(GtkListDrop, OnlyARowDraggedFromThisListIsTaken) {
    // Both lists have the same number of rows, so a refusal by the second can't come from its size
    // but from the drag having started in the first.
    auto first_rows = std::make_shared<Rows>(4);
    auto second_rows = std::make_shared<Rows>(4);
    GtkWidget* first = mount_list(first_rows);
    GtkWidget* second = mount_list(second_rows);
    ASSERT_NE(drop_target_of(first), nullptr);
    EXPECT_EQ(gtk_drop_target_get_actions(drop_target_of(first)), GDK_ACTION_MOVE);

    // No drag in progress.
    EXPECT_EQ(motion(first, 5.0), GdkDragAction(0));

    start_drag(first, 1);
    EXPECT_EQ(motion(first, 100.0), GDK_ACTION_MOVE);
    EXPECT_EQ(first_rows->asked, (Pairs{{1, 2}}));
    EXPECT_EQ(motion(second, 100.0), GdkDragAction(0));
    EXPECT_FALSE(drop(second, 100.0));
    // The foreign drag is turned away before the model is asked, not by the model's answer.
    EXPECT_TRUE(second_rows->asked.empty());
    EXPECT_TRUE(second_rows->moves.empty());
    EXPECT_TRUE(first_rows->moves.empty());

    // Once the drag has ended, the list takes nothing.
    end_drag();
    EXPECT_EQ(motion(first, 100.0), GdkDragAction(0));
    // Still the one question from before: after the drag's end the motion is refused without
    // asking again.
    EXPECT_EQ(first_rows->asked.size(), 1u);
}

TEST_F(GtkListDrop, DropOnItsOwnRowMovesNothingAndElsewhereMovesThenRefreshesTheRows) {
    auto rows = std::make_shared<Rows>(4);
    GtkWidget* list = mount_list(rows);
    // Connected after mounting, so the list's first filling isn't counted.
    watch_items(list);
    start_drag(list, 3);

    // 3 * 44 + 10 = 142, and 142 / 44 = 3.2, so the drop lands on row 3, the dragged row itself.
    // It counts as handled although nothing moves.
    EXPECT_TRUE(drop(list, 3 * 44.0 + 10.0));
    EXPECT_EQ(rows->asked, (Pairs{{3, 3}}));
    EXPECT_TRUE(rows->moves.empty());
    // Runs the idle work first; otherwise a refresh still waiting in the queue would go unnoticed
    // by the check below.
    settle();
    EXPECT_EQ(replaced, 0);

    // The model's answer, not the proposed row, is where the row goes.
    rows->answer = [](uint64_t, uint64_t) { return int64_t{1}; };
    // The same drag is dropped again, as nothing has ended it. Height 5 proposes row 0, while the
    // model answers 1.
    EXPECT_TRUE(drop(list, 5.0));
    EXPECT_EQ(rows->asked, (Pairs{{3, 3}, {3, 0}}));
    EXPECT_EQ(rows->moves, (Pairs{{3, 1}}));
    // The rows are rebuilt later, from idle, in one replacement.
    EXPECT_EQ(replaced, 0);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return replaced > 0; }));
    // Gives a second replacement the chance to happen, so that the count of 1 means exactly one.
    settle();
    EXPECT_EQ(replaced, 1);
    EXPECT_EQ(qev_gtk::list_row_count(list), 4u);
}

TEST_F(GtkListDrop, ListsThatTakeNoDropsOrRefuseThisOneAnswerNoAction) {
    const struct {
        const char* name;
        std::function<std::optional<int64_t>(uint64_t, uint64_t)> answer;
        uint64_t rows_now;
    } cases[] = {
        {"no target callback", [](uint64_t, uint64_t) { return std::optional<int64_t>(); }, 4},
        {"negative answer", [](uint64_t, uint64_t) { return std::optional<int64_t>(-1); }, 4},
        {"no rows left", [](uint64_t, uint64_t proposed) { return int64_t(proposed); }, 0},
    };
    auto rows = std::make_shared<Rows>(4);
    GtkWidget* list = mount_list(rows);
    start_drag(list, 2);
    for (const auto& c : cases) {
        rows->answer = c.answer;
        // Only the model's count changes and GTK keeps its four items, so the handlers must read
        // the count anew at each event.
        rows->count = c.rows_now;
        EXPECT_EQ(motion(list, 5.0), GdkDragAction(0)) << c.name;
        EXPECT_FALSE(drop(list, 5.0)) << c.name;
        EXPECT_TRUE(rows->moves.empty()) << c.name;
    }
}

TEST_F(GtkListDrop, AFailingModelIsContainedAndAnswersTheRefusal) {
    qev_test::LogCapture capture;
    auto rows = std::make_shared<Rows>(4);
    GtkWidget* list = mount_list(rows);
    start_drag(list, 2);

    // The handlers are called from GTK's C code, which a panic must not unwind through. Motion and
    // drop each ask the model, so this one answer is logged twice.
    rows->answer = [](uint64_t, uint64_t) -> std::optional<int64_t> { qev::panic("no answer"); };
    EXPECT_EQ(motion(list, 5.0), GdkDragAction(0));
    EXPECT_FALSE(drop(list, 5.0));
    // The model now accepts, so the drop gets as far as the move and fails there, which gives the
    // third message.
    rows->answer = [](uint64_t, uint64_t) { return int64_t{0}; };
    rows->fail_move = true;
    EXPECT_FALSE(drop(list, 5.0));
    EXPECT_EQ(capture.messages(qev_gtk::kFfiGuardTarget),
              (std::vector<std::string>{"panic contained at an FFI boundary: no answer",
                                        "panic contained at an FFI boundary: no answer",
                                        "panic contained at an FFI boundary: move failed"}));

    // The next drag over the list works again.
    rows->fail_move = false;
    // The drag from row 2 is still in progress, so this also shows that the contained panics left
    // its state usable.
    EXPECT_EQ(motion(list, 5.0), GDK_ACTION_MOVE);
    EXPECT_TRUE(drop(list, 5.0));
    // A single entry: the failed move before it recorded nothing.
    EXPECT_EQ(rows->moves, (Pairs{{2, 0}}));
}

}  // namespace
