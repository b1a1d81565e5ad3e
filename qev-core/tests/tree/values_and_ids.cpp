// The value snapshot follows the props updates that carry a value, element
// ids are found in slot order unless hidden, and focus bookkeeping reaches
// the core state.
#include <gtest/gtest.h>

#include "qev_core/tree/core_state.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"
#include "tree_fixture.hpp"

namespace tree_test {
namespace {

// All steps run on one node in list order, and each check sees what the earlier steps left behind.
// "Selecting 1" shows "b" only because the first step's options are still held, and the last step
// finds the "Play" set by the button step. The node is created as a Picker yet takes label, slider
// and progress updates, so the snapshot goes by the type of the update and not by the node's kind.
TEST(ValueSnapshot, FollowsTheUpdatesThatCarryAValue) {
    struct Step {
        const char* what;
        // A factory, so the value is built when its step runs and copying the table copies only
        // callables.
        std::function<qev::AnyValue()> update;
        std::function<void(const ValueSnapshot&)> check;
    };
    TreeFixture f;
    const NodeId n = f.native_under(f.root, piece_kind_name(PieceKind::Picker));
    const std::vector<Step> steps{
        {"options with no selection show the first option",
         [] {
             return qev::AnyValue::of(
                 qev_spec::PickerUpdate(qev_spec::picker_update::Options{{"a", "b"}}));
         },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "a"); }},
        {"a selection past the options keeps the index and shows nothing",
         [] {
             // The options are {"a", "b"}, so index 5 names none of them. The index is still
             // stored as given, in both selected and number, while the text is emptied instead of
             // keeping the earlier "a".
             return qev::AnyValue::of(qev_spec::PickerUpdate(qev_spec::picker_update::Selected{5}));
         },
         [](const ValueSnapshot& v) {
             EXPECT_EQ(v.selected, 5);
             EXPECT_EQ(v.number, 5.0);
             EXPECT_EQ(v.text, "");
         }},
        {"selecting 1",
         [] {
             // Index 1 of the first step's options is "b", so the out-of-range selection before it
             // did not discard them.
             return qev::AnyValue::of(qev_spec::PickerUpdate(qev_spec::picker_update::Selected{1}));
         },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "b"); }},
        {"label runs carry text",
         [] {
             return qev::AnyValue::of(
                 qev_spec::LabelUpdate(qev_spec::label_update::Runs{"run text", {}}));
         },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "run text"); }},
        {"button content label",
         [] {
             return qev::AnyValue::of(
                 qev_spec::ButtonUpdate(qev_spec::button_update::Content{"Play", {}, false}));
         },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "Play"); }},
        {"disable",
         [] {
             return qev::AnyValue::of(qev_spec::SliderUpdate(qev_spec::slider_update::Enabled{0}));
         },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.enabled, 0); }},
        {"indeterminate progress",
         [] {
             // For progress, on serves as the indeterminate flag, and the number goes to 0 because
             // there is no value to show.
             return qev::AnyValue::of(
                 qev_spec::ProgressUpdate(qev_spec::progress_update::Indeterminate{}));
         },
         [](const ValueSnapshot& v) {
             EXPECT_EQ(v.on, 1);
             EXPECT_EQ(v.number, 0.0);
         }},
        {"progress value",
         [] {
             // A value ends the indeterminate state: on returns to 0 in the same update that
             // stores 0.25.
             return qev::AnyValue::of(
                 qev_spec::ProgressUpdate(qev_spec::progress_update::Value{0.25}));
         },
         [](const ValueSnapshot& v) {
             EXPECT_EQ(v.on, 0);
             EXPECT_EQ(v.number, 0.25);
         }},
        {"nav menu rows without selection",
         [] {
             // Default rows carry no selection. That is written as -1 in both fields, replacing
             // the 0.25 of the step before.
             return qev::AnyValue::of(qev_spec::NavMenuUpdate(qev_spec::nav_menu_update::Rows{}));
         },
         [](const ValueSnapshot& v) {
             EXPECT_EQ(v.selected, -1);
             EXPECT_EQ(v.number, -1.0);
         }},
        {"text area editable flag changes nothing",
         [] {
             // The flag says whether the text can be edited, which is not the same as enabled;
             // enabled still holds the 0 from the disable step.
             return qev::AnyValue::of(
                 qev_spec::TextAreaUpdate(qev_spec::text_area_update::Editable{0}));
         },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.enabled, 0); }},
        {"an unknown type passes through", [] { return qev::AnyValue::of(std::string("opaque")); },
         [](const ValueSnapshot& v) { EXPECT_EQ(v.text, "Play"); }},
    };
    for (const Step& s : steps) {
        // The checks sit in lambdas far from this loop, so the trace is what names the failing
        // step.
        SCOPED_TRACE(s.what);
        f.tree.set_props(n, s.update(), Relayout::No);
        s.check(*f.tree.node_value(n));
    }
    // The count includes the plain std::string step: a type the snapshot does not know is still
    // handed to the toolkit.
    EXPECT_EQ(f.fake.calls("apply_props").size(), steps.size())
        << "every update reaches the widget";
}

TEST(ValueSnapshot, RelayoutZeroChangesNoLayoutFlag) {
    TreeFixture f;
    const NodeId n = f.native_under(f.root);
    // Both the node's flag and the tree's own are lowered first, so a raised flag below can only
    // come from set_props.
    f.tree.lookup(n)->needs_layout = false;
    f.tree.clear_needs_layout();
    f.tree.set_props(n, qev::AnyValue::of(qev_spec::LabelUpdate(qev_spec::label_update::Text{"x"})),
                     Relayout::No);
    EXPECT_FALSE(f.tree.lookup(n)->needs_layout);
    EXPECT_FALSE(f.tree.needs_layout());
    f.tree.set_props(n, qev::AnyValue::of(qev_spec::LabelUpdate(qev_spec::label_update::Text{"y"})),
                     Relayout::Yes);
    EXPECT_TRUE(f.tree.lookup(n)->needs_layout);
}

// The pieces' own kinds are checked through the pieces; these kinds have
// none yet.
TEST(ValueSnapshot, CreateSeedsFromTheKindsPropsOnly) {
    using qev_spec::PieceKind;
    TreeFixture f;
    // Only kind and props vary between the cases, so any difference in the snapshot comes from
    // those two.
    const auto create = [&](PieceKind kind, qev::AnyRef props) {
        return f.tree.create_node(kind, props, nullptr, {}, Realise::Yes, LayoutBoundary::No, {});
    };
    const qev_spec::ToggleProps on{.on = true};
    EXPECT_EQ(f.tree.node_value(create(PieceKind::Toggle, qev::AnyRef::to(on)))->on, 1);

    // The chosen row 2 is seeded twice, as the integer 2 and as the number 2.0, just as a later
    // update would store it.
    const qev_spec::NavMenuProps third{.selected = 2u};
    const NodeId menu = create(PieceKind::NavMenu, qev::AnyRef::to(third));
    EXPECT_EQ(f.tree.node_value(menu)->selected, 2);
    EXPECT_EQ(f.tree.node_value(menu)->number, 2.0);
    // The temporary props live until the end of this full expression, which covers the whole
    // create call that reads them through the AnyRef.
    const NodeId none = create(PieceKind::NavMenu, qev::AnyRef::to(qev_spec::NavMenuProps{}));
    EXPECT_EQ(f.tree.node_value(none)->selected, -1);
    EXPECT_EQ(f.tree.node_value(none)->number, -1.0);

    // An update is no props, and another kind's props seed nothing.
    const auto update = qev_spec::LabelUpdate(qev_spec::label_update::Text{"hello"});
    // Two near misses follow: the right kind with an update instead of props, and label props
    // handed to a button. Both must leave a default snapshot, even though each carries "hello".
    const qev_spec::LabelProps label{.text = "hello"};
    EXPECT_EQ(*f.tree.node_value(create(PieceKind::Label, qev::AnyRef::to(update))),
              ValueSnapshot{});
    EXPECT_EQ(*f.tree.node_value(create(PieceKind::Button, qev::AnyRef::to(label))),
              ValueSnapshot{});
}

TEST(ValueSnapshot, CreateRealisesThroughTheToolkit) {
    TreeFixture f;
    const NodeId n =
        f.tree.create_node(PieceKind::Label, {}, nullptr, {}, Realise::Yes, LayoutBoundary::No, {});
    // The toolkit is given the kind's name and the node's packed id, so the id must exist before
    // the widget is built.
    EXPECT_EQ(f.fake.calls("build_widget").back(),
              "build_widget(qev.label, " + qev_test::hex_word(n.pack()) + ")");
    const NodeId layout = f.tree.create_node(qev_spec::kLayoutKind, {}, nullptr, {}, Realise::Yes,
                                             LayoutBoundary::No, {});
    EXPECT_FALSE(f.tree.native_view_of(layout)) << "the toolkit may build no widget";
}

TEST(ElementIds, DuplicateAnswersTheLowerSlotAndHiddenIdsAreNotFound) {
    TreeFixture f;
    const NodeId low = f.native_under(f.root);
    const NodeId high = f.native_under(f.root);
    // The higher slot gets the id first, so a lookup that answered by order of registration would
    // return high and fail here.
    f.tree.set_element_id(high, "dup");
    f.tree.set_element_id(low, "dup");
    EXPECT_EQ(f.tree.find_by_id("dup"), low);
    // Setting an element id also writes the accessibility identifier and sends it to the widget;
    // the label, which was not set, is printed as "-".
    EXPECT_EQ(f.tree.accessibility_of(low)->identifier, "dup");
    EXPECT_EQ(f.fake.calls("apply_accessibility").back(),
              "apply_accessibility(" + f.widget_name(low) + ", label=-, identifier=dup)");

    const NodeId cell = f.plain_under(f.root);
    const NodeId in_row = f.native_under(cell);
    f.tree.set_element_id(in_row, "row-title");
    // Hiding is asked of the cell but takes effect on the node beneath it, which is how a whole
    // row drops out of lookups at once.
    f.tree.hide_element_ids(cell);
    EXPECT_TRUE(f.tree.find_by_id("row-title").is_none());
    // The two left are low and high: sharing the id "dup" does not merge them into one entry.
    EXPECT_EQ(f.tree.nodes().size(), 2u) << "hidden ids leave the audit list too";
    // Restoring is enough to make the id findable again; it need not be set a second time.
    f.tree.restore_element_ids(cell);
    EXPECT_EQ(f.tree.find_by_id("row-title"), in_row);
}

TEST(ElementIds, AccessibilityUpdatesReplaceWhatTheyCarryAndOrTheFlags) {
    TreeFixture f;
    const NodeId n = f.native_under(f.root);
    f.tree.update_accessibility(n, AccessibilityInfo{.label = "Play", .role = 3, .hidden = 1});
    // This update leaves label, role and hidden at their defaults, and none of those may overwrite
    // what the first one set. Flags are combined by OR: hidden is 1|0 = 1 and reserved_flag 0|1 =
    // 1, so a 0 in an update does not lower a flag.
    f.tree.update_accessibility(n, AccessibilityInfo{.value_text = "50%", .reserved_flag = 1});
    const AccessibilityInfo a = *f.tree.accessibility_of(n);
    EXPECT_EQ(a.label, "Play");
    EXPECT_EQ(a.value_text, "50%");
    EXPECT_EQ(a.role, 3);
    EXPECT_EQ(a.hidden, 1);
    EXPECT_EQ(a.reserved_flag, 1);
}

TEST(Focus, SetFocusedKeepsTheCoreStateSlot) {
    TreeFixture f;
    const NodeId a = f.native_under(f.root);
    const NodeId b = f.native_under(f.root);
    CoreState& cs = core_state();
    // The core state is reached by reference and is not made by this test, so the slot is emptied
    // before anything is checked.
    cs.focused_node = NodeId{};
    f.tree.set_focused(a, true);
    EXPECT_EQ(cs.focused_node, a);
    // b never held the focus. Its loss must not clear a's entry, or a loss reported after another
    // node's gain would wipe the new focus.
    f.tree.set_focused(b, false);
    EXPECT_EQ(cs.focused_node, a) << "losing focus elsewhere leaves the slot";
    f.tree.set_focused(a, false);
    EXPECT_TRUE(cs.focused_node.is_none());
    // The node's snapshot carries its own focused flag, which has to fall together with the slot.
    EXPECT_FALSE(f.tree.node_value(a)->focused);
}

}  // namespace
}  // namespace tree_test
