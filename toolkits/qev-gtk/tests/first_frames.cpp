// The start-up marks on a real window with a list: the first painted frame,
// and the first painted frame in which a row of the list is shown.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lib/launch/run_support.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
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

// `count` rows; each holds a label, or nothing when `content` is false (row
// widgets set up with nothing in them).
class Rows final : public ListRowModel, public tree_driver::RowSource {
  public:
    Rows(uint64_t count, bool content) : count_(count), content_(content) {}
    std::optional<double> fixed_row_height() const override { return 20.0; }
    uint64_t row_count() const override { return count_; }
    uint64_t key_at(uint64_t position) const override { return position; }
    tree_driver::RowRebind build_row(uint64_t item, NodeId cell) override {
        if (!content_) return {};
        qev_spec::LabelProps label;
        label.text = "row " + std::to_string(item);
        mount_leaf(cell, piece_kind_name(PieceKind::Label),
                   qev::AnyValue::make<qev_spec::LabelProps>(label), {});
        return {};
    }

  private:
    uint64_t count_;
    bool content_;
};

struct Mark {
    std::string line;
    bool last = false;
    int64_t frame = 0;
    bool label_shown = false;  // a row's label was laid out inside the window
};

bool label_laid_out(GtkWidget* widget) {
    return qev_gtk_test::first_descendant_where(widget, [](GtkWidget* w) {
               return GTK_IS_LABEL(w) && gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0;
           }) != nullptr;
}

class FirstFrames : public ::testing::Test {
  protected:
    void SetUp() override { host.open(300, 240); }
    void TearDown() override { host.close(node); }

    // A list under the window's root, shown; its rows come once `painted`
    // answers true (a frame was painted without them), as a launched
    // window's rows come after its first frame when they are slow to load.
    void show_list(std::shared_ptr<Rows> rows, const std::function<bool()>& painted) {
        node = qev_reactive::with_owner(host.owner, [&] {
            return mount_leaf(root_node(), piece_kind_name(PieceKind::List),
                              qev::AnyValue::make<qev_spec::ListProps>(qev_spec::ListProps{}), {});
        });
        with_tree([](NativeTree& t) { t.flush(); });
        gtk_window_present(GTK_WINDOW(host.window));
        ASSERT_TRUE(qev_gtk_test::iterate_until(painted));
        with_tree([&](NativeTree& t) { t.set_list_model(node, rows); });
    }

    void watch(bool rows, std::vector<Mark>& marks) {
        GtkWidget* window = host.window;
        qev_gtk::watch_first_frames(
            GTK_WINDOW(window), rows, [window, &marks](const char* line, bool last) {
                GdkFrameClock* clock = gtk_widget_get_frame_clock(window);
                marks.push_back(
                    {line, last, gdk_frame_clock_get_frame_counter(clock), label_laid_out(window)});
            });
    }

    qev_gtk_test::TreeWindow host;
    NodeId node{};
};

TEST_F(FirstFrames, TheRowsLineComesAtTheFirstPaintedFrameThatShowsARow) {
    std::vector<Mark> with_rows, first_only;
    watch(true, with_rows);
    watch(false, first_only);
    show_list(std::make_shared<Rows>(40, true), [&] { return !with_rows.empty(); });
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return with_rows.size() >= 2; }));

    ASSERT_EQ(first_only.size(), 1u);
    EXPECT_EQ(first_only[0].line, qev_gtk::kFirstFrameLine);
    EXPECT_TRUE(first_only[0].last);

    ASSERT_EQ(with_rows.size(), 2u);
    EXPECT_EQ(with_rows[0].line, qev_gtk::kFirstFrameLine);
    EXPECT_FALSE(with_rows[0].last);
    // The list's rows come after the first frame: it shows none.
    EXPECT_FALSE(with_rows[0].label_shown);
    EXPECT_EQ(with_rows[1].line, qev_gtk::kFirstRowsFrameLine);
    EXPECT_TRUE(with_rows[1].last);
    EXPECT_TRUE(with_rows[1].label_shown);
    EXPECT_GT(with_rows[1].frame, with_rows[0].frame);
    EXPECT_TRUE(qev_gtk::shows_list_row(host.window));

    // The watches are over: later frames add nothing.
    gtk_widget_queue_draw(host.window);
    ASSERT_TRUE(qev_gtk_test::await_frames(host.window, 3));
    EXPECT_EQ(with_rows.size(), 2u);
    EXPECT_EQ(first_only.size(), 1u);
}

int row_widgets(GtkWidget* widget) {
    if (GTK_IS_LIST_VIEW(widget)) {
        int rows = 0;
        for (GtkWidget* c = gtk_widget_get_first_child(widget); c;
             c = gtk_widget_get_next_sibling(c))
            rows += std::string_view(gtk_widget_get_css_name(c)) == "row";
        return rows;
    }
    int rows = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
        rows += row_widgets(c);
    return rows;
}

// A list filled from empty gets the rows its window can show first (its
// window's height of them), not a tall screen's, before the frame that
// shows them; the rest come after it.
TEST_F(FirstFrames, AFirstFillBuildsTheRowsOfTheWindowsHeightBeforeItsFrame) {
    std::vector<int> built;
    GtkWidget* window = host.window;
    qev_gtk::watch_first_frames(GTK_WINDOW(window), true, [&](const char* line, bool) {
        if (std::string_view(line) == qev_gtk::kFirstRowsFrameLine)
            built.push_back(row_widgets(window));
    });
    show_list(std::make_shared<Rows>(400, true), [] { return true; });
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return !built.empty(); }));
    // 240 pixels of 20-pixel rows, and two more.
    EXPECT_GT(built[0], 0);
    EXPECT_LE(built[0], 240 / 20 + 2);
}

TEST_F(FirstFrames, ListsWithoutRowsOrWithRowsThatShowNothingGiveNoRowsLine) {
    struct Case {
        const char* name;
        uint64_t rows;
        bool content;
    };
    for (const Case& c :
         {Case{"an empty list", 0, true}, Case{"rows with nothing to show", 40, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<Mark> marks;
        watch(true, marks);
        show_list(std::make_shared<Rows>(c.rows, c.content), [&] { return !marks.empty(); });
        qev_gtk_test::run_pending();
        // Frames laid out after the rows' refresh still show no row.
        gtk_widget_queue_resize(host.window);
        ASSERT_TRUE(qev_gtk_test::await_frames(host.window, 4));
        ASSERT_EQ(marks.size(), 1u);
        EXPECT_EQ(marks[0].line, qev_gtk::kFirstFrameLine);
        EXPECT_FALSE(qev_gtk::shows_list_row(host.window));
        host.close(node);
        host.open(300, 240);
    }
}

}  // namespace
