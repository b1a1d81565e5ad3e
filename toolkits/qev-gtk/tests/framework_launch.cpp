// The framework launch's mapping of settings and its frame-scheduler bridge
// (no window: the run itself is covered by the end-to-end test).
#include "qev_gtk/framework_launch.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "qev_core/launch/frame_scheduler.hpp"

namespace {

// Default settings give the title "Qev", no window name and a size of 480 by 640. The second half
// fills in all four fields and expects each one to replace its default, with the integer sizes
// arriving as doubles (1100 becomes 1100.0).
TEST(GtkFrameworkLaunch, RecordTakesTheSettings) {
    qev_core::LaunchSettings settings;
    qev_gtk::LaunchRecord plain = qev_gtk::launch_record_from(settings);
    EXPECT_EQ(plain.title, "Qev");
    EXPECT_EQ(plain.window_name, std::nullopt);
    EXPECT_EQ(plain.width, 480.0);
    EXPECT_EQ(plain.height, 640.0);

    settings.title = "Radio";
    settings.window_name = "main";
    settings.window_width = 1100;
    settings.window_height = 700;
    qev_gtk::LaunchRecord given = qev_gtk::launch_record_from(settings);
    EXPECT_EQ(given.title, "Radio");
    EXPECT_EQ(given.window_name, "main");
    EXPECT_EQ(given.width, 1100.0);
    EXPECT_EQ(given.height, 700.0);
}

TEST(GtkFrameworkLaunch, FramePosterRunsEachScheduledTaskOnce) {
    std::vector<qev_gtk::FrameCallback> posted;
    qev_gtk::LaunchServices services = qev_gtk::core_launch_services({});
    ASSERT_TRUE(services.install_frame_poster);
    // The poster only stores the callback, so the test itself decides when the frame happens.
    services.install_frame_poster(
        [&](qev_gtk::FrameCallback callback) { posted.push_back(callback); });

    int runs = 0;
    EXPECT_TRUE(qev_core::frame::schedule_frame([&] { ++runs; }));
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(runs, 0);  // not before the frame
    posted[0](0.016);
    EXPECT_EQ(runs, 1);
    // The installed poster writes to the local `posted` by reference. The scheduler is cleared
    // before the test returns, or a later schedule_frame would reach a dead vector.
    qev_core::frame::set_frame_scheduler({});
}

}  // namespace
