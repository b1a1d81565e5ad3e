// Windows open with their own roots and owners, the preferences window is
// opened once and fits its content, and closing the last primary window
// closes the rest and ends the application once.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qev_core/hooks/posted_task.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_core/menu/actions.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_core/windows/windows.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/shell_state.hpp"
#include "qev_test/test_queue.hpp"

using namespace qev_core;
namespace windows = qev_core::windows;

namespace {

// Measures a fixed size; places nothing.
class FixedLayout final : public Layout {
  public:
    // The size is returned whatever is proposed, so a window that fits its content has one
    // predictable answer.
    explicit FixedLayout(Size size) : size_(size) {}
    Size measure(LayoutChildren&, std::span<const NodeId>, ProposedSize) const override {
        return size_;
    }
    void place(LayoutChildren&, std::span<const NodeId>, Rect) const override {}

  private:
    Size size_;
};

// Returns the builder that a window calls with its root. The height is captured by value, so the
// builder can be stored and run long after this call.
windows::WindowContent content_of_height(double height) {
    return [height](NodeId root) {
        tree::mount_layout(root, std::make_shared<FixedLayout>(Size{520, height}), {},
                           tree::LayoutBoundary::No);
    };
}

// Reads the size the tree holds for a root. A root without an entry gives -1 by -1, which no
// expected size in these tests matches.
Size root_entry_size(NodeId root) {
    return tree::with_tree([&](tree::NativeTree& t) {
        for (const tree::RootEntry& e : t.roots()) {
            if (e.node == root) return Size{e.width, e.height};
        }
        return Size{-1, -1};
    });
}

class WindowRegistry : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = &qev_test::FakeToolkit::install_tree();
        main = tree::root_node();
        // The owner hangs directly from the reactive root, so only closing the window is expected
        // to dispose it.
        main_owner = qev_reactive::create_child_owner_of(qev_reactive::root_owner());
        windows::register_main_window(main, main_owner);
        // Counts how often termination is delivered. The callback holds this, so TearDown has to
        // reset the lifecycle before the fixture goes.
        lifecycle::on_lifecycle(lifecycle::LifecyclePhase::WillTerminate,
                                [this] { ++terminations; });
    }
    void TearDown() override {
        // Queued tasks go first, so none can run against state that is being reset. The tree goes
        // last, after the windows, menus and pump services that work on it; these are shared by
        // the whole process and would otherwise leak into the next test.
        queue.drop_queued();
        windows::detail::reset_for_tests();
        lifecycle::detail::reset_for_tests();
        qev_test::reset_menus_and_toolbars();
        tree::pump_services() = tree::PumpServices{};
        tree::install_tree(nullptr);
    }

    // Posted work runs only when a test drives this queue, which lets tests check the state both
    // before and after a deferred close.
    qev_test::TestQueue queue{qev_core::run_posted_task};
    qev_test::FakeToolkit* fake = nullptr;
    NodeId main;
    qev_reactive::OwnerKey main_owner{};
    int terminations = 0;
};

TEST_F(WindowRegistry, NewWindowsNeedAHandlerAndOpen800By600WhenTheMainSizeIsUnknown) {
    // With no handler there is nothing to fill a window with, so an empty id comes back and no
    // window is added.
    EXPECT_TRUE(windows::open_new_window().is_none());
    EXPECT_EQ(windows::open_windows(), std::vector<NodeId>{main});

    // The main window is adopted with a title and no size, which leaves nothing to copy and gives
    // the 800 by 600 below.
    windows::adopt_native_window(windows::WindowSpec{.title = "Qev Lirra"});
    windows::register_window_handler(content_of_height(100));
    const NodeId second = windows::open_new_window();
    ASSERT_FALSE(second.is_none());
    EXPECT_EQ(root_entry_size(second), (Size{800, 600}));
    EXPECT_EQ(windows::open_windows(), (std::vector<NodeId>{main, second}));
    // A new window becomes the active one at once, without waiting for an event from the toolkit.
    EXPECT_EQ(windows::active_window(), second);
    EXPECT_EQ(fake->calls("setup_window"), std::vector<std::string>{fmt::format(
                                               "setup_window(0x{:016x}, false)", second.pack())});
    EXPECT_EQ(tree::child_count(second), 1u) << "the content is built under the window's root";
}

TEST_F(WindowRegistry, PreferencesOpenOnceAndFitTheirContentUpTo640) {
    qev_test::LogCapture capture;
    // Nothing is registered yet, so the request is logged and dropped.
    windows::open_preferences();
    EXPECT_EQ(capture.messages("qev_core::windows"),
              std::vector<std::string>{"open_preferences without register_preferences — ignored"});

    windows::register_preferences(content_of_height(900));
    windows::register_preferences(content_of_height(400));  // the second registration holds
    windows::open_preferences();
    const NodeId preferences = windows::find_window(windows::kPreferencesName);
    ASSERT_FALSE(preferences.is_none());
    // 400 is below the limit of 640, so the window takes exactly the size its content measures.
    EXPECT_EQ(root_entry_size(preferences), (Size{520, 400}));
    EXPECT_EQ(fake->calls("resize_window").size(), 1u) << "the native window follows";
    // The window is already open, so it is presented again: setup_window stays at one call and
    // present_window is called once.
    windows::open_preferences();
    EXPECT_EQ(fake->calls("setup_window").size(), 1u);
    EXPECT_EQ(fake->calls("present_window").size(), 1u) << "brought forward the second time";

    windows::close_window(preferences);
    EXPECT_EQ(terminations, 0) << "an auxiliary window keeps nothing alive";
    // After the close, a new registration and open build the window afresh with the new content.
    windows::register_preferences(content_of_height(900));
    windows::open_preferences();
    // A content height of 900 is cut to 640, while the width of 520 is left alone.
    EXPECT_EQ(root_entry_size(windows::find_window(windows::kPreferencesName)), (Size{520, 640}));
}

TEST_F(WindowRegistry, ClosingTheMainWindowClosesPreferencesAndTerminatesOnce) {
    windows::register_preferences(content_of_height(300));
    windows::open_preferences();
    const NodeId preferences = windows::find_window(windows::kPreferencesName);
    std::vector<std::string> order;
    bool owner_gone_first = false, view_gone_first = false;
    // The handlers below note what is already gone at the moment they run, since checking
    // afterwards could not tell the order of events.
    const qev_reactive::OwnerKey main_content_owner = main_owner;
    // By the time this runs, the view of the closed window has been taken out of the tree.
    windows::on_window_closed(preferences, [&] {
        order.push_back("preferences");
        view_gone_first = !tree::is_live(preferences);
    });
    // The main window's owner is disposed before its closed handler runs, so the handler cannot
    // rely on reactive state held by it.
    windows::on_window_closed(main, [&] {
        order.push_back("main");
        owner_gone_first = !qev_reactive::owner_is_alive(main_content_owner);
    });

    // The close button: the window closes after the event's dispatch.
    tree::post_event(main.pack(), tree::events::CloseRequested{});
    // Posting the event closes nothing by itself. The close waits in the queue, so the window is
    // not torn down while its own event is being handled.
    EXPECT_EQ(order, std::vector<std::string>{});
    ASSERT_TRUE(queue.run_until([&] { return order.size() == 2; }));
    // The main window's handler comes first, and its closing as the last primary window then takes
    // the preferences along.
    EXPECT_EQ(order, (std::vector<std::string>{"main", "preferences"}));
    EXPECT_TRUE(owner_gone_first);
    EXPECT_TRUE(view_gone_first);
    EXPECT_EQ(terminations, 1);
    EXPECT_EQ(windows::open_windows(), std::vector<NodeId>{});
    EXPECT_EQ(fake->calls("close_window").size(), 1u) << "the toolkit closes the main window";
    // Closing a window that is already closed does nothing, so termination is not delivered again.
    windows::close_window(main);
    EXPECT_EQ(terminations, 1);
}

TEST_F(WindowRegistry, AQuitWithWindowsOpenClosesThemAllAndTheirOwnersGo) {
    windows::register_window_handler(content_of_height(100));
    // Opened through the handler, this is a second window beside main, and both must be closed for
    // the application to end.
    const NodeId second = windows::open_new_window();
    ASSERT_FALSE(second.is_none());
    std::vector<std::string> order;
    windows::on_window_closed(main, [&] { order.push_back("main"); });
    windows::on_window_closed(second, [&] { order.push_back("second"); });

    windows::close_all_windows();
    // The handlers run in the order the windows were opened.
    EXPECT_EQ(order, (std::vector<std::string>{"main", "second"}));
    EXPECT_FALSE(qev_reactive::owner_is_alive(main_owner));
    EXPECT_EQ(windows::open_windows(), std::vector<NodeId>{});
    EXPECT_EQ(terminations, 1);
    // Nothing is left open now; the call must still be accepted and must not end the application
    // again.
    windows::close_all_windows();
    EXPECT_EQ(terminations, 1) << "termination is delivered once per run";
}

TEST_F(WindowRegistry, WithoutASeparateWindowPreferencesShowAsACoverOverTheMainRoot) {
    // The toolkit is scripted to refuse a separate window, which sends the preferences down the
    // cover path.
    fake->script.window_outcome = tree::OpenWindowOutcome::Failed;
    windows::register_preferences(content_of_height(300));
    windows::open_preferences();
    // The cover is found under the same name a window would have, so callers need not know which
    // form was used.
    const NodeId cover = windows::find_window(windows::kPreferencesName);
    ASSERT_FALSE(cover.is_none());
    EXPECT_EQ(tree::node_kind(cover), "qev.cover");
    // find_window answers the cover itself, while window_node answers the root it lies over, which
    // is main.
    EXPECT_EQ(windows::window_node(windows::kPreferencesName), main);

    tree::post_event(cover.pack(), tree::events::Dismissed{});  // not shown yet: ignored
    // The cover counts as shown from this event on, so the Dismissed before it had no effect and
    // the next one closes it.
    tree::post_event(cover.pack(), tree::events::Popped{1});    // it appeared
    EXPECT_EQ(fake->calls("fade").size(), 1u);
    tree::post_event(cover.pack(), tree::events::Dismissed{});
    // The cover is removed by queued work, so the queue has to run before its name stops being
    // found.
    ASSERT_TRUE(
        queue.run_until([&] { return windows::find_window(windows::kPreferencesName).is_none(); }));
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(windows::open_windows(), std::vector<NodeId>{main});
}

TEST_F(WindowRegistry, ThePreferencesRegistrationAddsOneMenuItemThatOpensTheWindow) {
    // Connects menu events to the registered actions; without it the MenuAction posted at the end
    // would reach nothing.
    menu::install_pump_dispatch();
    menu::set_menus({menu::Submenu{.title = "File", .children = {menu::Item{.label = "Quit"}}}});
    windows::register_preferences(content_of_height(100));
    const uint64_t action = windows::preferences_action();
    // An action id of 0 stands for no registration.
    ASSERT_NE(action, 0u);
    // The second registration swaps the content but keeps the action id, so the item already in
    // the menu goes on working.
    windows::register_preferences(content_of_height(200));
    EXPECT_EQ(windows::preferences_action(), action) << "registered once";

    const std::vector<menu::MenuEntry> menus = menu::app_menus();
    ASSERT_EQ(menus.size(), 1u);
    const auto& file = std::get<menu::Submenu>(menus.front().value);
    // File started with Quit alone and now has three entries, the preferences item being the last.
    // The second registration added no more.
    ASSERT_EQ(file.children.size(), 3u);
    const auto& preferences = std::get<menu::Item>(file.children.back().value);
    EXPECT_EQ(preferences.role, menu::MenuRole::Preferences);
    EXPECT_EQ(preferences.action, action);

    // Unlike a close request, the menu action is carried out during the post, so the window can be
    // looked up on the next line without running the queue.
    tree::post_event(NodeId::first_root_target, tree::events::MenuAction{action});
    const NodeId opened = windows::find_window(windows::kPreferencesName);
    ASSERT_FALSE(opened.is_none());
    EXPECT_EQ(root_entry_size(opened), (Size{520, 200})) << "the second registration's content";
}

}  // namespace
