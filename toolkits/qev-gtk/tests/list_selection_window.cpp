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
#include "qev_pieces/containers.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/signal.hpp"

// Last: the X input harness brings in Xlib, whose macros break headers after it.
// clang-format off
#include "qev_gtk_test/gtk_server_input.hpp"
#include "qev_gtk_test/widget_walk.hpp"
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
    // With `between_buttons`, the list sits between a button above and one
    // below.
    void build(std::optional<std::string> first, bool follow = false,
               bool between_buttons = false) {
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
        node = qev_reactive::with_owner(host.owner, [&] {
            if (!between_buttons) return std::move(list).build(root_node());
            return qev_pieces::Container::column(
                       8.0, {qev_pieces::Button(std::string("Before")),
                             std::move(list).id("list").expand(qev_pieces::Expand::Both),
                             qev_pieces::Button(std::string("After"))})
                .expand(qev_pieces::Expand::Both)
                .build(root_node());
        });
        list_node =
            between_buttons ? with_tree([](NativeTree& t) { return t.find_by_id("list"); }) : node;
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
            NodeId shown = list_node;
            const NodeRecord* r = t.lookup(shown);
            // The list's widget is the first one at or below its node.
            while (r != nullptr && !r->native_view && !r->children.empty())
                r = t.lookup(shown = r->children.front());
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
        return GTK_LIST_VIEW(gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled)));
    }
    // The row widget (the list view's child) showing the label `text`.
    GtkWidget* row_of(const std::string& text) const {
        for (GtkWidget* row : qev_gtk_test::children_of(GTK_WIDGET(view())))
            if (shows(row, text)) return row;
        return nullptr;
    }
    static bool shows(GtkWidget* w, const std::string& text) {
        return qev_gtk_test::first_descendant_where(w, [&](GtkWidget* l) {
                   return GTK_IS_LABEL(l) && text == gtk_label_get_text(GTK_LABEL(l));
               }) != nullptr;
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
    NodeId list_node{};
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
        for (GtkWidget* row : qev_gtk_test::children_of(GTK_WIDGET(view()))) {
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

using GtkListSelectionByKeys = GtkListSelection;

// Tab and Shift+Tab from a row leave the list for the controls beside it,
// and never change the selection; the arrow keys move from row to row (and
// select), and Tab comes back to the row left.
TEST_F(GtkListSelectionByKeys, TabLeavesTheListAndArrowsMoveWithinIt) {
    if (!qev_gtk_test::ServerInput::on_own_display())
        GTEST_SKIP() << qev_gtk_test::ServerInput::skip_reason;
    build("b", false, true);
    ASSERT_TRUE(qev_gtk_test::ServerInput::focus(host.window));
    qev_gtk_test::ServerInput input;
    const auto focus = [&] { return gtk_root_get_focus(GTK_ROOT(host.window)); };
    const auto focus_in = [&](GtkWidget* w) {
        return focus() != nullptr && (focus() == w || gtk_widget_is_ancestor(focus(), w));
    };
    const auto button = [&](const char* label) -> GtkWidget* {
        return qev_gtk_test::first_descendant_where(
            host.window, [&](GtkWidget* w) { return GTK_IS_BUTTON(w) && shows(w, label); });
    };
    ASSERT_TRUE(button("Before") && button("After"));

    struct Step {
        std::vector<KeySym> keys;
        std::function<GtkWidget*()> lands;  // where the focus goes
    };
    const std::vector<Step> steps = {
        {{XK_Tab}, [&] { return button("After"); }},
        {{XK_Shift_L, XK_Tab}, [&] { return row_of("b"); }},
        {{XK_Down}, [&] { return row_of("c"); }},
        {{XK_Shift_L, XK_Tab}, [&] { return button("Before"); }},
        {{XK_Tab}, [&] { return row_of("c"); }},
    };
    ASSERT_TRUE(gtk_widget_grab_focus(row_of("b")));
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        input.chord(host.window, steps[i].keys);
        EXPECT_TRUE(until([&] { return focus_in(steps[i].lands()); }))
            << "focus on " << (focus() ? G_OBJECT_TYPE_NAME(focus()) : "nothing");
    }
    EXPECT_EQ(reported, Strings{"c"}) << "only the arrow selected";
}

}  // namespace
