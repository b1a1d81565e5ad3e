// The list piece's selection in a real window: the row GTK highlights is the
// one the application's selection names, whether the application selects it
// from code, the list is built with it, rows move under it, or the user
// clicked another row before; the backend's own selection changes are never
// reported back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "lib/kinds/widgets.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/gtk_tree_window.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
// clang-format on

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using Strings = std::vector<std::string>;

class GtkListSelection : public ::testing::Test {
  protected:
    void SetUp() override {
        host.open(320, 400);
        qev_gtk::set_event_sink(
            [](uint64_t target, NodeEvent e) { post_event(target, std::move(e)); });
    }
    void TearDown() override {
        qev_gtk::set_event_sink({});
        host.close(node);
    }

    // A list of the items whose selection is `chosen`, as an application
    // keeps it: the user's choice is written to it, and the list shows it.
    // With `follow`, the rows read their item tracked and the list may point
    // a row at another item.
    void build(std::optional<std::string> first, bool follow = false) {
        chosen.set(std::move(first));
        qev_pieces::List<std::string, std::string> list(
            {0, 40.0}, [items = items] { return items.get(); },
            [](const std::string& s) { return s; },
            [follow](qev_pieces::RowSignals<std::string, std::string> row) {
                if (follow)
                    return qev_pieces::Label(
                        qev_pieces::TextSource([row] { return row.item.get(); }));
                return qev_pieces::Label(row.item.get_untracked());
            });
        list.rows_follow_keys = follow;
        list.on_selection_change = [this](std::vector<std::string> keys) {
            reported.push_back(keys.empty() ? "-" : keys.front());
            chosen.set(keys.empty() ? std::nullopt : std::optional<std::string>(keys.front()));
        };
        list.selection = [items = items, chosen = chosen]() -> std::vector<uint64_t> {
            const std::optional<std::string> c = chosen.get();
            const Strings now = items.get();
            const auto it = c ? std::ranges::find(now, *c) : now.end();
            if (it == now.end()) return {};
            return {static_cast<uint64_t>(it - now.begin())};
        };
        node = qev_reactive::with_owner(host.owner,
                                        [&] { return std::move(list).build(root_node()); });
        with_tree([](NativeTree& t) { t.flush(); });
        gtk_window_present(GTK_WINDOW(host.window));
        ASSERT_TRUE(until([&] { return row_of("a") != nullptr; }));
    }

    // Runs the main loop, handing what the widgets report to the tree, until
    // `done` answers true or the deadline passes.
    static bool until(const std::function<bool()>& done) {
        return qev_gtk_test::iterate_until([&] {
            drain_events();
            qev_reactive::flush_effects();
            with_tree([](NativeTree& t) { t.flush(); });
            return done();
        });
    }

    GtkListView* view() const {
        const auto scrolled = with_tree([&](NativeTree& t) {
            const NodeRecord* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
        return GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)));
    }
    // The row widget (the list view's child) showing the label `text`.
    GtkWidget* row_of(const std::string& text) const {
        for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(view())); row;
             row = gtk_widget_get_next_sibling(row))
            if (shows(row, text)) return row;
        return nullptr;
    }
    static bool shows(GtkWidget* w, const std::string& text) {
        if (GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w))) return true;
        for (GtkWidget* c = gtk_widget_get_first_child(w); c; c = gtk_widget_get_next_sibling(c))
            if (shows(c, text)) return true;
        return false;
    }
    // The items whose rows are drawn highlighted.
    Strings highlighted() const {
        Strings out;
        for (const std::string& item : items.get_untracked()) {
            GtkWidget* row = row_of(item);
            if (row && (gtk_widget_get_state_flags(row) & GTK_STATE_FLAG_SELECTED))
                out.push_back(item);
        }
        return out;
    }
    bool highlights(const Strings& expected) const {
        return until([&] { return highlighted() == expected; });
    }

    qev_gtk_test::TreeWindow host;
    NodeId node{};
    qev_reactive::Signal<Strings> items =
        qev_reactive::Signal<Strings>::create({"a", "b", "c", "d", "e"});
    qev_reactive::Signal<std::optional<std::string>> chosen =
        qev_reactive::Signal<std::optional<std::string>>::create(std::nullopt);
    Strings reported;  // the user's selections, as the list reported them
};

TEST_F(GtkListSelection, TheHighlightedRowIsTheSelectedItemsWhateverSelectsIt) {
    build("c");
    EXPECT_TRUE(highlights({"c"})) << "the selection the list is built with";

    chosen.set("e");
    EXPECT_TRUE(highlights({"e"})) << "a selection from code";
    // Rows inserted above move the highlight with its item.
    items.set({"0", "a", "b", "c", "d", "e"});
    EXPECT_TRUE(until([&] { return row_of("0") != nullptr; }));
    EXPECT_TRUE(highlights({"e"}));
    chosen.set("missing");
    EXPECT_TRUE(highlights({})) << "an item the list does not have";
    chosen.set("a");
    EXPECT_TRUE(highlights({"a"}));
    chosen.set(std::nullopt);
    EXPECT_TRUE(highlights({}));
    EXPECT_TRUE(reported.empty()) << "the backend's own selections are not reported back";
}

// Rows that follow their items: a new list of items shows in order, longer
// or shorter, in the row widgets GTK already has, and the selection moves
// with its item.
TEST_F(GtkListSelection, RowsThatFollowTheirItemsShowEachNewListInTheWidgetsGtkHas) {
    build("b", true);
    const auto shown = [&] {
        Strings out;
        for (GtkWidget* row = gtk_widget_get_first_child(GTK_WIDGET(view())); row;
             row = gtk_widget_get_next_sibling(row)) {
            for (const std::string& item : items.get_untracked())
                if (shows(row, item)) out.push_back(item);
        }
        return out;
    };
    GtkWidget* first_row = row_of("a");
    ASSERT_NE(first_row, nullptr);
    for (const Strings& next : {Strings{"x", "y", "b", "a", "c", "d", "e"}, Strings{"c", "b"},
                                Strings{"q", "r", "s", "b", "t"}}) {
        items.set(next);
        EXPECT_TRUE(until([&] { return shown() == next; })) << next.front();
        EXPECT_TRUE(highlights({"b"})) << next.front();
        EXPECT_EQ(row_of(next.front()), first_row) << "the first row widget is kept";
    }
}

using GtkListSelectionByPointer = GtkListSelection;

TEST_F(GtkListSelectionByPointer, AClickedRowGivesWayToASelectionFromCode) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    build(std::nullopt);
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(host.window));
    qev_gtk_test::ServerInput input;

    input.click(row_of("b"));
    ASSERT_TRUE(until([&] { return chosen.get_untracked() == "b"; }));
    EXPECT_TRUE(highlights({"b"}));
    chosen.set("d");
    EXPECT_TRUE(highlights({"d"})) << "the clicked row is no longer highlighted";
    input.click(row_of("a"));
    ASSERT_TRUE(until([&] { return chosen.get_untracked() == "a"; }));
    EXPECT_TRUE(highlights({"a"}));
    EXPECT_EQ(reported, (Strings{"b", "a"}));
}

}  // namespace
