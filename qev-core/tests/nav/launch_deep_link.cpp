// The launch deep link: its sources in order, and the start-up task that
// opens it once and leaves the posted slot empty.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "qev_core/nav/deep_link.hpp"
#include "qev_core/nav/router.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/log_capture.hpp"

namespace nav = qev_core::nav;

namespace {

// Covers the three sources of the launch link (the environment variable, the posted slot and the
// link set for the thread) and the start-up task that opens what they yield. The variable outranks
// the posted link, which outranks the thread's. All three outlast a single test, so the fixture
// unsets the variable before each test, puts back its earlier value afterwards, and clears the two
// links and the navigators.
class LaunchDeepLink : public ::testing::Test {
  protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv may no longer be valid
        // after unsetenv. An unset variable leaves saved_ empty, so TearDown can tell it from one
        // set to empty text.
        if (const char* value = std::getenv("QEV_DEEPLINK")) saved_ = value;
        unsetenv("QEV_DEEPLINK");
    }
    void TearDown() override {
        if (saved_) {
            setenv("QEV_DEEPLINK", saved_->c_str(), 1);
        } else {
            unsetenv("QEV_DEEPLINK");
        }
        nav::take_posted_deep_link();
        nav::set_launch_link(std::nullopt);
        nav::reset();
        if (qev_core::tree::tree_installed()) qev_core::tree::install_tree(nullptr);
    }
    std::optional<std::string> saved_;
};

TEST_F(LaunchDeepLink, SourcesAreConsultedInOrderAndEmptyTextCountsAsUnset) {
    EXPECT_EQ(nav::launch_deep_link(), std::nullopt);
    nav::set_launch_link("thread");
    EXPECT_EQ(nav::launch_deep_link(), "thread");
    setenv("QEV_DEEPLINK", "", 1);
    EXPECT_EQ(nav::launch_deep_link(), "thread") << "an empty variable is unset";
    nav::post_deep_link("posted");
    EXPECT_EQ(nav::launch_deep_link(), "posted");
    setenv("QEV_DEEPLINK", "env/route", 1);
    EXPECT_EQ(nav::launch_deep_link(), "env/route");
    EXPECT_TRUE(nav::has_launch_deep_link());

    unsetenv("QEV_DEEPLINK");
    nav::post_deep_link("");
    EXPECT_EQ(nav::launch_deep_link(), std::nullopt)
        << "a posted empty link yields none even with the thread's link set";
    EXPECT_FALSE(nav::has_launch_deep_link());
}

TEST_F(LaunchDeepLink, TheStartUpTaskOpensTheLinkOnceAndEmptiesThePostedSlot) {
    qev_test::FakeToolkit::install_tree();
    std::vector<std::string> opened;
    nav::Navigator n;
    n.open = [&](const std::string& segment) {
        opened.push_back(segment);
        // Only "library" matches, so the later "nowhere" is refused and leads to the warning
        // checked at the end.
        return segment == "library";
    };
    nav::register_navigator(n);

    qev_test::LogCapture capture;
    nav::post_deep_link("library");
    nav::open_launch_deep_link();
    EXPECT_EQ(opened, std::vector<std::string>{"library"});
    // Taking the slot answers whatever is left in it, so nullopt shows that the start-up task had
    // already emptied it.
    EXPECT_EQ(nav::take_posted_deep_link(), std::nullopt);
    EXPECT_EQ(capture.messages("qev_core"), std::vector<std::string>{});

    setenv("QEV_DEEPLINK", "nowhere", 1);
    nav::open_launch_deep_link();
    EXPECT_EQ(capture.messages("qev_core"),
              std::vector<std::string>{"launch deep link nowhere did not match a route"});
}

}  // namespace
