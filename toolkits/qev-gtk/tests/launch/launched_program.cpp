// The launched program: an add-on kind renders through the renderer that its
// renderer list brings, the resource bundle is read at start (an unreadable
// one is one warning), and QEV_AUTODRIVE drives the window after start.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "qev_core/launch/launch.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_gtk/framework_launch.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/launch_run.hpp"
#include "qev_spec/placeholder.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/stderr_capture.hpp"

namespace qev_gtk_test {
// Defined in probe_renderer.cpp, where the renderer's create function adds one for each widget it
// makes. A count of 1 below therefore shows that the add-on renderer itself was called, once.
extern std::atomic<int> probes_created;
}

namespace {

namespace fs = std::filesystem;

TEST(LaunchedProgram, AddOnRendererBundleAndAutodrive) {
    qev_gtk_test::set_test_display_environment();
    const fs::path dir = fs::temp_directory_path() / ("qev-launched-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The file name holds a colon of its own, so the screenshot lands here only if the shot
    // command takes the whole rest of its text as the path.
    const fs::path shot = dir / "a:b.png";
    // The command for an unknown id comes first on purpose: the press and the shot after it must
    // still run.
    const std::string commands = "missing:tap;probe:press;shot:" + shot.string();
    qev_test::ScopedEnv autodrive("QEV_AUTODRIVE", commands.c_str());
    qev_test::ScopedEnv bundle("QEV_GRESOURCE", (dir / "no-such.gresource").c_str());
    qev_test::LogCapture capture;

    int presses = 0;
    // Autodrive starts 800 ms after the window; give it a deadline.
    qev_gtk_test::launch_until(
        "launched",
        [&](qev_core::NodeId root) {
            const qev_core::NodeId probe =
                qev_core::tree::mount_leaf(root, "qev.test.probe", {}, {});
            // This id is what "probe:press" names; without it the press would find no node and the
            // wait would run to its deadline.
            qev_core::tree::set_accessibility(probe, "probe");
            qev_core::tree::add_node_handler(probe, [&](const qev_core::tree::NodeEvent& e) {
                if (std::holds_alternative<qev_core::tree::events::Clicked>(e)) ++presses;
            });
        },
        [&] { return fs::exists(shot) && presses > 0; });

    EXPECT_EQ(qev_gtk_test::probes_created.load(), 1);
    // A kind without a renderer would show up under the placeholder's log target, so silence here
    // means the probe's kind was resolved.
    EXPECT_EQ(capture.messages(qev_spec::kPlaceholderTarget), std::vector<std::string>{});
    EXPECT_EQ(presses, 1);
    EXPECT_TRUE(fs::exists(shot));
    EXPECT_EQ(capture.messages("qev_core"),
              (std::vector<std::string>{"qev autodrive: id missing not found"}));
    const std::vector<std::string> warnings = capture.messages("qev_gtk");
    // Counts by prefix, since the message goes on after these words and the target may carry other
    // warnings.
    ASSERT_EQ(std::count_if(warnings.begin(), warnings.end(),
                            [](const std::string& m) {
                                return m.starts_with("could not load the resource bundle ");
                            }),
              1);
    fs::remove_all(dir);
}

}  // namespace
