// The list piece in a real window over a live query of 50,000 records:
// scrolling from the top to the bottom keeps the number of row widgets and
// realised rows bounded, and selecting or activating a row reports its
// record's key; a new record reaches the view. Of the rows GTK keeps bound,
// only those in and near the view are built, and the wheel's rows show in
// the first frame that paints them.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "lib/base/cell.hpp"
#include "lib/kinds/widgets.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_model/app_records/records.hpp"
#include "qev_persistence/container/listener_tables.hpp"
#include "qev_persistence/container/model_container.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/query_list.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_test/temp_dir.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_gtk_test/widget_walk.hpp"
// clang-format on
// Last: Xlib's macros clash with names in the headers above.

namespace {

namespace fs = std::filesystem;
using namespace qev_core;
using namespace qev_core::tree;
using namespace qev_persistence;
using qev_model::Note;

class GtkListPiece : public ::testing::Test {
  protected:
    void SetUp() override {
        StoreConfig config;
        config.path = (dir / "lirra.db").string();
        auto opened = ModelContainer::open(config, listener_schema(), {});
        ASSERT_TRUE(opened) << opened.error().display();
        container = std::move(*opened);
        ASSERT_TRUE(container->driver()->execute_batch(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50000) "
            "INSERT INTO notes (id, station, text) SELECT i, x'01', printf('%05d', i) FROM n;"));
        host.open(320, 600);
        qev_gtk::set_event_sink(
            [](uint64_t target, NodeEvent e) { post_event(target, std::move(e)); });
    }
    void TearDown() override {
        qev_gtk::set_event_sink({});
        host.close(node);
        container.reset();
    }

    GtkWidget* widget_of(NodeId n) {
        return with_tree([&](NativeTree& t) {
            const NodeRecord* r = t.lookup(n);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
    }
    static size_t cells_under(GtkWidget* widget) {
        return qev_gtk_test::descendants_where(widget, &qev_gtk::is_cell).size();
    }

    qev_test::TempDir temp{"qev-gtk-list"};
    fs::path dir = temp.path();
    std::shared_ptr<ModelContainer> container;
    qev_gtk_test::TreeWindow host;
    NodeId node{};
};

GtkWidget* label_in(GtkWidget* widget) {
    return qev_gtk_test::first_of_type(widget, GTK_TYPE_LABEL);
}

// What the painted frames of a list view showed: each row in view must show
// the note of its position + 1; with `list` given, no item past the list's
// rows may be in view.
struct ShownRows {
    GtkWidget* view;
    NodeId list{};
    size_t frames = 0;
    std::vector<std::string> faults;
};

void check_shown_rows(ShownRows& c) {
    ++c.frames;
    const std::optional<uint64_t> rows =
        c.list.valid() ? std::optional<uint64_t>(qev_core::tree::list_model(c.list)->row_count())
                       : std::nullopt;
    const int height = gtk_widget_get_height(c.view);
    for (GtkWidget* row = gtk_widget_get_first_child(c.view); row;
         row = gtk_widget_get_next_sibling(row)) {
        GtkWidget* cell = gtk_widget_get_first_child(row);
        graphene_rect_t b;
        if (cell == nullptr || !gtk_widget_get_mapped(cell) ||
            !gtk_widget_compute_bounds(cell, c.view, &b) || b.origin.y + b.size.height <= 0 ||
            b.origin.y >= height)
            continue;
        const std::optional<uint64_t> position = qev_gtk::row_position_of(cell);
        if (rows && position && *position >= *rows) {
            c.faults.push_back("item " + std::to_string(*position) + " of " +
                               std::to_string(*rows) + " rows in view");
            continue;
        }
        GtkWidget* label = label_in(cell);
        const std::string want = position ? std::to_string(*position + 1) : "?";
        const std::string shown = label ? gtk_label_get_text(GTK_LABEL(label)) : "(empty)";
        if (shown != want) c.faults.push_back("row " + want + " showed " + shown);
    }
}

// Runs `check_shown_rows` after each frame the window paints; the handler.
gulong check_each_frame(GtkWidget* window, ShownRows& check) {
    return g_signal_connect(gtk_widget_get_frame_clock(window), "after-paint",
                            G_CALLBACK(+[](GdkFrameClock*, gpointer data) {
                                check_shown_rows(*static_cast<ShownRows*>(data));
                            }),
                            &check);
}

TEST_F(GtkListPiece, ScrollsFiftyThousandRecordsWithBoundedRowsAndReportsRowsByKey) {
    auto live = live_query<Note>(container, Query{}.order_by(OrderTerm::asc("text")));
    std::vector<uint64_t> selected;
    auto list = qev_pieces::QueryList<Note>(
        {0, 56.0}, live, [](KeyedRow<Note>) { return qev_pieces::Label("row"); });
    list.on_select = [&](uint64_t id) { selected.push_back(id); };
    std::vector<uint64_t> activated;
    list.on_activate = [&](uint64_t id) { activated.push_back(id); };
    node = qev_reactive::with_owner(host.owner, [&] { return std::move(list).build(root_node()); });
    with_tree([](NativeTree& t) { t.flush(); });
    GtkWidget* scrolled = widget_of(node);
    ASSERT_NE(scrolled, nullptr);
    gtk_window_present(GTK_WINDOW(host.window));
    const auto realised = [&] {
        return with_tree([&](NativeTree& t) { return t.list_rows(node).size(); });
    };
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return realised() > 0; }));

    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    ASSERT_TRUE(
        qev_gtk_test::iterate_until([&] { return gtk_adjustment_get_upper(adjustment) > 1e6; }));
    size_t most_cells = 0, most_rows = 0, rows_after_first_screen = realised();
    const double upper = gtk_adjustment_get_upper(adjustment);
    for (int step = 0; step <= 40; ++step) {
        gtk_adjustment_set_value(adjustment, upper * step / 40.0);
        qev_gtk_test::await_frames(scrolled, 2);
        most_cells = std::max(most_cells, cells_under(scrolled));
        most_rows = std::max(most_rows, realised());
    }
    const double bottom =
        gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
    EXPECT_GE(gtk_adjustment_get_value(adjustment), bottom - 1.0) << "reached the end";
    EXPECT_LE(most_cells, 250u) << "live row widgets stay bounded";
    EXPECT_LE(most_rows, most_cells + 65) << "realised rows (and their owners) stay bounded";
    EXPECT_GT(rows_after_first_screen, 0u);
    RecordProperty("row_widgets", static_cast<int>(most_cells));
    RecordProperty("realised_rows", static_cast<int>(most_rows));

    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(view));
    gtk_selection_model_select_item(model, 49999, TRUE);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return !selected.empty(); }));
    EXPECT_EQ(selected, std::vector<uint64_t>{50000});
    g_signal_emit_by_name(view, "activate", 3u);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return !activated.empty(); }));
    EXPECT_EQ(activated, std::vector<uint64_t>{4});

    // A new record reaches the view through the query's row edits.
    container->store<Note>().insert("create", qev_model::ChangeKind::Insert, 60000,
                                    Note{60000, {0x01}, "00000"});
    ASSERT_TRUE(container->flush());
    qev_reactive::flush_effects();
    ASSERT_TRUE(
        qev_gtk_test::iterate_until([&] { return qev_gtk::list_row_count(scrolled) == 50001; }));
    EXPECT_EQ(qev_core::tree::list_model(node)->row_count(), 50001u);
}

// A list cut to fewer rows shows its new rows in the first frame after the
// cut: GTK's items past them go at once when the view reaches them, else
// after that frame; either way the list ends with one item per row.
TEST_F(GtkListPiece, ACutListShowsItsNewRowsAtOnceAndLetsTheItemsPastThemGo) {
    const auto notes_below = [](const char* text) {
        return Query{}
            .filter(Predicate::Lt{Value::text(text), "text"})
            .order_by(OrderTerm::asc("text"));
    };
    auto live = live_query<Note>(container, notes_below("00300"));
    // Position p shows note p + 1.
    auto list = qev_pieces::QueryList<Note>({0, 56.0}, live, [](KeyedRow<Note> row) {
        return qev_pieces::Label(
            qev_pieces::TextSource([key = row.key] { return std::to_string(key.get()); }));
    });
    // Its rows read their keys tracked: a new query points them at other keys.
    list.rows_follow_keys = true;
    node = qev_reactive::with_owner(host.owner, [&] { return std::move(list).build(root_node()); });
    with_tree([](NativeTree& t) { t.flush(); });
    GtkWidget* scrolled = widget_of(node);
    ASSERT_NE(scrolled, nullptr);
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    gtk_window_present(GTK_WINDOW(host.window));

    // At each painted frame: the rows in view show their notes, and no item
    // past the rows is in view.
    ShownRows check{view, node};
    const gulong painted = check_each_frame(host.window, check);
    // The list comes to `n` items, and a frame is painted with them.
    const auto items_are = [&](uint32_t n) {
        const size_t frames = check.frames;
        if (!qev_gtk_test::iterate_until(
                [&] { return qev_gtk::list_row_count(scrolled) == n && check.frames > frames; }))
            return false;
        const size_t now = check.frames;
        gtk_widget_queue_draw(view);
        return qev_gtk_test::iterate_until([&] { return check.frames > now; });
    };
    ASSERT_TRUE(items_are(299));
    // Cut well below the view's last row, then to fewer rows than it shows.
    for (const auto& [below, rows] : {std::pair{"00060", 59u}, std::pair{"00006", 5u}}) {
        live->set_query(notes_below(below));
        qev_reactive::flush_effects();
        ASSERT_TRUE(items_are(rows)) << below;
    }
    // Scrolled down, then cut to rows that end above the view.
    live->set_query(notes_below("00300"));
    qev_reactive::flush_effects();
    ASSERT_TRUE(items_are(299));
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    gtk_adjustment_set_value(adjustment, 56.0 * 200);
    const size_t frames = check.frames;
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return check.frames > frames + 2; }));
    live->set_query(notes_below("00100"));
    qev_reactive::flush_effects();
    ASSERT_TRUE(items_are(99));
    g_signal_handler_disconnect(gtk_widget_get_frame_clock(host.window), painted);
    EXPECT_TRUE(check.faults.empty())
        << check.faults.size()
        << " faults, first: " << (check.faults.empty() ? "" : check.faults.front());
}

using GtkListPieceByPointer = GtkListPiece;

TEST_F(GtkListPieceByPointer,
       BuildsTheRowsNearItsViewAndShowsTheRowsTheWheelBringsInTheirFirstFrame) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    auto live = live_query<Note>(container, Query{}.order_by(OrderTerm::asc("text")));
    // Position p shows note p + 1.
    auto list = qev_pieces::QueryList<Note>({0, 56.0}, live, [](KeyedRow<Note> row) {
        return qev_pieces::Label(
            qev_pieces::TextSource([key = row.key] { return std::to_string(key.get()); }));
    });
    node = qev_reactive::with_owner(host.owner, [&] { return std::move(list).build(root_node()); });
    with_tree([](NativeTree& t) { t.flush(); });
    GtkWidget* scrolled = widget_of(node);
    ASSERT_NE(scrolled, nullptr);
    GtkWidget* view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    gtk_window_present(GTK_WINDOW(host.window));

    // At each painted frame: every row widget the view shows holds its row.
    ShownRows check{view};
    const gulong painted = check_each_frame(host.window, check);
    const auto realised = [&] {
        return with_tree([&](NativeTree& t) { return t.list_rows(node).size(); });
    };
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return realised() > 0 && check.frames > 2; }));
    EXPECT_GT(cells_under(scrolled), 100u) << "GTK binds about two hundred rows";
    const int row_height = gtk_widget_get_height(gtk_widget_get_first_child(view));
    ASSERT_GT(row_height, 0);
    EXPECT_LE(realised(), static_cast<size_t>(gtk_widget_get_height(view) / row_height + 6))
        << "the rows of the view and a margin are built";

    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(host.window));
    qev_gtk_test::ServerInput input;
    GtkAdjustment* adjustment = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scrolled));
    for (const int steps : {3, 12, 40, -20}) {
        const double before = gtk_adjustment_get_value(adjustment);
        input.scroll(view, steps);
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
            return steps > 0 ? gtk_adjustment_get_value(adjustment) > before
                             : gtk_adjustment_get_value(adjustment) < before;
        })) << steps;
        const size_t frames = check.frames;
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return check.frames > frames + 2; }));
    }
    g_signal_handler_disconnect(gtk_widget_get_frame_clock(host.window), painted);
    EXPECT_GT(gtk_adjustment_get_value(adjustment), 56.0 * 20)
        << "the wheel went well past the margin";
    EXPECT_TRUE(check.faults.empty())
        << check.faults.size()
        << " shown rows were wrong, first: " << (check.faults.empty() ? "" : check.faults.front());
}

}  // namespace
