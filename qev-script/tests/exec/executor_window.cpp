// The step executor against a real window on the GTK backend: pieces are
// built under the window's first root, steps run through `execute`, and the
// node events they post are watched through the tree's event observer.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "exec_frame.hpp"
#include "qev/base64.hpp"
#include "qev/json.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/frame/core_passes.hpp"
#include "qev_core/hooks/commands.hpp"
#include "qev_core/layout/stack_layout.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/present/modal.hpp"
#include "qev_core/toolbar/toolbar.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/tree_driver/row_driver.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_pieces/inputs.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/list/list.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_script/execute.hpp"
#include "qev_script/runner.hpp"
#include "qev_spec/placeholder.hpp"

namespace {

namespace fs = std::filesystem;
namespace tree = qev_core::tree;
namespace events = qev_core::tree::events;
using qev_core::NodeId;
using qev_script::Reply;
using qev_script::Step;

// Builds the expected failure that a later attempt may cure. The runner repeats a step on such a
// reply until its wait has passed, as the runner test further down measures.
Reply retry(std::string message) {
    return Reply::fail(std::move(message), true);
}
// Builds the expected failure that repeating cannot cure. The runner hands it back at once: a menu
// step without a selector answers within 1.5 s although the wait is 3 s.
Reply final(std::string message) {
    return Reply::fail(std::move(message), false);
}

// Gives each test a fresh window and tree. Pieces hang under the tree's root and belong to
// `owner`, steps go through exec(), and `posted` collects the events they cause. The tree, the
// sink and the observer are installed outside the fixture, so TearDown must take them out again.
class Executor : public ::testing::Test {
  protected:
    // GTK has to be initialised before the first widget is made. The window is presented last,
    // when the tree, the sink and the observer are already in place to receive what showing it
    // causes.
    void SetUp() override {
        qev_gtk_test::init_gtk();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 640, 480);
        content = qev_gtk_test::filling_cell();
        gtk_window_set_child(GTK_WINDOW(window), content);
        record = std::make_shared<qev_gtk::BackendRecord>();
        owner = qev_reactive::create_child_owner();
        // The tree takes `content` as its first root with the window's default size of 640 by 480,
        // so layout has a size to work with before GTK allocates anything.
        tree::install_tree(std::make_unique<tree::NativeTree>(
            std::make_unique<qev_gtk::GtkToolkit>(record),
            tree::FirstRoot{qev_gtk::widget_ref(content), 640, 480,
                            std::make_shared<qev_core::layout::StackLayout>(
                                qev_core::layout::StackLayout::column(0)),
                            owner},
            std::make_unique<qev_core::frame::CorePasses>()));
        // Events raised by real widgets enter the tree through post_event as well, so the observer
        // sees them beside those a step posts.
        qev_gtk_test::set_event_sink(
            [](uint64_t target, tree::NodeEvent e) { tree::post_event(target, std::move(e)); });
        // The observer holds `this`, so it must not outlive the fixture.
        tree::set_event_observer([this](uint64_t target, const tree::NodeEvent& e) {
            posted.push_back({target, e});
        });
        gtk_window_present(GTK_WINDOW(window));
    }
    // The order matters: the observer and sink go first so that nothing is reported into a dying
    // fixture, then the tree, then the owner its pieces were built under, and the window last.
    void TearDown() override {
        tree::set_event_observer(std::nullopt);
        qev_gtk_test::set_event_sink({});
        // The screenshot test stores a retained reference to `content` here. It is dropped before
        // the window is destroyed.
        record->main_root = {};
        tree::install_tree(nullptr);
        qev_reactive::dispose_owner(owner);
        gtk_window_destroy(GTK_WINDOW(window));
        // Work queued by the destruction runs now, before the backend's state is torn down,
        // instead of leaking into the next test.
        qev_gtk_test::run_pending();
        qev_gtk_test::teardown_backend_state();
    }

    // Builds a piece as the root's next child and returns its node. The piece is consumed, so
    // callers pass a temporary or move it in.
    template <class Piece>
    NodeId build(Piece piece) {
        // Building under `owner` ties what the piece creates to it, so TearDown disposes of it
        // together with the test.
        const NodeId node = qev_reactive::with_owner(
            owner, [&] { return std::move(piece).build(tree::root_node()); });
        // Laying out at once gives the new node its place without waiting for a frame, so a step
        // can follow directly.
        tree::relayout_now();
        return node;
    }

    // The events posted to the node, in order.
    std::vector<tree::NodeEvent> events_to(NodeId node) const {
        std::vector<tree::NodeEvent> out;
        // Targets are recorded in packed form, so the node is packed for the comparison.
        for (const auto& [target, e] : posted)
            if (target == node.pack()) out.push_back(e);
        return out;
    }

    // Makes one attempt on this thread with no retry, so a test sees the retryable reply itself.
    // The runner test goes through run_on_main instead.
    static Reply exec(Step::Operation operation) {
        return qev_script::execute(Step{std::move(operation)});
    }

    GtkWidget* window = nullptr;
    // The widget behind the tree's first root, and the one whose frames the tests await.
    GtkWidget* content = nullptr;
    // Shared with the toolkit, so a test can change the backend's main root while the tree is
    // running.
    std::shared_ptr<qev_gtk::BackendRecord> record;
    // Parent of whatever build() creates; it is disposed in TearDown after the tree is gone.
    qev_reactive::OwnerKey owner{};
    // Packed target and event in the order of posting. Tests clear it when building or an earlier
    // step has left events they do not want to count.
    std::vector<std::pair<uint64_t, tree::NodeEvent>> posted;
};

TEST_F(Executor, ElementsAreFoundByExactIdAndTheFirstOfTwoWins) {
    using qev_pieces::Label;
    // Both labels carry the same id. A lookup stops at the first one built, so "second" can never
    // be matched through "dup".
    build(Label(std::string("first")).id("dup"));
    build(Label(std::string("second")).id("dup"));
    EXPECT_EQ(exec(Step::AssertVisible{"tb-play"}), retry(R"(no element "tb-play")"));
    // Ids are compared with their case: "DUP" does not find "dup".
    EXPECT_EQ(exec(Step::AssertVisible{"DUP"}), retry(R"(no element "DUP")"));
    EXPECT_EQ(exec(Step::AssertText{.id = "dup", .text = "first"}), Reply::success());
    EXPECT_EQ(exec(Step::AssertText{.id = "dup", .text = "second"}),
              retry(R"("dup": expected "second", found "first")"));
    // This failure is retryable because an element that is present now can still go away, which is
    // what the step waits for.
    EXPECT_EQ(exec(Step::AssertMissing{"dup"}), retry(R"(element "dup" is present)"));
    EXPECT_EQ(exec(Step::AssertMissing{"gone"}), Reply::success());
}

TEST_F(Executor, TapPostsClickThenTapAtTheCentreForEachRepeat) {
    const NodeId node = build(qev_pieces::Label(std::string("tap")).frame(120, 40).id("tapped"));
    // GTK allocates sizes while drawing frames, and the tap needs the node's frame to find its
    // centre.
    qev_gtk_test::await_frames(content);
    ASSERT_TRUE(tree::node_frame(node)) << "laid out";
    ASSERT_EQ(exec(Step::Tap{.id = "tapped"}), Reply::success());
    // The centre of a 120 by 40 frame is 60, 20, in the element's own coordinates.
    const std::vector<tree::NodeEvent> once{events::Clicked{}, events::Tap{60, 20}};
    EXPECT_EQ(events_to(node), once);

    posted.clear();
    // A given point replaces the centre, and the click and tap pair is posted anew for each
    // repeat, which makes six events here.
    ASSERT_EQ(exec(Step::Tap{.id = "tapped", .repeat = 3, .at = qev_script::Point{5, 6}}),
              Reply::success());
    std::vector<tree::NodeEvent> thrice;
    for (int i = 0; i < 3; ++i) {
        thrice.push_back(events::Clicked{});
        thrice.push_back(events::Tap{5, 6});
    }
    EXPECT_EQ(events_to(node), thrice);

    // Modifiers are held while the tap runs and cleared afterwards.
    std::optional<qev_core::HeldModifiers> seen;
    // This replaces the fixture's observer, so events no longer reach `posted`. It reads the
    // modifiers at the moment an event is posted, since they are gone once the step returns.
    tree::set_event_observer(
        [&](uint64_t, const tree::NodeEvent&) { seen = qev_core::held_modifiers(); });
    // A repeat of 0 still taps: without an event the observer would not run and `seen` would stay
    // empty.
    ASSERT_EQ(exec(Step::Tap{.id = "tapped", .repeat = 0, .modifiers = {"Shift"}}),
              Reply::success());
    EXPECT_EQ(seen, (qev_core::HeldModifiers{.shift = true}));
    EXPECT_EQ(qev_core::held_modifiers(), std::nullopt);
}

// The path is cut into quarters. From 0, 0 to 100, 50 each move adds 25 and 12.5, so the fourth
// lands on the end point and Ended repeats that position.
TEST_F(Executor, DragPostsBeganFourMovesAndEnded) {
    const NodeId node = build(qev_pieces::Label(std::string("drag")).frame(200, 100).id("pad"));
    ASSERT_EQ(exec(Step::Drag{.id = "pad", .from = {0, 0}, .to = {100, 50}}), Reply::success());
    using events::GesturePhase;
    // Both coordinate pairs of the event hold the same numbers for this drag, which starts at the
    // origin.
    const auto drag = [](double x, double y, GesturePhase phase) {
        return tree::NodeEvent(events::Drag{x, y, x, y, phase});
    };
    const std::vector<tree::NodeEvent> expected{
        drag(0, 0, GesturePhase::Began),      drag(25, 12.5, GesturePhase::Changed),
        drag(50, 25, GesturePhase::Changed),  drag(75, 37.5, GesturePhase::Changed),
        drag(100, 50, GesturePhase::Changed), drag(100, 50, GesturePhase::Ended)};
    EXPECT_EQ(events_to(node), expected);
}

TEST_F(Executor, KeyGoesToTheNamedOrFocusedElementWithItsModifierMask) {
    const NodeId node = build(qev_pieces::Label(std::string("keys")).id("keys"));
    // The first step below names no id, so its refusal depends on nothing being focused yet.
    ASSERT_TRUE(tree::focused_node().is_none());
    EXPECT_EQ(exec(Step::Key{.key = "a"}),
              retry("nothing has focus \u2014 name an `id`, or `focus:` a piece first"));
    ASSERT_EQ(
        exec(Step::Key{.key = "Return", .id = "keys", .modifiers = {"Shift", "CTRL", "super"}}),
        Reply::success());
    // Shift sets 1, and CTRL and super both set 2, so three names give 1 | 2 = 3. The two that
    // share a bit do not add up.
    EXPECT_EQ(events_to(node), std::vector<tree::NodeEvent>{(events::KeyPressed{"Return", 3})});

    struct Case {
        qev_script::Texts names;
        uint8_t mask;
    };
    // Names are matched without regard to case, and alt or option sets 4: META with Option gives 2
    // | 4 = 6, and primary, alt and shift give 7. An unknown name such as "hyper" adds nothing and
    // is not an error.
    for (const Case& c : {Case{{}, 0}, Case{{"cmd"}, 2}, Case{{"META", "Option"}, 6},
                          Case{{"primary", "alt", "shift"}, 7}, Case{{"hyper"}, 0}})
        EXPECT_EQ(qev_script::modifier_mask(qev_script::parse_modifiers(c.names)), c.mask);
}

TEST_F(Executor, FocusMovesKeyboardFocusThatKeyAndAssertFocusedFollow) {
    auto text = qev_reactive::Signal<std::string>::create("");
    const NodeId field = build(qev_pieces::TextField(text).id("field"));
    EXPECT_EQ(exec(Step::AssertFocused{"field"}),
              retry(R"("field": expected focused=true, found focused=false)"));
    ASSERT_EQ(exec(Step::Focus{"field"}), Reply::success());
    // The loop has to turn before the tree reports the field as focused, so the test waits for it
    // before asserting.
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] { return tree::focused_node() == field; }));
    EXPECT_EQ(exec(Step::AssertFocused{"field"}), Reply::success());
    // Focusing may have posted events of its own; they are dropped so that the key press stands
    // alone.
    posted.clear();
    // Without an id the key goes to the focused node, the very step that was refused in the test
    // above.
    ASSERT_EQ(exec(Step::Key{.key = "x"}), Reply::success());
    EXPECT_EQ(events_to(field), std::vector<tree::NodeEvent>{(events::KeyPressed{"x", 0})});

    // The second argument asks for focus to be given up.
    ASSERT_EQ(exec(Step::Focus{"field", false}), Reply::success());
    EXPECT_TRUE(qev_gtk_test::iterate_until([&] {
        // The step serves as its own condition: it is repeated between turns of the loop until the
        // field reports no focus.
        return exec(Step::AssertFocused{"field", false}) == Reply::success();
    }));
}

TEST_F(Executor, ToggleWithoutAValueFlipsTheProbedFlag) {
    const NodeId node = build(qev_pieces::Label(std::string("flag")).id("flag"));
    // No value is given, so the step reads the flag, finds it unset and posts true. The next step
    // names false and posts just that.
    ASSERT_EQ(exec(Step::Toggle{"flag"}), Reply::success());
    ASSERT_EQ(exec(Step::Toggle{"flag", false}), Reply::success());
    EXPECT_EQ(events_to(node),
              (std::vector<tree::NodeEvent>{events::Toggled{true}, events::Toggled{false}}));
    EXPECT_EQ(exec(Step::Toggle{"none"}), retry(R"(no element "none")"));
}

TEST_F(Executor, InputSetsTheFieldsTextAndSliderStepsPostChangeThenCommit) {
    auto text = qev_reactive::Signal<std::string>::create("");
    // 1.4 lies between whole numbers on purpose, so that the checks below can tell a tolerance
    // from an exact match.
    auto level = qev_reactive::Signal<double>::create(1.4);
    const NodeId field = build(qev_pieces::TextField(text).id("field"));
    const NodeId slider = build(qev_pieces::Slider(level, 0.0, 5.0).id("level"));

    ASSERT_EQ(exec(Step::Input{.id = "field", .text = "typed"}), Reply::success());
    // The signal already holds the text when the step returns, without a turn of the main loop.
    EXPECT_EQ(text.get_untracked(), "typed");
    EXPECT_EQ(exec(Step::AssertText{.id = "field", .text = "typed"}), Reply::success());
    // A step without text enters an empty string, which clears the field.
    ASSERT_EQ(exec(Step::Input{.id = "field"}), Reply::success());
    EXPECT_EQ(text.get_untracked(), "");
    EXPECT_EQ(events_to(field).back(), tree::NodeEvent(events::TextChanged{""}));

    // 1 and 1.8 both lie 0.4 away from 1.4 and both pass, so numbers are compared with a
    // tolerance. An exact value cannot be checked this way.
    EXPECT_EQ(exec(Step::AssertValue{"level", qev::json::Value(1)}), Reply::success());
    EXPECT_EQ(exec(Step::AssertValue{"level", qev::json::Value(1.8)}), Reply::success());
    // A boolean is compared with the probe's flag instead of its number, and the failure prints
    // all that the probe holds.
    EXPECT_EQ(exec(Step::AssertValue{"level", qev::json::Value(true)}),
              retry(R"("level": expected true, probe text="" value=1.4 flag=false)"));
    // An array has no counterpart in the probe, so it fails like any mismatch and is not rejected
    // as a malformed step.
    EXPECT_EQ(exec(Step::AssertValue{"level", qev::json::Value(qev::json::Array{})}),
              retry(R"("level": expected [], probe text="" value=1.4 flag=false)"));
    ASSERT_EQ(exec(Step::SetValue{"level", 3.0}), Reply::success());
    // The widget may echo the new value; the step's own events come first
    // and last.
    const std::vector<tree::NodeEvent> moved = events_to(slider);
    // front() and back() below need events to look at, and two are the least a set may post.
    ASSERT_GE(moved.size(), 2u);
    // Changing comes before the commit, as it does when a user moves the knob and lets go.
    EXPECT_EQ(moved.front(), tree::NodeEvent(events::ValueChanging{3.0}));
    EXPECT_EQ(moved.back(), tree::NodeEvent(events::ValueCommitted{3.0}));
    // The probe follows the new value, so the step changed the slider and did not merely post
    // events.
    EXPECT_EQ(exec(Step::AssertValue{"level", qev::json::Value(3)}), Reply::success());
}

TEST_F(Executor, SubmitCommitsTheFieldAndRunsItsSubmitAction) {
    auto text = qev_reactive::Signal<std::string>::create("");
    std::vector<std::string> submitted;
    // The action reads the signal when it runs, so the recorded string shows that the typed text
    // was stored before the submit arrived.
    const NodeId field = build(qev_pieces::TextField(text)
                                   .on_submit([&] { submitted.push_back(text.get_untracked()); })
                                   .id("search"));
    ASSERT_EQ(exec(Step::Input{.id = "search", .text = "Radio One"}), Reply::success());
    ASSERT_EQ(exec(Step::Submit{"search"}), Reply::success());
    EXPECT_EQ(events_to(field).back(), tree::NodeEvent(events::Submitted{}));
    EXPECT_EQ(submitted, std::vector<std::string>{"Radio One"});
    // The id differs in case alone, so no field is found, and the action must not run a second
    // time.
    EXPECT_EQ(exec(Step::Submit{"Search"}), retry(R"(no element "Search")"));
    EXPECT_EQ(submitted.size(), 1u);
}

TEST_F(Executor, SelectRefusesPositionsTheElementCannotHoldAndActivatePassesItsIndex) {
    std::vector<std::string> selected;
    std::vector<std::string> activated;
    // Three rows whose key is the row's own text, so the callbacks below receive "a", "b" or "c".
    auto list = qev_pieces::List<std::string, std::string>(
        {0, 30.0},
        [] {
            return std::vector<std::string>{"a", "b", "c"};
        },
        [](const std::string& s) { return s; },
        [](qev_pieces::RowSignals<std::string, std::string> row) {
            return qev_pieces::Label(row.item.get_untracked());
        });
    // Both callbacks get the row's key while the steps speak of positions, so the list has to
    // translate: position 1 arrives here as "b".
    list.on_select = [&](std::string key) { selected.push_back(std::move(key)); };
    list.on_activate = [&](std::string key) { activated.push_back(std::move(key)); };
    const NodeId node = build(std::move(list).id("stations"));
    const NodeId picker = build(qev_pieces::Picker(std::vector<std::string>{"x", "y"},
                                                   qev_reactive::Signal<int64_t>::create(0))
                                    .id("choice"));
    build(qev_pieces::Label(std::string("plain")).id("plain"));
    // Building the list and picker may already have posted events. They are dropped so that the
    // indices compared at the end come from the steps.
    posted.clear();

    // A negative index, or one too large for a toolkit position such as 1 << 32, can never become
    // valid and is final. An index just past the end is retryable, because the list may still grow
    // to hold it.
    const struct {
        Step::Select step;
        Reply reply;
    } cases[] = {
        {{"stations", 1}, Reply::success()},
        {{"stations", -1}, final(R"(select "stations" -1: index out of bounds)")},
        {{"stations", int64_t{1} << 32},
         final(R"(select "stations" 4294967296: index out of bounds)")},
        {{"stations", 3}, retry(R"(select "stations" 3: index out of bounds)")},
        {{"choice", 1}, Reply::success()},
        {{"choice", 2}, retry(R"(select "choice" 2: index out of bounds)")},
        // An element that tells no count takes any position a toolkit holds.
        {{"plain", 7}, Reply::success()},
        {{"plain", -1}, final(R"(select "plain" -1: index out of bounds)")},
        {{"stations", 0}, Reply::success()},
        {{"station", 0}, retry(R"(no element "station")")},
    };
    // The cases run in order against the same pieces. The accepted ones on "stations" are 1 and
    // then 0, which gives the keys "b" and "a" at the end.
    for (const auto& c : cases)
        EXPECT_EQ(exec(c.step), c.reply) << c.step.id << " " << c.step.index;
    // An activation index reaches the list as it is and is ignored there.
    EXPECT_EQ(exec(Step::Activate{"stations", 2}), Reply::success());
    // Unlike a selection, an activation is not checked against the row count. The step succeeds
    // and posts its event, but position 3 has no row, so on_activate is not called.
    EXPECT_EQ(exec(Step::Activate{"stations", 3}), Reply::success());
    EXPECT_EQ(exec(Step::Activate{"station", 0}), retry(R"(no element "station")"));

    std::vector<tree::NodeEvent> indices;
    // Events of other kinds may lie between these, so just the two that carry an index are kept.
    for (const tree::NodeEvent& e : events_to(node))
        if (std::holds_alternative<events::Selected>(e) ||
            std::holds_alternative<events::Activated>(e))
            indices.push_back(e);
    EXPECT_EQ(indices, (std::vector<tree::NodeEvent>{events::Selected{1}, events::Selected{0},
                                                     events::Activated{2}, events::Activated{3}}));
    // The refused index 2 posted nothing; the picker saw the accepted 1 alone.
    EXPECT_EQ(events_to(picker), std::vector<tree::NodeEvent>{events::Selected{1}});
    EXPECT_EQ(selected, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(activated, std::vector<std::string>{"c"});
}

TEST_F(Executor, AssertNoPlaceholdersNamesTheKindsNotAllowed) {
    // The kinds only grow over the process: whatever earlier tests drew is
    // allowed here.
    const std::vector<std::string> before = qev_spec::placeholder_kinds();
    // The kinds seen so far form the base of the allow list, so the steps below report the two new
    // kinds and nothing left over from before.
    qev_script::Texts allow(before.begin(), before.end());
    EXPECT_EQ(exec(Step::AssertNoPlaceholders{allow}), Reply::success());

    // "zz-web" is reported before "zz-map", yet the reply lists the map first: kinds are sorted,
    // not kept in the order they appeared.
    qev_spec::warn_placeholder("qev.zz-web", "test");
    qev_spec::warn_placeholder("qev.zz-map", "test");
    const auto listing = [](const char* kinds) {
        return retry(std::string("rendered a placeholder for ") + kinds +
                     " \u2014 no renderer on this backend. Enable the piece's feature for this "
                     "toolkit, or add the kind to `allow:` if the gap is intended.");
    };
    EXPECT_EQ(exec(Step::AssertNoPlaceholders{allow}), listing("qev.zz-map, qev.zz-web"));
    // The wrong case leaves "qev.zz-map" in the report, while the exact "qev.zz-web" takes the
    // other one out.
    allow.push_back("QEV.ZZ-MAP");
    allow.push_back("qev.zz-web");
    EXPECT_EQ(exec(Step::AssertNoPlaceholders{allow}), listing("qev.zz-map"))
        << "allowed kinds match byte for byte";
    allow.push_back("qev.zz-map");
    EXPECT_EQ(exec(Step::AssertNoPlaceholders{allow}), Reply::success());
}

TEST_F(Executor, DisplayedTextIsComparedWithoutIsolationMarks) {
    // U+2068 and U+2069 isolate the direction of inserted text and are invisible on screen, so a
    // script would not know to write them.
    build(qev_pieces::Label(std::string("Playing \u2068Radio One\u2069")).id("status"));
    EXPECT_EQ(exec(Step::AssertText{.id = "status", .text = "Playing Radio One"}),
              Reply::success());
    // Omitted text means an empty expectation, not a skipped check. The failure message shows the
    // found text without the marks too.
    EXPECT_EQ(exec(Step::AssertText{.id = "status"}),
              retry(R"("status": expected "", found "Playing Radio One")"));
}

TEST_F(Executor, MenuStepsFindItemsByIdLabelRoleAndPath) {
    namespace menu = qev_core::menu;
    std::vector<std::string> ran;
    // Registers a command that records its name and returns its id. `name` is copied into the
    // command, which runs long after this call, while `ran` is shared.
    const auto action = [&](std::string name) {
        return menu::register_action([&ran, name] { ran.push_back(name); });
    };
    const auto item = [](std::string label, uint64_t id,
                         menu::MenuRole role = menu::MenuRole::None) {
        menu::Item i;
        i.label = std::move(label);
        i.action = id;
        i.role = role;
        return menu::MenuEntry(std::move(i));
    };
    menu::Item off;
    off.label = "Off";
    off.action = action("off");
    off.enabled = false;
    // This entry has an element id but no action, so there is nothing for a step to call.
    menu::Item native;
    native.label = "Native";
    native.element_id = "menu-native";
    *qev_core::core_state().menus.borrow_mut() = {
        menu::Submenu{"File", {item("Open", action("file-open")), native}},
        menu::Submenu{"Edit",
                      {item("Duplicate", action("copy"), menu::MenuRole::Copy), off,
                       menu::Submenu{"Recent", {item("Open", action("recent-open"))}}}}};

    EXPECT_EQ(exec(Step::Menu{}), final("menu: needs `id:`, `item:` or `key:`"));
    // "Open" stands in File and in the nested Recent menu. The search covers submenus at any depth
    // here and refuses to choose, listing the path of each match. It is final, since trying again
    // would find the same two.
    EXPECT_EQ(exec(Step::Menu{.item = "Open"}),
              final("menu: \"Open\" is ambiguous \u2014 disambiguate with path: "
                    "[\"File\", \"Edit \u25b8 Recent\"]"));
    // The path need not start at the top: "Recent" is enough to single out the item under Edit.
    EXPECT_EQ(exec(Step::Menu{.item = "Open", .path = qev_script::Texts{"Recent"}}),
              Reply::success());
    // The copy role is what "qev-copy" finds. The item's label is "Duplicate", so it was not
    // matched by name.
    EXPECT_EQ(exec(Step::Menu{.key = "qev-copy"}), Reply::success());
    // A disabled item is found and then refused, so its action does not run.
    EXPECT_EQ(exec(Step::Menu{.item = "Off"}), final("menu: \"Off\" is disabled"));
    EXPECT_EQ(exec(Step::Menu{.id = "menu-native"}),
              final("menu: id \"menu-native\" runs a native selector (no qev action) \u2014 not "
                    "invokable from qevscript"));
    // An absent item is retryable, unlike a disabled or ambiguous one.
    EXPECT_EQ(exec(Step::Menu{.item = "Close"}), retry("menu: no item \"Close\""));
    // Two of the steps above succeeded, and their commands ran in that order; the refusals ran
    // nothing.
    EXPECT_EQ(ran, (std::vector<std::string>{"recent-open", "copy"}));
    // The menus live in the core state, not in the fixture, so they are emptied here to keep them
    // from later tests.
    qev_core::core_state().menus.borrow_mut()->clear();
}

TEST_F(Executor, ToolbarStepsPassTheArgumentTheItemsKindNeeds) {
    namespace toolbar = qev_core::toolbar;
    // Receives the arguments of successful steps. One handler serves several items, so the type of
    // each entry tells which kind of item was used.
    std::vector<toolbar::ToolbarActionArg> args;
    const uint64_t handler =
        toolbar::register_action([&](const toolbar::ToolbarActionArg& a) { args.push_back(a); });
    toolbar::NativeToolbarItem cut{.id = "tb-cut", .label = "Cut"};
    // Three segments make 0 to 2 the valid indices; 3 is refused with the count in the message.
    cut.kind = toolbar::kinds::Segmented{{{"a"}, {"b"}, {"c"}}};
    cut.action = handler;
    toolbar::NativeToolbarItem mute{.id = "tb-mute", .label = "Mute"};
    mute.kind = toolbar::kinds::Toggle{};
    mute.action = handler;
    // No action is set, which is what "has no command" refers to; the item itself is enabled.
    toolbar::NativeToolbarItem idle{.id = "tb-idle", .label = "Idle"};
    toolbar::NativeToolbarItem off{.id = "tb-off", .label = "Off"};
    off.action = handler;
    off.enabled = false;
    // Toolbar steps look items up among the installed toolbars, so the list is filled directly
    // instead of building a piece.
    qev_core::core_state().toolbar_installed.borrow_mut()->push_back(
        toolbar::InstalledToolbar{{}, {cut, mute, idle, off}});

    struct Case {
        Step::Toolbar step;
        Reply reply;
    };
    // The item's kind decides what the step must supply: an index for segments, a state for a
    // toggle. Text, when given, wins over `on`, so the case with "loud" and false hands over the
    // string. Wrong or missing arguments are final; an unknown item is retryable.
    const Case cases[] = {
        {{.item = "tb-cut"}, final("toolbar: \"tb-cut\" is segmented \u2014 say `index: <n>`")},
        {{.item = "tb-cut", .index = 3}, final("toolbar: \"tb-cut\" has 3 segments, asked for 3")},
        {{.item = "tb-cut", .index = 2}, Reply::success()},
        {{.item = "tb-mute"},
         final("toolbar: \"tb-mute\" is a toggle \u2014 say `on: true` or `on: false`")},
        {{.item = "tb-mute", .on = true}, Reply::success()},
        {{.item = "tb-mute", .text = "loud", .on = false}, Reply::success()},
        {{.item = "tb-idle"}, final("toolbar: \"tb-idle\" has no command")},
        {{.item = "tb-off"}, final("toolbar: \"tb-off\" is disabled")},
        {{.item = "tb-none"}, retry("toolbar: no item \"tb-none\"")},
    };
    for (const Case& c : cases) EXPECT_EQ(exec(c.step), c.reply) << c.step.item;
    // Three accepted steps give three arguments: the index as an unsigned number, the state as a
    // boolean and the text as a string. A refused step must not reach the handler.
    EXPECT_EQ(args,
              (std::vector<toolbar::ToolbarActionArg>{uint64_t{2}, true, std::string("loud")}));
    // This state outlives the fixture, and its items refer to a handler that writes to the local
    // `args`.
    qev_core::core_state().toolbar_installed.borrow_mut()->clear();
}

TEST_F(Executor, RoutesAndLinksGoThroughTheRegisteredNavigator) {
    // With no navigator registered there is no current route; the step reports None and may be
    // retried.
    EXPECT_EQ(exec(Step::AssertRoute{"x"}), retry(R"(expected route "x", current None)"));
    // The closures in `nav` hold this pointer by value and the navigator is copied around by
    // registration, so the shared string is what keeps open, route and the test in agreement.
    auto current = std::make_shared<std::string>("browse");
    qev_core::nav::Navigator nav;
    // Returning false tells the caller that the segment is unknown, which the steps turn into "no
    // route".
    nav.open = [current](const std::string& segment) {
        if (segment != "playing" && segment != "browse") return false;
        *current = segment;
        return true;
    };
    nav.pop = [] { return false; };
    nav.name = [] { return std::string("nav"); };
    // Declines whatever it is offered; the link below still arrives, through open.
    nav.accept = [](const std::string&) { return false; };
    nav.route = [current] { return std::vector<std::string>{*current}; };
    nav.is_active = [] { return true; };
    const uint64_t id = qev_core::nav::register_navigator(nav);

    EXPECT_EQ(exec(Step::Navigate{"zzz"}), retry(R"(no route "zzz")"));
    EXPECT_EQ(exec(Step::DeepLink{"x://playing"}), Reply::success());
    EXPECT_EQ(*current, "playing");
    EXPECT_EQ(exec(Step::AssertRoute{"playing"}), Reply::success());
    EXPECT_EQ(exec(Step::DeepLink{"x://nowhere"}), retry(R"(no route for "x://nowhere")"));
    EXPECT_EQ(exec(Step::Navigate{"browse"}), Reply::success());
    EXPECT_EQ(exec(Step::AssertRoute{"browse"}), Reply::success());
    // The registry keeps the navigator until its id is given back; left in, it would answer the
    // routes of later tests.
    qev_core::nav::unregister_navigator(id);
}

TEST_F(Executor, SizeClassNamesAreExactAndForceTheMainWindowsClass) {
    namespace ambient = qev_core::ambient;
    // Names are case-sensitive, and an unknown one is final because it is a mistake in the script,
    // not a state of the window.
    EXPECT_EQ(exec(Step::SizeClass{"Medium"}),
              final("size_class: unknown width \"Medium\" "
                    "(auto|compact|medium|expanded|large|extra-large)"));
    // Heights have their own, shorter list: "auto", "large" and "extra-large" are widths and not
    // offered here.
    EXPECT_EQ(exec(Step::SizeClass{"medium", "tall"}),
              final("size_class: unknown height \"tall\" (compact|medium|expanded)"));
    // Without a height the class becomes Expanded in that direction.
    ASSERT_EQ(exec(Step::SizeClass{"medium"}), Reply::success());
    EXPECT_EQ(ambient::current_size_class(),
              ambient::SizeClass::of(ambient::HeightClass::Expanded, ambient::WidthClass::Medium));
    // Having nothing to pop counts as a failure in the compact class alone; in a medium window the
    // same step succeeds.
    EXPECT_EQ(exec(Step::NavBack{}), Reply::success()) << "nothing to pop, but not compact";
    ASSERT_EQ(exec(Step::SizeClass{"compact", "compact"}), Reply::success());
    EXPECT_EQ(exec(Step::NavBack{}), retry("nothing to pop"));
    ASSERT_EQ(exec(Step::SizeClass{"expanded"}), Reply::success());
    // The step compares the class of the wanted size with the one in force. 900 by 700 is Expanded
    // in width, as forced in the line before, so it passes.
    EXPECT_EQ(exec(Step::Resize{.width = 900, .height = 700}), Reply::success());
    EXPECT_EQ(exec(Step::Resize{.width = 900}), Reply::success()) << "no height: nothing to check";
    // 599.5 falls just under the breakpoint and is Compact, while the window still reports the
    // forced Expanded class. The failure is retryable, since a real resize can take effect later.
    EXPECT_EQ(exec(Step::Resize{.width = 599.5, .height = 700}),
              retry("resize to 599.5x700 wants width Compact, window reports Some(SizeClass { "
                    "width: Expanded, height: Expanded }) (a width within a few points of a "
                    "breakpoint can fall the other side of it once safe-area insets come out "
                    "\u2014 aim for mid-bucket)"));
    // Lifts the forced class, which is otherwise kept beyond this step.
    EXPECT_EQ(exec(Step::SizeClass{"auto"}), Reply::success());
}

TEST_F(Executor, ScreenshotsSettleThenCaptureAndGiveUpAfterThirtyFailures) {
    // Without a main widget there is nothing to capture and nothing to settle.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(exec(Step::Screenshot{.in_process = true}),
                  retry("the window has nothing to capture yet"))
            << i;
    // Once 30 attempts have failed, the step answers ok with this flag set, so a script can go on
    // without a picture instead of waiting forever.
    Reply unsupported = Reply::success();
    unsupported.screenshot_unsupported = true;
    EXPECT_EQ(exec(Step::Screenshot{.in_process = true}), unsupported);
    EXPECT_EQ(exec(Step::Screenshot{.in_process = true}), unsupported) << "no capture ever worked";
    // An unknown window is still reported after the step has given up on captures, so a misspelt
    // name does not pass as an unsupported screenshot.
    EXPECT_EQ(exec(Step::Screenshot{.window = "nowhere", .in_process = true}),
              retry(R"(no window "nowhere")"));

    build(qev_pieces::Label(std::string("shown")).id("shown"));
    // From here on there is a main widget to capture. Having given up before does not prevent a
    // real capture now.
    record->main_root = qev_gtk::ObjectRef<GtkWidget>::retain(content);
    ASSERT_TRUE(qev_gtk_test::await_frames(content));
    Reply reply;
    // Collects the replies from before the capture, to check that the step waited for the window
    // to settle and failed for no other reason.
    std::vector<Reply> settling;
    // The predicate latches: a further attempt would start the next request.
    const bool captured = qev_gtk_test::iterate_until([&] {
        if (reply.ok) return true;
        // The name points out of the output folder. The picture travels in the reply as base64,
        // and the checks at the end see that no file appeared at either place the name could lead
        // to.
        reply = exec(Step::Screenshot{.name = "../escape.png", .in_process = true});
        if (!reply.ok) settling.push_back(reply);
        return reply.ok;
    });
    ASSERT_TRUE(captured);
    EXPECT_FALSE(settling.empty()) << "the first attempt asks for a frame";
    for (const Reply& r : settling) EXPECT_EQ(r, retry("ui transitions still settling"));
    // The picture is dereferenced next, so the test must stop here if the reply has none.
    ASSERT_TRUE(reply.png_base64);
    const auto png = qev::base64_decode(*reply.png_base64);
    ASSERT_TRUE(png);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    // The whole window, though its content draws only one short label.
    const auto be32 = [&](size_t at) {
        // PNG stores its sizes with the high byte first. The cast to uint8_t keeps bytes of 0x80
        // and above from being sign-extended.
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>((*png)[at + i]);
        return v;
    };
    // The signature takes 8 bytes, and the length and type of the first chunk 8 more, so the width
    // starts at byte 16 and the height at 20; 24 bytes hold both.
    ASSERT_GE(png->size(), 24u);
    EXPECT_EQ(be32(16), static_cast<uint32_t>(gtk_widget_get_width(window)));
    EXPECT_EQ(be32(20), static_cast<uint32_t>(gtk_widget_get_height(window)));
    EXPECT_FALSE(fs::exists(fs::path("..") / "escape.png"));
    EXPECT_FALSE(fs::exists(qev_spec::output_dir() / ".." / "escape.png"));

    // The condition below skips the step once `reply` is ok, so the earlier success has to be
    // cleared first.
    reply = Reply{};
    ASSERT_TRUE(qev_gtk_test::iterate_until([&] {
        // This form settles too, so it may need several turns of the loop, but it ends in a plain
        // success without a picture.
        if (!reply.ok) reply = exec(Step::Screenshot{.in_process = false});
        return reply.ok;
    }));
    EXPECT_EQ(reply, Reply::success()) << "no capture when not in process";
}

TEST_F(Executor, WebEvaluationNeedsAnEvaluatorAndPendingEvaluationsAreBounded) {
    build(qev_pieces::Label(std::string("page")).id("page"));
    // The label has no evaluator, so the step is final. The entries registered by hand further
    // down are found before an evaluator is looked for, which is how the same label can serve the
    // remaining checks.
    EXPECT_EQ(exec(Step::WebEval{.id = "page", .script = "1"}),
              final("web_eval \"page\": not a web view (or no webview piece registered an "
                    "evaluator)"));
    EXPECT_EQ(exec(Step::WebEval{.id = "web", .script = "1"}), retry(R"(no element "web")"));

    // 0 to 64 makes 65 entries for a table that holds 64, so the last registration pushes out
    // entry "0".
    for (int i = 0; i <= 64; ++i)
        qev_script::register_eval("page", std::to_string(i),
                                  std::make_shared<qev_script::EvalSlot>());
    EXPECT_EQ(qev_script::pending_eval_count(), 64u);
    EXPECT_EQ(qev_script::pending_eval("page", "0"), nullptr) << "the oldest was dropped";
    ASSERT_NE(qev_script::pending_eval("page", "64"), nullptr);

    // A pending entry polls until its 26th attempt, then the next starts anew.
    auto slot = std::make_shared<qev_script::EvalSlot>();
    // The slot has no result, so the step finds the entry and keeps answering that it waits.
    qev_script::register_eval("page", "late", slot);
    // These are attempts 1 to 25; the entry must survive them.
    for (int i = 1; i < 26; ++i)
        ASSERT_EQ(exec(Step::WebEval{.id = "page", .script = "late"}),
                  retry("web_eval \"page\": awaiting the engine"));
    ASSERT_NE(qev_script::pending_eval("page", "late"), nullptr);
    // Attempt 26 drops the entry, whatever it replies. Without that limit, an engine that never
    // answers would hold the step on one dead request.
    exec(Step::WebEval{.id = "page", .script = "late"});
    EXPECT_EQ(qev_script::pending_eval("page", "late"), nullptr);

    struct Case {
        // A value is the engine's answer as JSON text; the error side is a message, which the
        // reply repeats as retryable.
        std::expected<std::string, std::string> answer;
        Step::WebEval step;
        Reply reply;
    };
    // A JSON string is compared without its quotes, so "hi" in quotes matches hi, while other
    // results are compared as they are written. When both `contains` and `text` are given, both
    // must hold: the empty `contains` is found in any result, and the step then fails on `text`.
    const Case cases[] = {
        {R"("hi")", {.text = "hi"}, Reply::success()},
        {"2", {.text = "2"}, Reply::success()},
        {"{\"a\":1}", {.contains = "a"}, Reply::success()},
        {"plain",
         {.contains = "x"},
         retry(R"(web_eval "page": result "plain" does not contain "x")")},
        {"plain",
         {.contains = "", .text = "other"},
         retry(R"(web_eval "page": result "plain", expected "other")")},
        {std::unexpected("boom"), {}, retry(R"(web_eval "page": boom)")},
    };
    // The slot is filled before the step runs, so the first attempt finds a finished evaluation.
    for (const Case& c : cases) {
        auto answered = std::make_shared<qev_script::EvalSlot>();
        answered->result = c.answer;
        qev_script::register_eval("page", "answered", answered);
        // The lookup uses the id and the script text together, so both must equal what was
        // registered above.
        Step::WebEval step = c.step;
        step.id = "page";
        step.script = "answered";
        EXPECT_EQ(exec(step), c.reply);
        // An answer is used up whether it satisfied the step or not; a retry therefore evaluates
        // again and does not judge the stale result.
        EXPECT_EQ(qev_script::pending_eval("page", "answered"), nullptr);
    }
}

TEST_F(Executor, RowStepsWrapTheListsRefusals) {
    // A label holds neither rows nor a tree, so each step gets as far as the refusal of the node
    // and shows how it is worded.
    build(qev_pieces::Label(std::string("plain")).id("plain"));
    EXPECT_EQ(exec(Step::DeleteRow{"plain", 0}),
              final(R"(delete_row "plain" 0: no list at this node)"));
    EXPECT_EQ(exec(Step::Reorder{"plain", 1, 2}),
              final(R"(reorder "plain" 1->2: no list at this node)"));
    // The edge is checked before the node: the complaint is about "Leading", not about the missing
    // list. Case matters here as well.
    EXPECT_EQ(exec(Step::SwipeRow{.id = "plain", .edge = "Leading"}),
              final(R"(swipe_row "plain": edge "Leading" (leading|trailing))"));
    EXPECT_EQ(exec(Step::SwipeRow{.id = "plain", .row = 4}),
              final(R"(swipe_row "plain" 4: no list at this node)"));
    // Tree steps name their row by key, but a node without a tree is refused before the key is
    // looked up.
    EXPECT_EQ(exec(Step::Expand{.id = "plain", .row = "a"}),
              final(R"(expand "plain": no tree at this node)"));
    EXPECT_EQ(exec(Step::TreeMove{.id = "plain", .row = "a"}),
              final(R"(tree_move "plain": no tree at this node)"));
    EXPECT_EQ(exec(Step::ScrollTo{.id = "plain", .edge = "middle"}),
              final(R"(scroll_to: unknown edge "middle" (top|bottom|leading|trailing))"));
    // With an offset the element itself must be the scroll piece. Without one the step looks for a
    // scroll around it, hence the two messages. Both are retryable.
    EXPECT_EQ(exec(Step::ScrollTo{.id = "plain", .y = 300}),
              retry(R"(scroll_to: "plain" is not a realized scroll piece)"));
    EXPECT_EQ(exec(Step::ScrollTo{.id = "plain"}),
              retry(R"(scroll_to: "plain" has no enclosing scroll)"));
}

// Two top-level rows named by key text; moves of row 1 are refused.
class KeyedOutline final : public qev_core::OutlineRowModel {
  public:
    std::optional<double> fixed_row_height() const override { return 20.0; }
    uint64_t row_count() const override { return 2; }
    // Turns a step's key into a row number; no value here is what becomes the "no row" and "no
    // parent row" replies.
    std::optional<uint64_t> row_for_key(std::string_view key) const override {
        if (key == "a") return 0;
        if (key == "b") return 1;
        return std::nullopt;
    }
    bool movable() const override { return true; }
    // Row 1, which is "b", may not be moved, wherever it is meant to go.
    bool move_refused(uint64_t row, std::optional<uint64_t>, uint64_t, uint64_t) const override {
        return row == 1;
    }
    // Records the move without changing the rows. 99 marks a move to the top level, since it
    // cannot be mistaken for one of the two rows.
    void move_outline_row(uint64_t row, std::optional<uint64_t> parent, uint64_t index,
                          uint64_t) override {
        moves.push_back({row, parent.value_or(99), index});
    }
    // Row, new parent and index of each accepted move, in that order.
    std::vector<std::array<uint64_t, 3>> moves;
};

TEST_F(Executor, OutlineStepsNameRowsByKey) {
    // The leaf is mounted directly because the test supplies its own row model. It still runs
    // under `owner`, as build() would do.
    const NodeId node = qev_reactive::with_owner(owner, [&] {
        return qev_core::tree::mount_leaf(
            tree::root_node(), qev_spec::PieceKind::Tree,
            qev::AnyValue::make<qev_spec::TreeProps>(qev_spec::TreeProps{}), {});
    });
    // Steps look elements up by this id, which a piece would set through .id().
    tree::set_accessibility(node, "outline");
    auto rows = std::make_shared<KeyedOutline>();
    // The tree and the test share the model, so the test can read the recorded moves afterwards.
    tree::with_tree([&](tree::NativeTree& t) { t.set_outline_model(node, rows); });

    EXPECT_EQ(exec(Step::Expand{.id = "outline", .row = "b", .expanded = true}), Reply::success());
    // The key "b" has become row 1 in the event.
    EXPECT_EQ(events_to(node), std::vector<tree::NodeEvent>{(events::RowExpanded{1, true})});
    EXPECT_EQ(exec(Step::Expand{.id = "outline", .row = "z"}),
              retry(R"(expand "outline": no row "z")"));
    // The row and its parent are looked up separately, so a wrong parent has its own message. Both
    // are retryable, since rows can still appear.
    EXPECT_EQ(exec(Step::TreeMove{.id = "outline", .row = "a", .parent = "z"}),
              retry(R"(tree_move "outline": no parent row "z")"));
    // The row exists but the model refuses the move, so the answer is final.
    EXPECT_EQ(exec(Step::TreeMove{.id = "outline", .row = "b"}),
              final(R"(tree_move "outline" "b": move denied by the guard)"));
    EXPECT_EQ(exec(Step::TreeMove{.id = "outline", .row = "a", .parent = "b", .index = 0}),
              Reply::success());
    // One triple for the one accepted move: row 0 under parent 1 at index 0. The denied move must
    // not have reached the model.
    EXPECT_EQ(rows->moves, (std::vector<std::array<uint64_t, 3>>{{0, 1, 0}}));
    // Rows are also remembered outside the tree, keyed by node, so they are released by hand.
    qev_core::tree_driver::forget_rows_of(node);
}

TEST_F(Executor, ModalAnswersAndStepsWithoutTargets) {
    // A modal may still be presented, so both modal steps are retryable, while a missing undo
    // stack is final.
    EXPECT_EQ(exec(Step::Respond{.text = "x"}), retry("no modal to respond to"));
    EXPECT_EQ(exec(Step::AssertPresented{}), retry("no modal presented"));
    EXPECT_EQ(exec(Step::Undo{}), final("no undo stack installed"));
    // The wanted state, no such window, already holds, so this is a success and not a missing
    // target.
    EXPECT_EQ(exec(Step::CloseWindow{"nowhere"}), Reply::success());
    // These steps find nothing to refuse in this window, and execute() answers each with success.
    for (Step::Operation op :
         {Step::Operation(Step::WaitIdle{}), Step::Operation(Step::Pause{3}),
          Step::Operation(Step::ExpectExit{}), Step::Operation(Step::A11yAudit{})})
        EXPECT_EQ(exec(op), Reply::success());
    // Naming an element narrows the audit to it, so it has to exist.
    EXPECT_EQ(exec(Step::A11yAudit{"nobody"}), retry(R"(a11y_audit: no element "nobody")"));
    // This backend inspects no widget, so whatever a piece declares passes.
    const NodeId labelled = build(qev_pieces::Label(std::string("shown")).id("labelled"));
    tree::update_accessibility(labelled, tree::AccessibilityInfo{.label = "declared", .role = 5});
    EXPECT_EQ(exec(Step::A11yAudit{"labelled"}), Reply::success());
}

TEST_F(Executor, UndoAndRedoHandTheirCommandToTheHistoryHook) {
    auto& hook = qev_core::core_state().history_command_hook;
    // The test relies on starting without a hook, so one left behind by an earlier test would show
    // here.
    ASSERT_EQ(*hook.borrow(), std::nullopt);
    EXPECT_EQ(exec(Step::Redo{}), final("no undo stack installed"));
    std::vector<int> commands;
    *hook.borrow_mut() = qev::SharedFn<void(uint8_t)>([&](uint8_t c) { commands.push_back(c); });
    // With nothing left to redo the hook does nothing, and the step still
    // answers that it ran.
    EXPECT_EQ(exec(Step::Redo{}), Reply::success());
    EXPECT_EQ(exec(Step::Undo{}), Reply::success());
    EXPECT_EQ(exec(Step::Redo{}), Reply::success());
    // Undo is command 0 and redo is 1, so the order redo, undo, redo gives 1, 0, 1.
    EXPECT_EQ(commands, (std::vector<int>{1, 0, 1}));
    *hook.borrow_mut() = std::nullopt;
}

// Steps through the real runner, each from its own requester thread as the
// server's, while this thread turns the main loop. They run side by side so
// that the long waits overlap, and a step that names no wait gets a shorter
// one than the application's.
TEST_F(Executor, TheRunnerRetriesUntilTheElementComesOrTheStepsOwnWaitHasPassed) {
    using Clock = std::chrono::steady_clock;
    // While this lives, what the requester threads post for the main thread goes to GTK's main
    // loop, which this thread turns below.
    const qev_reactive::PosterOverride posters =
        qev_reactive::override_posters(qev_gtk::main_poster());
    // The wait in seconds for steps that name none, handed to run_on_main with each request.
    constexpr double own_wait = 3;
    struct Case {
        const char* name;
        Step::Operation step;
        Reply reply;
        // Both bounds count from the common start `begun`, not from the start of the single
        // request.
        double min_secs;
        double max_secs;
    };
    // The late label comes after 1 s, so its step must end before the 3 s wait does. A timeout of
    // 0 or -1 counts as none given and falls back to 3 s, while 5 replaces it. The final failure
    // is not retried and so ignores the wait.
    const Case cases[] = {
        {"created 1 s later", Step::WaitFor{.id = "late"}, Reply::success(), 0.9, 2.9},
        {"never created", Step::WaitFor{.id = "never"}, retry(R"(no element "never")"), 3, 6},
        {"timeout 0", Step::WaitFor{.id = "never", .timeout_secs = 0},
         retry(R"(no element "never")"), 3, 6},
        {"negative timeout", Step::WaitFor{.id = "never", .timeout_secs = -1},
         retry(R"(no element "never")"), 3, 6},
        {"timeout 5", Step::WaitFor{.id = "never", .timeout_secs = 5},
         retry(R"(no element "never")"), 5, 8},
        {"menu without a selector", Step::Menu{}, final("menu: needs `id:`, `item:` or `key:`"), 0,
         1.5},
    };
    const size_t count = std::size(cases);
    // Sized up front so that each thread writes to its own element and the vector never
    // reallocates under them.
    std::vector<std::pair<Reply, double>> answers(count);
    std::atomic<size_t> answered{0};
    const auto begun = Clock::now();
    // The piece is built from the main loop, on the thread that owns the widgets, while the
    // requesters are already retrying.
    qev_gtk::post_main_after(1000,
                             [this] { build(qev_pieces::Label(std::string("late")).id("late")); });
    std::vector<std::thread> requesters;
    for (size_t i = 0; i < count; ++i) {
        // `i` and the step are copied into the thread, because the loop moves on; the rest is
        // shared by reference and outlives the threads, which are joined below.
        requesters.emplace_back([&, i, step = Step{cases[i].step}] {
            Reply reply = qev_script::run_on_main(step, own_wait);
            const std::chrono::duration<double> took = Clock::now() - begun;
            answers[i] = {std::move(reply), took.count()};
            answered.fetch_add(1);
            qev_reactive::post_to_main([] {});  // wakes the loop below
        });
    }
    const auto deadline = begun + std::chrono::seconds(30);
    // TRUE lets the iteration sleep until something is due, so the deadline is looked at between
    // iterations. A finished requester posts an empty task to end that sleep.
    while (answered.load() < count && Clock::now() < deadline)
        g_main_context_iteration(nullptr, TRUE);
    // Joining makes the threads' writes to `answers` visible here before they are read.
    for (std::thread& t : requesters) t.join();
    for (size_t i = 0; i < count; ++i) {
        const Case& c = cases[i];
        const auto& [reply, secs] = answers[i];
        EXPECT_EQ(reply, c.reply) << c.name;
        EXPECT_GE(secs, c.min_secs) << c.name;
        EXPECT_LE(secs, c.max_secs) << c.name;
    }
}

TEST_F(Executor, RespondAnswersTheShownModalWithTheFirstFieldThatApplies) {
    namespace present = qev_core::present;
    // Presenting needs this in place, so it comes before the first present() call.
    present::install_pump_slot();
    const fs::path tmp = qev_spec::output_dir();
    struct Case {
        Step::Respond step;
        qev_core::PresentResponse response;
    };
    // The first two cases show the order of precedence: text beats a button, and dismiss beats
    // text. With no field given the modal is dismissed. A relative path is resolved in the output
    // folder and tidied, so "in/../picked.txt" becomes picked.txt there, while an absolute one
    // stays.
    const Case cases[] = {
        {{.button = 1, .text = "typed"}, qev_core::EnteredText{"typed"}},
        {{.text = "typed", .dismiss = true}, qev_core::Dismissed{}},
        {{.path = "in/../picked.txt"}, qev_core::ChosenPaths{{(tmp / "picked.txt").string()}}},
        {{.path = "/abs/p.txt"}, qev_core::ChosenPaths{{"/abs/p.txt"}}},
        {{.button = 2}, qev_core::ChosenButton{2}},
        {{}, qev_core::Dismissed{}},
    };
    for (const Case& c : cases) {
        // An answer ends the presentation, so each case presents its own. The title carries
        // isolation marks, which the title checks below leave out.
        present::PendingPresentation pending = present::present(qev_core::AlertRequest{
            "Delete \u2068Radio\u2069?", std::nullopt, {{"Cancel"}, {"Delete"}}});
        EXPECT_EQ(exec(Step::AssertPresented{"Delete Radio?"}), Reply::success());
        // A wrong title does not disturb the modal: it is still there for the answer that follows.
        EXPECT_EQ(exec(Step::AssertPresented{"Keep?"}),
                  retry(R"(modal title "Delete Radio?" != expected "Keep?")"));
        ASSERT_EQ(exec(c.step), Reply::success());
        // An empty waker is enough, because the answer is already there when the future is polled
        // and nobody has to be woken.
        present::Context context{qev_async::Waker()};
        EXPECT_EQ(pending.poll(context), c.response);
        // The modal must be gone before the next case presents another.
        EXPECT_EQ(present::current_modal(), std::nullopt);
    }
    // Lets the loop finish what the presentations queued before the fixture takes the window
    // apart.
    qev_gtk_test::run_pending();
}

TEST(RespondPath, RelativePathsAreTakenAgainstTheTemporaryFolderAndNormalised) {
    const fs::path tmp = qev_spec::output_dir();
    // "." disappears and "b/.." cancels out, which leaves a/c.txt under the temporary folder.
    EXPECT_EQ(qev_script::respond_path("a/./b/../c.txt"), (tmp / "a" / "c.txt").string());
    // A leading ".." is honoured and leads to the folder's parent; the path is not confined to the
    // folder.
    EXPECT_EQ(qev_script::respond_path("../up.txt"),
              (tmp / ".." / "up.txt").lexically_normal().string());
    // An absolute path is returned as written, and even its "./" is kept.
    EXPECT_EQ(qev_script::respond_path("/abs/./kept.txt"), "/abs/./kept.txt");
}

}  // namespace
