// Outline rows with children on real list views: nested rows opened from the
// expanded set, expansion by the user reported as row events (and the
// backend's own expansion not), and row menus popped up from the row model.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "lib/base/cell.hpp"
#include "lib/lists/row_factories.hpp"
#include "lib/lists/row_updates.hpp"
#include "lib/menus/popup_menu.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/menu/menu_entry.hpp"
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
using qev_core::menu::MenuEntry;

// Drives a real GTK list view through an in-memory outline and reads the outcome back from the
// widgets, the list model and the posted events. The fixture's show mounts a tree node, finds its
// list view and installs the Outline, from which the backend asks for child keys, builds row
// labels and requests menus. Tests then act either as the backend, through apply_tree_update, or
// as the user, by changing GTK rows or emitting gesture signals, and compare what reached the
// event sink. The last two tests need no window and check the translation of menu entries and
// accelerators alone.
constexpr uint64_t kFirstRoot = std::numeric_limits<uint64_t>::max();

// An outline whose rows are given as parent → children keys; each build
// mounts a label reading "row <key>".
class Outline final : public OutlineRowModel, public tree_driver::RowSource {
  public:
    using Menu = std::function<std::optional<std::vector<MenuEntry>>(uint64_t)>;

    // The press test depends on this height: two rows of 20 leave y = 230 well below both.
    std::optional<double> fixed_row_height() const override { return 20.0; }
    uint64_t row_count() const override { return child_count(std::nullopt); }
    uint64_t child_count(std::optional<uint64_t> parent) const override {
        // A parent with no entry counts as childless, so tests need not list leaves.
        const auto found = children.find(parent);
        return found == children.end() ? 0 : found->second.size();
    }
    uint64_t child_key(std::optional<uint64_t> parent, uint64_t index) const override {
        // at() throws for an unknown parent or an index past the end, so a request outside the
        // counts reported by child_count fails loudly.
        return children.at(parent).at(index);
    }
    // Kept apart from children on purpose: a key can be expandable with nothing below it, as key 2
    // is in the first test.
    bool has_children(uint64_t key) const override { return expandable.contains(key); }
    std::optional<std::vector<MenuEntry>> row_menu(uint64_t key, double, double) const override {
        // Recorded before the menu is looked up, so a row that has no menu still leaves a trace
        // that it was asked.
        asked.push_back(key);
        return menu ? menu(key) : std::nullopt;
    }
    uint64_t key_at(uint64_t position) const override { return child_key(std::nullopt, position); }
    tree_driver::RowRebind build_row(uint64_t key, NodeId cell) override {
        // Keys are added and not removed, so this tells that a row was built at some time, not
        // that it is on screen now.
        built.insert(key);
        qev_spec::LabelProps label;
        // cell_of finds a row by this exact text; change both together.
        label.text = "row " + std::to_string(key);
        mount_leaf(cell, piece_kind_name(PieceKind::Label),
                   qev::AnyValue::make<qev_spec::LabelProps>(label), {});
        return {};
    }

    // std::nullopt is the parent of the top-level rows.
    std::map<std::optional<uint64_t>, std::vector<uint64_t>> children;
    std::set<uint64_t> expandable;
    Menu menu;
    // Mutable because row_menu is const yet has to log its calls, in order.
    mutable std::vector<uint64_t> asked;
    std::set<uint64_t> built;
};

class GtkTreeRows : public ::testing::Test {
  protected:
    void SetUp() override {
        host.open(300, 240);
        window = host.window;
        owner = host.owner;
        // The sink captures the fixture and collects events from every source; each keeps its
        // target so a test can tell the tree node from the window root.
        qev_gtk::set_event_sink([this](uint64_t target, NodeEvent e) {
            events.push_back({target, std::move(e)});
        });
    }
    void TearDown() override {
        host.close(node);
        qev_gtk::teardown_backend_state();
    }

    // Mounts the outline, installs the model and waits for the refresh.
    void show(const std::shared_ptr<Outline>& rows) {
        node = qev_reactive::with_owner(owner, [&] {
            return mount_leaf(root_node(), piece_kind_name(PieceKind::Tree),
                              qev::AnyValue::make<qev_spec::TreeProps>(qev_spec::TreeProps{}), {});
        });
        // The native view is looked up just below, so the pending mount is flushed first.
        with_tree([](NativeTree& t) { t.flush(); });
        tree = with_tree([&](NativeTree& t) {
            const NodeRecord* r = t.lookup(node);
            return r && r->native_view ? qev_gtk::as_widget(*r->native_view) : nullptr;
        });
        ASSERT_NE(tree, nullptr);
        // The node's native widget is the scrolled window; rows, gestures and popovers belong to
        // the list view inside it.
        view = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(tree));
        gtk_window_present(GTK_WINDOW(window));
        with_tree([&](NativeTree& t) { t.set_outline_model(node, rows); });
        // The list view gets its model some time after set_outline_model, so the main loop runs
        // until it is there. Reading model() earlier would hand a null model to the helpers below.
        ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return model() != nullptr; }));
        settle();
    }

    // Lets GTK bind the rows and lay them out.
    void settle() { EXPECT_TRUE(qev_gtk_test::await_frames(view)); }

    // A flat list of the rows now shown: children of an open row follow it directly, and those of
    // a closed row are absent.
    GListModel* model() const { return G_LIST_MODEL(gtk_list_view_get_model(GTK_LIST_VIEW(view))); }

    // The shown rows as "key" or "key+" (expanded) or "key>" (expandable,
    // closed), indented by depth.
    std::vector<std::string> shown() const {
        std::vector<std::string> out;
        for (guint i = 0; i < g_list_model_get_n_items(model()); ++i) {
            // Both this call and gtk_tree_list_row_get_item return a new reference, released at
            // the end of each pass.
            GtkTreeListRow* row = GTK_TREE_LIST_ROW(g_list_model_get_item(model(), i));
            GObject* item = G_OBJECT(gtk_tree_list_row_get_item(row));
            // One space per level, so key 100 under 10 under 1 reads "  100".
            std::string text(gtk_tree_list_row_get_depth(row), ' ');
            text += gtk_string_object_get_string(GTK_STRING_OBJECT(item));
            if (gtk_tree_list_row_is_expandable(row))
                text += gtk_tree_list_row_get_expanded(row) ? "+" : ">";
            out.push_back(text);
            g_object_unref(item);
            g_object_unref(row);
        }
        return out;
    }

    // The index counts shown rows, so it shifts whenever a row above opens or closes. The pointer
    // is borrowed: use it at once and fetch it again after such a change.
    GtkTreeListRow* row(guint index) const {
        auto* r = GTK_TREE_LIST_ROW(g_list_model_get_item(model(), index));
        g_object_unref(r);  // the model keeps it while it is shown
        return r;
    }

    // The row cell under the view whose label reads "row <key>".
    GtkWidget* cell_of(uint64_t key) const {
        // The whole text is compared, so key 1 does not match "row 10".
        const std::string wanted = "row " + std::to_string(key);
        return qev_gtk_test::first_descendant_where(view, [&](GtkWidget* w) {
            // The outer walk stops at cells and the inner one looks for the label within, so the
            // result is the cell and not the label. It is null if no such row is bound.
            if (!qev_gtk::is_cell(w)) return false;
            return qev_gtk_test::first_descendant_where(w, [&](GtkWidget* l) {
                       return GTK_IS_LABEL(l) && wanted == gtk_label_get_text(GTK_LABEL(l));
                   }) != nullptr;
        });
    }

    // Looks at the view's direct children, which is where an open row menu is attached.
    std::vector<GtkWidget*> popovers() const {
        return qev_gtk_test::children_of_type(view, GTK_TYPE_POPOVER_MENU);
    }

    template <class Controller>
    Controller* controller_of_view(GType type) const {
        Controller* found = nullptr;
        // A view can carry several click gestures, so the one for the secondary button is picked;
        // other controller types match on type alone. With several matches the last one wins, and
        // with none the result is null.
        for (GtkEventController* c : qev_gtk_test::controllers_of_type(view, type))
            if (type != GTK_TYPE_GESTURE_CLICK ||
                gtk_gesture_single_get_button(GTK_GESTURE_SINGLE(c)) == GDK_BUTTON_SECONDARY)
                found = reinterpret_cast<Controller*>(c);
        return found;
    }

    struct Posted {
        uint64_t target;
        NodeEvent event;
    };

    qev_gtk_test::TreeWindow host;
    GtkWidget* window = nullptr;
    GtkWidget* tree = nullptr;
    GtkWidget* view = nullptr;
    qev_reactive::OwnerKey owner{};
    NodeId node{};
    std::vector<Posted> events;
};

TEST_F(GtkTreeRows, TheExpandedSetOpensNestedRowsAndAnEmptyParentIsExpandable) {
    auto rows = std::make_shared<Outline>();
    rows->children = {{std::nullopt, {1, 2, 5}}, {1, {10, 11}}, {10, {100}}, {2, {}}};
    rows->expandable = {1, 10, 2};
    show(rows);
    // The grandchild's parent chain, child first: the walk opens 1 and then
    // visits the row of 10 it just showed.
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Expansion{10, true});
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Expansion{1, true});
    ASSERT_TRUE(
        qev_gtk_test::iterate_until([&] { return g_list_model_get_n_items(model()) == 6; }));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"1+", " 10+", "  100", " 11", "2>", "5"}));
    EXPECT_TRUE(rows->built.contains(100));

    // A parent without children opens onto nothing.
    gtk_tree_list_row_set_expanded(row(4), TRUE);
    EXPECT_EQ(shown(), (std::vector<std::string>{"1+", " 10+", "  100", " 11", "2+", "5"}));
    // The backend's own expansion posted nothing; the user's did.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].event, NodeEvent(events::RowExpanded{2, true}));
}

TEST_F(GtkTreeRows, UserExpansionIsReportedAndKeptWhileAppliedExpansionIsQuiet) {
    auto rows = std::make_shared<Outline>();
    rows->children = {{std::nullopt, {1, 2}}, {1, {10}}, {10, {100}}};
    rows->expandable = {1, 10};
    show(rows);
    ASSERT_EQ(shown(), (std::vector<std::string>{"1>", "2"}));

    gtk_tree_list_row_set_expanded(row(0), TRUE);
    // Waiting for the child's row to be built makes sure position 1 is key 10 before it is
    // expanded.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->built.contains(10); }));
    gtk_tree_list_row_set_expanded(row(1), TRUE);
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return rows->built.contains(100); }));
    // Collapsing the top row takes its open child down with it; only the
    // row the user collapsed is reported.
    gtk_tree_list_row_set_expanded(row(0), FALSE);
    const std::vector<NodeEvent> expected{
        events::RowExpanded{1, true}, events::RowExpanded{10, true}, events::RowExpanded{1, false}};
    std::vector<NodeEvent> got;
    for (const Posted& p : events) {
        // Row events carry the tree node's packed id as target, unlike the menu actions in the
        // next test.
        EXPECT_EQ(p.target, node.pack());
        got.push_back(p.event);
    }
    EXPECT_EQ(got, expected);

    // The set followed the user: a refresh keeps 1 closed and 10 open.
    events.clear();
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Refresh{});
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"1>", "2"}));
    qev_gtk::apply_tree_update(tree, qev_spec::outline_update::Expansion{1, true});
    // Opening 1 alone would give three rows. The fourth, 100, appears because 10 was still
    // remembered as open while its parent was closed.
    ASSERT_TRUE(
        qev_gtk_test::iterate_until([&] { return g_list_model_get_n_items(model()) == 4; }));
    settle();
    EXPECT_EQ(shown(), (std::vector<std::string>{"1+", " 10+", "  100", "2"}));
    EXPECT_TRUE(events.empty());
}

TEST_F(GtkTreeRows, ARowMenuPopsUpUnderTheMenuActionsAndPostsTheChosenAction) {
    using namespace qev_core::menu;
    auto rows = std::make_shared<Outline>();
    rows->children = {{std::nullopt, {1, 2}}};
    rows->menu = [](uint64_t key) -> std::optional<std::vector<MenuEntry>> {
        // Key 1 gets no menu, which lets one outline cover both outcomes.
        if (key != 2) return std::nullopt;
        return std::vector<MenuEntry>{
            Item{.label = "Open", .action = 7},
            Separator{},
            Item{.label = "Remove", .action = 8, .enabled = false},
            Submenu{.title = "More", .children = {Item{.label = "Info", .action = 9}}},
        };
    };
    show(rows);
    GtkWidget* cell = cell_of(2);
    ASSERT_NE(cell, nullptr);
    graphene_point_t inside{10, 5}, at{};
    // Gesture coordinates are relative to the view, so a point inside the cell is translated
    // first.
    ASSERT_TRUE(gtk_widget_compute_point(cell, view, &inside, &at));

    // A row without a menu, and a press beside every row, show nothing.
    auto* long_press = controller_of_view<GtkGestureLongPress>(GTK_TYPE_GESTURE_LONG_PRESS);
    auto* click = controller_of_view<GtkGestureClick>(GTK_TYPE_GESTURE_CLICK);
    ASSERT_NE(long_press, nullptr);
    ASSERT_NE(click, nullptr);
    GtkWidget* first = cell_of(1);
    ASSERT_NE(first, nullptr);
    graphene_point_t first_at{};
    ASSERT_TRUE(gtk_widget_compute_point(first, view, &inside, &first_at));
    // Signal emission takes variable arguments, so each value must have the signal's own type: a
    // long press passes two doubles, a click an int press count and then two doubles. Writing 10
    // for 10.0 would be misread.
    g_signal_emit_by_name(long_press, "pressed", double(first_at.x), double(first_at.y));
    g_signal_emit_by_name(click, "pressed", 1, 10.0, 230.0);
    EXPECT_TRUE(popovers().empty());
    // Just key 1 was asked, so the press at y = 230 found no row and never reached row_menu.
    EXPECT_EQ(rows->asked, (std::vector<uint64_t>{1}));

    g_signal_emit_by_name(click, "pressed", 1, double(at.x), double(at.y));
    EXPECT_EQ(rows->asked, (std::vector<uint64_t>{1, 2}));
    const std::vector<GtkWidget*> shown_menus = popovers();
    ASSERT_EQ(shown_menus.size(), 1u);
    GtkWidget* popover = shown_menus[0];
    EXPECT_TRUE(gtk_widget_get_visible(popover));
    EXPECT_FALSE(gtk_popover_get_has_arrow(GTK_POPOVER(popover)));
    GdkRectangle pointing{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(popover), &pointing));
    // The menu points at the press itself, cut to whole pixels, and not at the row's edge.
    EXPECT_EQ(pointing.x, static_cast<int>(at.x));
    EXPECT_EQ(pointing.y, static_cast<int>(at.y));
    // Two sections: [Open] and [Remove, More ▸].
    GMenuModel* top = gtk_popover_menu_get_menu_model(GTK_POPOVER_MENU(popover));
    // The top level holds sections rather than entries: the one separator among the four entries
    // gives two.
    ASSERT_EQ(g_menu_model_get_n_items(top), 2);

    // The actions live under "qevmenu" on the view; a disabled one does
    // nothing, the submenu's share the group.
    EXPECT_TRUE(gtk_widget_activate_action(view, "qevmenu.a7", nullptr));
    // The result is left unchecked here; the count of two events below shows that the disabled
    // action posted nothing.
    gtk_widget_activate_action(view, "qevmenu.a8", nullptr);
    EXPECT_TRUE(gtk_widget_activate_action(view, "qevmenu.a9", nullptr));
    ASSERT_EQ(events.size(), 2u);
    // Menu actions go to the window's root target, not to the tree node whose row was pressed.
    EXPECT_EQ(events[0].target, kFirstRoot);
    EXPECT_EQ(events[0].event, NodeEvent(events::MenuAction{7}));
    EXPECT_EQ(events[1].target, kFirstRoot);
    EXPECT_EQ(events[1].event, NodeEvent(events::MenuAction{9}));

    // Closed, the popover leaves the view at idle.
    gtk_popover_popdown(GTK_POPOVER(popover));
    // Removal happens later than the popdown call, so the loop has to run before the view is free
    // of it.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return popovers().empty(); }));
}

// The label, action and accelerator of item i of a section of `menu`.
struct ShownItem {
    std::string label, action, accel;
    bool operator==(const ShownItem&) const = default;
};

std::string attribute(GMenuModel* menu, int i, const char* name) {
    gchar* value = nullptr;
    // The "s" format checks for a string and hands back a copy that must be freed. A missing
    // attribute becomes "", which is how the expected tables write "no accelerator".
    if (!g_menu_model_get_item_attribute(menu, i, name, "s", &value)) return "";
    std::string text(value);
    g_free(value);
    return text;
}

std::vector<std::vector<ShownItem>> sections_of(GMenuModel* menu) {
    std::vector<std::vector<ShownItem>> out;
    for (int s = 0; s < g_menu_model_get_n_items(menu); ++s) {
        // A top-level entry that is not a section has no such link and comes out as an empty list,
        // so it would show up as a mismatch instead of being skipped. The link is a new reference.
        GMenuModel* section = g_menu_model_get_item_link(menu, s, G_MENU_LINK_SECTION);
        std::vector<ShownItem> items;
        for (int i = 0; section && i < g_menu_model_get_n_items(section); ++i)
            items.push_back({attribute(section, i, G_MENU_ATTRIBUTE_LABEL),
                             attribute(section, i, G_MENU_ATTRIBUTE_ACTION),
                             attribute(section, i, "accel")});
        if (section) g_object_unref(section);
        out.push_back(items);
    }
    return out;
}

TEST(GtkMenuModel, SeparatorsMakeSectionsAndRoleItemsFallBackToGtkActions) {
    using namespace qev_core::menu;
    qev_gtk_test::init_gtk();
    GSimpleActionGroup* group = g_simple_action_group_new();
    // Leading, doubled and trailing separators must not leave empty sections. The two Copy items
    // differ in their action: with 0 the role picks "clipboard.copy", with 7 the item's own action
    // wins over the role. Both take their label from the role.
    const std::vector<MenuEntry> entries{
        Separator{},
        Item{.label = "", .action = 0, .role = MenuRole::Copy},
        Separator{},
        Separator{},
        Item{.label = "",
             .accelerator = Accelerator{.key = "c", .primary = true},
             .action = 7,
             .role = MenuRole::Copy},
        Item{.label = "Shuffle", .action = 5, .check = CheckState::On},
        Item{.label = "About", .action = 0, .role = MenuRole::About},  // no GTK action: left out
        Item{.label = "Plain"},  // neither action nor role: left out
        Separator{},
    };
    // Fills the group with the actions while building the menu; the test owns both objects and
    // releases them at the end.
    GMenu* menu = qev_gtk::app_menu(entries, group);
    EXPECT_EQ(sections_of(G_MENU_MODEL(menu)),
              (std::vector<std::vector<ShownItem>>{
                  {{"Copy", "clipboard.copy", ""}},
                  {{"Copy", "qevmenu.a7", "<Primary>c"}, {"Shuffle", "qevmenu.a5", ""}},
              }));
    // A check item is stateful; activating it leaves its mark to the core.
    GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(group), "a5");
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);
    // A plain boolean action would flip its state here; this one must still read true afterwards.
    g_action_group_activate_action(G_ACTION_GROUP(group), "a5", nullptr);
    state = g_action_group_get_action_state(G_ACTION_GROUP(group), "a5");
    EXPECT_TRUE(g_variant_get_boolean(state));
    g_variant_unref(state);
    // Action 0 means "no action", so it must not be registered under a name of its own.
    EXPECT_FALSE(g_action_group_has_action(G_ACTION_GROUP(group), "a0"));
    g_object_unref(menu);
    g_object_unref(group);
}

TEST(GtkMenuModel, AcceleratorsInGtkSyntax) {
    qev_gtk_test::init_gtk();
    using qev_core::menu::Accelerator;
    const struct {
        Accelerator accelerator;
        std::string text;
    } cases[] = {
        {{.key = "z", .primary = true, .shift = true}, "<Primary><Shift>z"},
        {{.key = "Backspace"}, "Delete"},
        {{.key = "Enter", .alt = true}, "<Alt>Return"},
        {{.key = "Space"}, "space"},
        {{.key = "F5"}, "F5"},
        {{.key = "A", .shift = true, .control = true}, "<Shift><Control>a"},
        {{.key = "[", .primary = true}, "<Primary>bracketleft"},
        {{.key = ","}, "comma"},
    };
    // Modifiers come out in a fixed order before the key. The letter is lower-cased because shift
    // is written as its own modifier: "A" with shift and control gives "<Shift><Control>a".
    // Punctuation uses GTK's key names, so "[" becomes "bracketleft".
    for (const auto& c : cases)
        EXPECT_EQ(qev_gtk::accelerator_string(c.accelerator), c.text) << c.accelerator.key;
}

}  // namespace
