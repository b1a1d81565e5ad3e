// Size-class buckets, window environments and who may change the effective
// class: size reports, the first root's override and its reset.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

#include "qev/panic.hpp"
#include "qev_core/ambient/window_env.hpp"
#include "qev_core/hooks/reactive_bindings.hpp"
#include "qev_core/hooks/window_root.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/stderr_capture.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::ambient;

TEST(SizeClassBuckets, BoundariesBelongToTheUpperBucket) {
    struct Case {
        double width, height;
        uint8_t width_code, height_code;
        const char* text;
    };
    // Each edge is probed just below and exactly on it: a width of 599.9 gives code 0, 600.0 gives
    // code 1. Widths run from 0 to 4 but heights stop at 2, so a height of 5000 is still Expanded.
    // NaN lands in code 0 on both axes.
    const Case cases[] = {
        {599.9, 479.9, 0, 0, "SizeClass { width: Compact, height: Compact }"},
        {600.0, 480.0, 1, 1, "SizeClass { width: Medium, height: Medium }"},
        {839.9, 899.9, 1, 1, "SizeClass { width: Medium, height: Medium }"},
        {840.0, 900.0, 2, 2, "SizeClass { width: Expanded, height: Expanded }"},
        {1200.0, 0.0, 3, 0, "SizeClass { width: Large, height: Compact }"},
        {1600.0, 5000.0, 4, 2, "SizeClass { width: ExtraLarge, height: Expanded }"},
        {std::nan(""), std::nan(""), 0, 0, "SizeClass { width: Compact, height: Compact }"},
    };
    for (const Case& c : cases) {
        const SizeClass got = size_class_for(c.width, c.height);
        EXPECT_EQ(got.width, c.width_code) << c.width;
        EXPECT_EQ(got.height, c.height_code) << c.height;
        EXPECT_EQ(describe(got), c.text);
    }
}

TEST(SizeClassBuckets, HeightCode255IsUnknownWhateverTheWidth) {
    // Positional braces put the height code first and the width second, so this is height 255 with
    // width 3. It equals unknown() whatever the second number is, while {0, 0} is a real, known
    // class.
    EXPECT_FALSE((SizeClass{255, 3}).is_known());
    EXPECT_EQ((SizeClass{255, 3}), SizeClass::unknown());
    EXPECT_NE((SizeClass{0, 0}), SizeClass::unknown());
    EXPECT_EQ(describe(SizeClass{255, 1}), "SizeClass unknown");
}

TEST(SafeAreaFromEnv, OnlyADecimalNumberSetsTheTopInset) {
    struct Case {
        const char* value;
        double top;
    };
    // A null value stands for an unset variable. Text that is not a number, the empty string and a
    // byte that is not valid UTF-8 all give 0, but a negative number is kept as it is.
    const Case cases[] = {{nullptr, 0.0}, {"24", 24.0},   {"abc", 0.0}, {"-5", -5.0},
                          {"", 0.0},      {"12.5", 12.5}, {"\xff", 0.0}};
    for (const Case& c : cases) {
        qev_test::ScopedEnv env("QEV_SAFE_AREA_TOP", c.value);
        EXPECT_EQ(safe_area_from_env(), (SafeAreaInsets{c.top, 0, 0, 0}))
            << (c.value ? c.value : "(unset)");
    }
}

TEST(CurrentSizeClass, UnknownWithoutATree) {
    // Lookups that need the tree panic elsewhere when none is installed; this one answers with the
    // unknown class instead.
    tree::install_tree(nullptr);
    EXPECT_FALSE(current_size_class().is_known());
}

// Counts the layout flushes the tree runs.
class CountingPasses final : public tree::BasicTreePasses {
  public:
    explicit CountingPasses(int* flushes) : flushes_(flushes) {}
    // The count goes up before the base class does its work, so layout still happens as usual
    // while the test watches how often it runs.
    void flush(tree::NativeTree& t) override {
        ++*flushes_;
        BasicTreePasses::flush(t);
    }

  private:
    // Not owned. The counter has to outlive the tree that holds these passes, which is why the
    // fixture removes the tree in TearDown, before its own fields go away.
    int* flushes_;
};

class WindowEnvTest : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_test::FakeToolkit::install_tree(480, 640, nullptr,
                                            std::make_unique<CountingPasses>(&flushes));
        root = tree::with_tree([](tree::NativeTree& t) { return t.first_root(); });
        // Zeroed after the tree is installed, so that a flush made during setup is not counted
        // against the test.
        flushes = 0;
    }
    void TearDown() override {
        // Both records are dropped by id, so the next test starts with unknown classes and new
        // signals.
        forget_window_env(root);
        forget_window_env(other);
        tree::install_tree(nullptr);
        // A leftover current window would take precedence over the first root in
        // current_size_class, so it is cleared for the next test.
        core_state().current_window = NodeId{};
    }

    // An effect under a fresh owner that records every class it reads.
    void follow(std::function<SizeClass()> read) {
        // The owner is kept in the fixture so that a test can add further effects to it and
        // dispose of it. The effect runs once on creation, which puts the first entry in seen, and
        // again in flush_effects after a class it read has changed.
        owner = qev_reactive::create_root_owner();
        qev_reactive::with_owner(
            owner, [&] { qev_reactive::create_effect([this, read] { seen.push_back(read()); }); });
    }

    int flushes = 0;
    NodeId root;
    // This id is never mounted in the tree; environment records are made for it on lookup all the
    // same.
    const NodeId other{9, 42};
    qev_reactive::OwnerKey owner{};
    std::vector<SizeClass> seen;
};

TEST_F(WindowEnvTest, LookupsShareTheRecordPerRootAndAFreshOneAfterForgetting) {
    const WindowEnv a = window_env(root);
    const WindowEnv b = window_env(root);
    EXPECT_EQ(a.size_class, b.size_class);
    EXPECT_EQ(a.window_size_class, b.window_size_class);
    EXPECT_EQ(a.safe_area, b.safe_area);
    // Comparing signals compares which signal it is, not its value: both windows are still unknown
    // here, yet their signals differ.
    const WindowEnv c = window_env(other);
    EXPECT_NE(c.size_class, a.size_class);

    // Writing a known class first makes the forgetting visible: had the old record survived,
    // size_class_at would still answer {1, 1}.
    set_size_class(other, SizeClass{1, 1});
    forget_window_env(other);
    // The copy in c still names the old signal, so a holder of an earlier WindowEnv does not
    // follow the new record.
    EXPECT_NE(window_env(other).size_class, c.size_class);
    EXPECT_FALSE(size_class_at(other).is_known());
    EXPECT_EQ(window_env(root).size_class, a.size_class);  // the other entry survives
}

TEST_F(WindowEnvTest, SignalsOutliveTheOwnerThatAskedFirst) {
    // Set before the first lookup of this window, because the record takes its safe area from the
    // environment when it is made.
    qev_test::ScopedEnv env("QEV_SAFE_AREA_TOP", "24");
    const qev_reactive::OwnerKey asker = qev_reactive::create_root_owner();
    const WindowEnv made = qev_reactive::with_owner(asker, [&] { return window_env(other); });
    // The record was created while this owner was current. If its signals belonged to the owner,
    // the reads below would find them gone.
    qev_reactive::dispose_owner(asker);
    EXPECT_FALSE(made.size_class.get_untracked().is_known());
    EXPECT_EQ(made.safe_area.get_untracked(), (SafeAreaInsets{24, 0, 0, 0}));
}

TEST_F(WindowEnvTest, OnlyABucketChangeReachesReadersAndLaysOut) {
    EXPECT_FALSE(current_size_class().is_known());
    follow([] { return current_size_class(); });
    ASSERT_EQ(seen.size(), 1u);

    // Going from unknown to {1, 1} counts as a change: one layout, and one more run of the effect
    // once effects are flushed.
    set_size_class(root, SizeClass{1, 1});
    qev_reactive::flush_effects();
    EXPECT_EQ(flushes, 1);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen.back(), (SizeClass{1, 1}));

    // Same buckets: the reported class is written, nothing else happens.
    int reported_runs = 0;
    qev_reactive::with_owner(owner, [&] {
        qev_reactive::create_effect([&] {
            window_env(root).window_size_class.get();
            ++reported_runs;
        });
    });
    set_size_class(root, SizeClass{1, 1});
    qev_reactive::flush_effects();
    // One run at creation plus one for the report. The window's own class notifies its readers
    // even when the value is equal, whereas the effective class stays silent and causes no layout.
    EXPECT_EQ(reported_runs, 2);
    EXPECT_EQ(flushes, 1);
    EXPECT_EQ(seen.size(), 2u);
    // The second effect refers to the local reported_runs, so the owner has to go before this
    // function returns.
    qev_reactive::dispose_owner(owner);
}

TEST_F(WindowEnvTest, TheWindowRootHandlerReportsThroughTheService) {
    hooks::WindowRootServices services;
    services.set_size_class = size_class_service();
    const tree::NodeHandler handler = hooks::window_root_handler(root, services);
    handler(tree::events::WindowResized{900.0, 500.0});
    // 900 wide is width code 2 and 500 high is height code 1, which reads as {1, 2} because the
    // height comes first.
    EXPECT_EQ(try_size_class_at(root), (SizeClass{1, 2}));
    handler(tree::events::WindowResized{599.9, 479.9});
    EXPECT_EQ(try_size_class_at(root), (SizeClass{0, 0}));
}

TEST_F(WindowEnvTest, TheCurrentWindowAnswersWhileItsContentIsBuilt) {
    set_size_class(root, SizeClass{1, 2});
    set_size_class(other, SizeClass{0, 0});
    // The current window wins while the callback runs. Once it returns, the lookup falls back to
    // the first root and sees {1, 2} again.
    EXPECT_EQ(with_current_window(other, [] { return current_size_class(); }), (SizeClass{0, 0}));
    EXPECT_EQ(current_size_class(), (SizeClass{1, 2}));
    // Window builds that go through the reactive runtime's slot see the same.
    hooks::install_current_window_slot();
    // The reactive runtime carries the window as a packed id, and the installed slot makes core
    // lookups see it as the current window.
    EXPECT_EQ(qev_reactive::with_current_window(other.pack(), [] { return current_size_class(); }),
              (SizeClass{0, 0}));
    // The previous window has to be restored during unwinding too; otherwise one failed build
    // would leave later lookups answering for the wrong window.
    EXPECT_THROW(with_current_window(other, [] { qev::panic("build failed"); }), qev::Panic);
    EXPECT_EQ(core_state().current_window, NodeId{});
}

TEST_F(WindowEnvTest, ReadingWhileTheTreeIsBorrowedIsAProgrammingError) {
    // The lookup has to borrow the tree to find the first root, and a second borrow inside
    // with_tree panics rather than answering unknown.
    EXPECT_THROW(tree::with_tree([](tree::NativeTree&) { return current_size_class(); }),
                 qev::Panic);
}

TEST_F(WindowEnvTest, TheOverrideHoldsUntilResetOrADifferingReport) {
    reset_root_size_class();  // nothing reported yet: stays unknown
    EXPECT_FALSE(try_size_class_at(root).is_known());

    set_size_class(root, SizeClass{2, 4});
    // From here the counter covers the override and its reset, without the layout caused by the
    // report above.
    flushes = 0;
    set_root_size_class(SizeClass{0, 0});
    EXPECT_EQ(try_size_class_at(root), (SizeClass{0, 0}));
    // The override changes the effective class and leaves the window's reported class alone, which
    // is what reset later goes back to.
    EXPECT_EQ(window_env(root).window_size_class.get_untracked(), (SizeClass{2, 4}));
    set_root_size_class(SizeClass{0, 0});  // no change, no layout
    EXPECT_EQ(flushes, 1);

    reset_root_size_class();
    EXPECT_EQ(try_size_class_at(root), (SizeClass{2, 4}));
    EXPECT_EQ(flushes, 2);
    // The effective class already equals the reported one, so a second reset causes no layout.
    reset_root_size_class();
    EXPECT_EQ(flushes, 2);

    set_root_size_class(SizeClass{0, 0});
    // The report repeats the last reported value, but it differs from the override {0, 0} in
    // force, and that is enough to end the override.
    set_size_class(root, SizeClass{2, 4});  // the wide window reports again
    EXPECT_EQ(try_size_class_at(root), (SizeClass{2, 4}));
}

}  // namespace
