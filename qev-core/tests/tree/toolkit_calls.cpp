// Each node service that needs a widget makes its one toolkit call with the
// node's widget, and makes none for a node without one; the constant slots
// answer their fixed values.
#include <gtest/gtest.h>

#include "qev_core/tree/core_state.hpp"
#include "tree_fixture.hpp"

namespace tree_test {
namespace {

TEST(ToolkitCalls, WidgetServicesCallTheToolkitOnlyForNativeNodes) {
    TreeFixture f;
    const NodeId n = f.native_under(f.root);
    const NodeId p = f.plain_under(f.root);
    // No layout runs in this test, so the frame is written by hand. Its width 30 and height 40
    // come back in the calls for the drawing and the animated move.
    f.tree.lookup(n)->frame = Rect{1, 2, 30, 40};
    const std::string w = f.widget_name(n);
    const std::string id = qev_test::hex_word(n.pack());
    // The operation takes the node as an argument so that the same call can be made on the plain
    // node and on the native one.
    struct Case {
        std::function<void(NodeId)> op;
        std::string expected;  // the call made for the native node
    };
    // The cases share one fixture and run in this order on the same node, so each must still make
    // its call after the ones before it, even after close_window.
    const std::vector<Case> cases{
        {[&](NodeId x) { f.tree.set_toolbar(x, {}); }, "install_toolbar(" + w + ")"},
        {[&](NodeId x) { f.tree.update_toolbar(x, {}); }, "update_toolbar_state(" + w + ")"},
        {[&](NodeId x) { f.tree.set_drawing(x, {}); }, "set_canvas_drawing(" + w + ", 30, 40)"},
        {[&](NodeId x) { f.tree.fade(x, 0.5); }, "fade(" + w + ", anim=none, 0.5)"},
        {[&](NodeId x) {
             f.tree.animate_frame(x, ChildTransform{.translate_x = 3, .translate_y = 4});
         },
         "animate_move(" + w + ", 3, 4, anim=none, 30, 40)"},
        {[&](NodeId x) { f.tree.set_cursor(x, Cursor{std::string("grab")}); },
         "set_cursor(" + w + ", grab)"},
        {[&](NodeId x) { f.tree.focus(x, true); }, "focus_widget(" + w + ", " + id + ", true)"},
        {[&](NodeId x) { f.tree.toggle_pane(x); }, "toggle_sidebar(" + w + ")"},
        {[&](NodeId x) { f.tree.close_window(x); }, "close_window(" + w + ")"},
        {[&](NodeId x) { f.tree.present_window(x); }, "present_window(" + w + ")"},
        {[&](NodeId x) { f.tree.set_window_title(x, "Qev"); }, "set_window_title(" + w + ", Qev)"},
        {[&](NodeId x) { f.tree.make_drag_source(x, {}); }, "add_drag_source(" + w + ")"},
        {[&](NodeId x) { f.tree.make_drop_target(x, {}); }, "add_drop_target(" + w + ")"},
        {[&](NodeId x) { f.tree.secondary_menu(x, {}); },
         "secondary_press_menu(" + w + ", " + id + ")"},
        {[&](NodeId x) { f.tree.selectable(x, true); }, "set_selectable(" + w + ", true)"},
        {[&](NodeId x) { f.tree.update_accessibility(x, {.label = "L"}); },
         "apply_accessibility(" + w + ", label=L, identifier=-)"},
        {[&](NodeId x) {
             f.tree.set_props(
                 x, qev::AnyValue::of(qev_spec::LabelUpdate(qev_spec::label_update::Text{"t"})),
                 Relayout::No);
         },
         "apply_props(" + w + ", qev.label, anim=none)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        f.fake.clear_log();
        // The plain node goes first, on the freshly cleared log. It must add nothing, so the log
        // checked after the native call holds that call alone.
        c.op(p);
        EXPECT_TRUE(f.fake.log().empty()) << "no call for a node without a widget";
        c.op(n);
        // The whole log is compared, so an extra toolkit call fails the case just as a wrong one
        // does.
        EXPECT_EQ(f.fake.log(), (std::vector<std::string>{c.expected}));
    }
}

TEST(ToolkitCalls, PlatformServicesPassThrough) {
    TreeFixture f;
    // These two script values are what the fake will answer. They come back from is_dark and
    // request_frame below, which shows that the tree passes answers through as they are.
    f.fake.script.dark = Appearance::Dark;
    f.fake.script.frame_settled = false;
    EXPECT_EQ(f.tree.is_dark(), Appearance::Dark);
    f.tree.set_colour_scheme(ColourScheme::System);
    // A snapshot that cannot be taken comes back as a result holding the error text, not as a
    // panic.
    EXPECT_EQ(f.tree.snapshot_root().error, std::optional<std::string>("no window root"));
    EXPECT_TRUE(f.tree.snapshot_window().ok());
    f.tree.image_pixels(3, 11, {1, 2});
    f.tree.encode_image(4, 11, EncodeRequest{.format = 1});
    EXPECT_FALSE(f.tree.widget_record(11).has_value());
    f.tree.forget_widget(11);
    // The fake logs this call under another name, phase_list, which is how it appears in the list
    // below.
    EXPECT_EQ(f.tree.native_byte_list(), (std::vector<uint8_t>{0, 0, 5, 4}));
    f.tree.measure_text("Ab", FontSpec{}, 12);
    EXPECT_FALSE(f.tree.request_frame());
    f.tree.alert(5, {});
    f.tree.complete_pending(5);
    f.tree.open_uri("https://example.org/");
    // The log entry shows only that entries were present, so a plain 1 is enough as the payload.
    f.tree.set_menu_bar(qev::AnyValue::of(1));
    // One entry for each service, in call order. The log is not cleared beforehand, so the
    // comparison also requires that building the fixture logs nothing.
    EXPECT_EQ(f.fake.log(), (std::vector<std::string>{
                                "is_dark()", "set_colour_scheme(2)", "snapshot_root_png()",
                                "snapshot_window_png()", "texture_pixels(3, 11, 2 bytes)",
                                "encode_image(4, 11, format=1)", "widget_record(11)",
                                "forget_widget(11)", "phase_list()", "measure_text(Ab, 12)",
                                "request_frame()", "alert(5)", "complete_pending(5)",
                                "open_uri(https://example.org/)", "install_menu_bar(entries)"}));
}

TEST(ToolkitCalls, ConstantSlotsAndRootEntries) {
    TreeFixture f;
    EXPECT_FALSE(f.tree.native_back());
    EXPECT_EQ(f.tree.reserved_56(), 2u);
    EXPECT_EQ(f.tree.reserved_60(), 0u);
    EXPECT_EQ(f.tree.reserved_94(), 0u);
    for (uint8_t phase = 0; phase < 10; ++phase) {
        // Phases 0 to 3 and 7 to 9 are supported, while 4, 5 and 6 are not.
        EXPECT_EQ(f.tree.lifecycle_supported(phase), phase < 4 || phase > 6) << int(phase);
    }
    const NodeId extra = f.native();
    f.tree.add_root(extra, 100, 50);
    // Adding the same node again makes no second entry and does not update the first, so the width
    // stays 100 and does not become 7.
    f.tree.add_root(extra, 7, 7);  // already there: the size stays
    // A fatal check, because the next line reads the second entry.
    ASSERT_EQ(f.tree.roots().size(), 2u);
    EXPECT_EQ(f.tree.roots()[1].width, 100);
    // Only the entry in the root list goes. The node itself lives on, unlike after a detach, and
    // the first root is unaffected.
    f.tree.drop_root_entry(extra);
    EXPECT_EQ(f.tree.roots().size(), 1u);
    EXPECT_TRUE(f.tree.is_live(extra));
    EXPECT_EQ(f.tree.first_root(), f.root);
}

TEST(ToolkitCalls, TheThreadWideAnimationIsForwarded) {
    TreeFixture f;
    const NodeId n = f.native_under(f.root);
    // The node has no animation override of its own, so the 42 in the logged call can only come
    // from this shared state.
    core_state().animation = AnimationSetting{42, {}};
    f.fake.clear_log();
    f.tree.fade(n, 1);
    // This state is not part of the fixture and outlives it. Left set, it would reach later tests
    // in the same run that expect anim=none.
    core_state().animation.reset();
    EXPECT_EQ(f.fake.log(),
              (std::vector<std::string>{"fade(" + f.widget_name(n) + ", anim=42, 1)"}));
}

}  // namespace
}  // namespace tree_test
