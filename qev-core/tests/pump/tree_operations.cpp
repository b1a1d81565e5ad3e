// Tree operations: each one is fatal without a tree and inside a native tree
// operation (the tolerant forms answer none instead), and each delivers what
// the toolkit posted during it before it returns.
#include <functional>
#include <thread>

#include "pump_fixture.hpp"
#include "qev/panic.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/hooks/window_root.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/panic_text.hpp"

using qev_spec::PieceKind;

namespace pump_test {
namespace {

struct Operation {
    // Printed when a check fails, to tell which operation in the table misbehaved.
    const char* name;
    std::function<void(NodeId)> run;
};

// The operations that must have a free, installed tree; `n` is any node.
std::vector<Operation> strict_operations() {
    // Several arguments make no sense, such as attaching a node to itself or capability 99. The
    // missing or busy tree has to be noticed before the arguments are looked at, so they never
    // matter here.
    return {
        {"attach", [](NodeId n) { attach(n, n); }},
        {"set_children", [](NodeId n) { set_children(n, {}); }},
        {"detach_native", [](NodeId n) { detach_native(n); }},
        {"detach_and_relayout", [](NodeId n) { detach_and_relayout(n); }},
        {"detach_root", [](NodeId n) { detach_root(n); }},
        {"add_root", [](NodeId n) { add_root(n, 1, 1); }},
        {"root_node", [](NodeId) { root_node(); }},
        {"set_root_size", [](NodeId) { set_root_size(1, 1); }},
        {"resize_root_view", [](NodeId n) { resize_root_view(n, 1, 1); }},
        {"set_window_title", [](NodeId n) { set_window_title(n, "t"); }},
        {"is_live", [](NodeId n) { is_live(n); }},
        {"node_kind", [](NodeId n) { node_kind(n); }},
        {"find_by_id", [](NodeId) { find_by_id("x"); }},
        {"nodes", [](NodeId) { nodes(); }},
        {"native_capability", [](NodeId) { native_capability(99); }},
        {"is_dark", [](NodeId) { is_dark(); }},
        {"set_native_prop", [](NodeId n) { set_native_prop(n, 7); }},
        {"set_accessibility", [](NodeId n) { set_accessibility(n, "x"); }},
        {"add_node_handler", [](NodeId n) { add_node_handler(n, [](const NodeEvent&) {}); }},
        {"relayout_now", [](NodeId) { relayout_now(); }},
        {"invalidate_now", [](NodeId n) { invalidate_now(n); }},
        {"lay_out_list_row", [](NodeId n) { lay_out_list_row(n, 1); }},
        {"list_model", [](NodeId n) { list_model(n); }},
    };
}

// The tolerant forms: each answers "not available" when the tree is busy or
// absent, and whether it did.
bool tolerant_forms_answer_none(NodeId n) {
    // The chain stops at the first form that gives an answer, so a false result does not say which
    // one it was. For try_is_dark, Unknown takes the place of an empty optional.
    return !list_cell(n, 1, WidgetRef{}) && !outline_cell(n, 1, WidgetRef{}) &&
           !set_list_row_width(n, 1, 10) && !unbind_list_row(n, 1) && !unbind_outline_row(n, 1) &&
           !element_id_of(n) && !node_text(n) && try_is_dark() == Appearance::Unknown;
}

using qev_test::panic_text;

TEST(TreeOperations, WithoutATreeEveryStrictOperationFailsAndTolerantOnesAnswerNone) {
    std::thread([] {
        for (const Operation& op : strict_operations()) {
            EXPECT_EQ(panic_text([&] {
                          // The id names no node, as this thread has no tree; the expected text
                          // shows that the tree is checked before the node.
                          op.run(NodeId{1, 0});
                      }),
                      "qev: no tree installed on this thread")
                << op.name;
        }
        EXPECT_TRUE(tolerant_forms_answer_none(NodeId{1, 0}));
        EXPECT_TRUE(focused_node().is_none()) << "read from the core state, no tree needed";
    }).join();
}

TEST_F(PumpTest, InsideANativeOperationStrictOperationsConflictAndTolerantOnesAnswerNone) {
    const NodeId a = leaf("A");
    // Starts as false, so the test also fails if the toolkit callback never runs. The empty list
    // of names alone would not reveal that.
    bool tolerant = false;
    std::vector<std::string> not_failing;
    fake->during("focus_widget", [&] {
        for (const Operation& op : strict_operations()) {
            try {
                // Called while focus_node holds the tree. Names of operations that return are
                // collected, so one run reports every offender and the remaining ones are still
                // tried.
                op.run(a);
                not_failing.push_back(op.name);
            } catch (const qev::Panic&) {
            }
        }
        tolerant = tolerant_forms_answer_none(a);
    });
    focus_node(a);
    EXPECT_EQ(not_failing, std::vector<std::string>{});
    EXPECT_TRUE(tolerant);
    EXPECT_TRUE(is_live(a)) << "the tree is usable afterwards";
}

TEST_F(PumpTest, WhatTheToolkitPostsDuringAnOperationArrivesBeforeItReturns) {
    const NodeId a = leaf("A");
    record(a);
    // Mounted before the table, so that the cases which remove them do nothing but the removal.
    const NodeId gone = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
    const NodeId gone_too = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
    struct Case {
        const char* toolkit_call;
        std::function<void()> run;
    };
    // Pairs a toolkit call with an operation that leads to it. The link may be indirect: the
    // widget of a detached node is released by the relayout that follows, and the last case
    // detaches a node first so that its relayout has something to do.
    const std::vector<Case> cases{
        {"set_window_title", [&] { set_window_title(root, "Qev"); }},
        {"present_window", [&] { present_window(root); }},
        {"open_uri", [&] { open_uri("https://example.org/"); }},
        {"install_gestures", [&] { enable_gesture(a, GestureKind::Tap); }},
        {"focus_widget", [&] { focus_node(a); }},
        {"apply_props",
         [&] {
             set_native_prop(
                 a, qev_spec::TextFieldUpdate(qev_spec::text_field_update::Text{"t", false}));
         }},
        {"apply_accessibility", [&] { update_accessibility(a, AccessibilityInfo{.label = "l"}); }},
        {"set_colour_scheme", [&] { set_colour_scheme(ColourScheme::Dark); }},
        {"complete_pending", [&] { complete_pending(4); }},
        {"snapshot_window_png", [&] { snapshot_window(); }},
        {"release_widget", [&] { detach_and_relayout(gone); }},
        {"call_named_hook",
         [&] {
             detach_native(gone_too);
             relayout_now();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toolkit_call);
        seen.clear();
        fake->post_during(c.toolkit_call, a.pack(), events::TextChanged{c.toolkit_call});
        c.run();
        // Proves that the operation really reached the toolkit call during which the event was
        // posted.
        EXPECT_FALSE(fake->calls(c.toolkit_call).empty());
        // Searches for the line and does not compare the full list, so other events the operation
        // delivers along the way do not matter.
        EXPECT_NE(std::find(seen.begin(), seen.end(), std::string("A:text=") + c.toolkit_call),
                  seen.end());
        EXPECT_FALSE(core_state().redrain);
    }
}

TEST_F(PumpTest, RelayoutNowLaysOutInOneBorrowAndDeliversWhatTheFlushPosted) {
    const NodeId a = leaf("A");
    record(a);
    const NodeId removed = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
    // Detaching leaves the widget to be released by the next layout flush, which gives the
    // relayout below a toolkit call to post from.
    detach_native(removed);
    fake->post_during("release_widget", a.pack(), events::Clicked{});
    std::vector<std::string> seen_during_flush;
    // Copies what had been recorded at the moment of the release, when the tree is still borrowed.
    fake->during("release_widget", [&] { seen_during_flush = seen; });
    const uint64_t drains = drain_count();

    relayout_now();
    EXPECT_EQ(seen_during_flush, std::vector<std::string>{}) << "nothing runs inside the borrow";
    EXPECT_EQ(seen, std::vector<std::string>{"A:click"});
    // Layout and flush share one borrow, so there is one pump run at its end.
    EXPECT_EQ(drain_count(), drains + 1);
    EXPECT_FALSE(with_tree([](NativeTree& t) { return t.needs_layout(); }));
}

TEST_F(PumpTest, DetachingARootDropsItsEntryInTheSameCall) {
    const NodeId second = with_tree([](NativeTree& t) {
        return t.create_node(piece_kind_name(PieceKind::Container), {}, nullptr, {}, Realise::No,
                             LayoutBoundary::Yes, {});
    });
    add_root(second, 300, 200);
    // Adding the same root again leaves one entry, so together with the first root there are 2 and
    // not 3.
    add_root(second, 300, 200);
    EXPECT_EQ(with_tree([](NativeTree& t) { return t.roots().size(); }), 2u) << "added once";
    detach_root(second);
    // The entry is gone when the call returns, without a layout flush in between, and the first
    // root keeps its place.
    EXPECT_EQ(with_tree([](NativeTree& t) { return t.roots().size(); }), 1u);
    EXPECT_EQ(root_node(), root);
}

TEST_F(PumpTest, OnlyTheResizesThatSayLayOutFlush) {
    struct Case {
        const char* name;
        std::function<Size()> resize;
        bool flushes;
    };
    // Each case uses another size, so a value left over from the case before cannot satisfy the
    // comparison.
    const std::vector<Case> cases{
        {"set_size_of_root", [&] { return set_size_of_root(root, 300, 200); }, false},
        {"set_root_size_now", [&] { return set_root_size_now(root, 310, 210); }, true},
        {"resize_root_now", [&] { return resize_root_now(root, 320, 220); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A detached leaf serves as a marker: its widget is released only by a flush, so the
        // release count tells whether the resize ran one.
        detach_native(mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {}));
        fake->clear_log();
        const Size size = c.resize();
        const RootEntry entry = with_tree([](NativeTree& t) { return t.roots().front(); });
        // The returned size must be the one stored in the root's entry.
        EXPECT_EQ(size, (Size{entry.width, entry.height}));
        EXPECT_EQ(fake->calls("release_widget").size(), c.flushes ? 1u : 0u);
        // Releases the marker that the first, non-flushing resize leaves behind. Otherwise the
        // second case would count 2 releases, its own and the leftover, where 1 is expected.
        flush_layout();
    }
}

// Says yes to whatever index it is asked about, so an Unavailable answer can only come from a
// range check made before it.
struct AllCapable final : BasicTreePasses {
    Capability capability(NativeTree&, uint8_t) override { return Capability::Available; }
};

TEST_F(PumpTest, CapabilitiesPastTheLastIndexAreUnsupportedWithoutAsking) {
    // Replaces the tree that SetUp installed, and the pointer with it. The root id still refers to
    // the earlier tree and is not used here.
    fake = &qev_test::FakeToolkit::install_tree(480, 640, nullptr, std::make_unique<AllCapable>());
    EXPECT_EQ(native_capability(0), tree::Capability::Available);
    // 46 is the last index that is passed on; 47 is the first that is refused, and 255 is the
    // largest the parameter can hold.
    EXPECT_EQ(native_capability(46), tree::Capability::Available);
    EXPECT_EQ(native_capability(47), tree::Capability::Unavailable);
    EXPECT_EQ(native_capability(255), tree::Capability::Unavailable);
    EXPECT_EQ(native_capability_at<NativeCapability::HeaderBarToolbars>(),
              tree::Capability::Available);
}

TEST_F(PumpTest, QueriesKeepTheirNothingFoundAnswers) {
    const NodeId a = leaf("A");
    // The string set here becomes the node's element id, which the lookups below use in both
    // directions.
    set_accessibility(a, "tb-play");
    EXPECT_EQ(find_by_id("tb-play"), a);
    EXPECT_EQ(find_by_id("tb-stop"), NodeId{}) << "version 0 for no such node";
    EXPECT_EQ(element_id_of(a), std::optional<std::string>("tb-play"));
    // The node is dead as soon as this returns. Queries with its old id then give their empty
    // answers, nullopt, an empty string or a null pointer, and do not panic.
    detach_native(a);
    EXPECT_FALSE(is_live(a));
    EXPECT_EQ(element_id_of(a), std::nullopt);
    EXPECT_EQ(node_kind(a), "");
    EXPECT_EQ(list_model(a), nullptr);
    // Sets what the fake toolkit reports; the strict and the tolerant query must agree when the
    // tree is free.
    fake->script.dark = Appearance::Dark;
    EXPECT_EQ(is_dark(), Appearance::Dark);
    EXPECT_EQ(try_is_dark(), Appearance::Dark);
    EXPECT_FALSE(native_back());
}

TEST_F(PumpTest, ATypedPropUpdateIsBoxedWithItsTypeAndCanLayOutAtOnce) {
    const NodeId field = mount_leaf(root, piece_kind_name(PieceKind::TextField), {}, {});
    // The update is passed as its own type, with no wrapping by the caller. Reading the text back
    // from the node shows that the type survived on the way to the field.
    set_native_prop(field,
                    qev_spec::TextFieldUpdate(qev_spec::text_field_update::Text{"boxed", false}));
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.node_value(field)->text; }), "boxed");

    const NodeId removed = mount_leaf(root, piece_kind_name(PieceKind::Label), {}, {});
    // Leaves a widget waiting for the next flush. The log is cleared after it, so the single
    // release counted below comes from the relayout in the combined call.
    detach_native(removed);
    fake->clear_log();
    set_native_prop_and_relayout(
        field, qev_spec::TextFieldUpdate(qev_spec::text_field_update::Text{"again", false}));
    EXPECT_EQ(with_tree([&](NativeTree& t) { return t.node_value(field)->text; }), "again");
    EXPECT_EQ(fake->calls("release_widget").size(), 1u) << "flushed in the same call";
}

// ---- The first root's request handler ----

class RootHandlerTest : public PumpTest {
  protected:
    // The command hooks sit in the thread's core state and refer to the test's locals, and the
    // base TearDown does not clear them. The window environment is kept per root, so it is dropped
    // here as well.
    void TearDown() override {
        *core_state().history_command_hook.borrow_mut() = std::nullopt;
        *core_state().edit_command_hook.borrow_mut() = std::nullopt;
        ambient::forget_window_env(root);
        PumpTest::TearDown();
    }
};

TEST_F(RootHandlerTest, AnswersCommandsResizesAndRoutesAndIgnoresTheRest) {
    std::vector<std::string> calls;
    *core_state().history_command_hook.borrow_mut() = qev::SharedFn<void(uint8_t)>(
        [&](uint8_t c) { calls.push_back("history " + std::to_string(c)); });
    *core_state().edit_command_hook.borrow_mut() = qev::SharedFn<void(uint8_t)>(
        [&](uint8_t c) { calls.push_back("edit " + std::to_string(c)); });
    register_root_handler([&](const std::string& route) { calls.push_back("route " + route); });

    // Sent to the first-root target, while the next events name the root's id; both ways reach the
    // same handler.
    post_event(NodeId::first_root_target, events::HistoryCommand{1});
    post_event(root.pack(), events::EditCommand{2});
    post_event(root.pack(), events::OpenRoute{"browse/top"});
    // This click and the close request after it add nothing to the calls, as the handler passes
    // over kinds it does not know how to answer.
    post_event(root.pack(), events::Clicked{});
    post_event(root.pack(), events::CloseRequested{});
    EXPECT_EQ(calls, (std::vector<std::string>{"history 1", "edit 2", "route browse/top"}));

    // The handler stores the new size in the root's entry and updates the size class with it:
    // width 900 gives Expanded and height 500 gives Medium. The event takes width first, but
    // SizeClass::of takes height first.
    post_event(root.pack(), events::WindowResized{900, 500});
    const RootEntry entry = with_tree([](NativeTree& t) { return t.roots().front(); });
    EXPECT_EQ(entry.width, 900);
    EXPECT_EQ(entry.height, 500);
    EXPECT_EQ(ambient::size_class_at(root),
              ambient::SizeClass::of(ambient::HeightClass::Medium, ambient::WidthClass::Expanded));
}

TEST_F(RootHandlerTest, DropsARouteRequestWhileNoRouterIsPresent) {
    qev_test::LogCapture log;
    register_root_handler();
    // No callback was given and no router exists, so the request has nowhere to go. A failing
    // handler would be contained with a warning under this log name, so an empty log shows that
    // the request was dropped quietly.
    post_event(root.pack(), events::OpenRoute{"settings"});
    EXPECT_EQ(log.messages("qev_core::tree"), std::vector<std::string>{}) << "nothing failed";
}

}  // namespace
}  // namespace pump_test
