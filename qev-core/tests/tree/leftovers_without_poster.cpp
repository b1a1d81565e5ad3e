// Without a main poster (before the toolkit starts), the events left behind
// by a contained failure are drained by the next accessor that releases the
// tree. This executable never installs a poster.
#include <gtest/gtest.h>

#include "qev/panic.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::tree;

TEST(PumpLeftovers, NextAccessorReleaseDrainsThemWithoutAPoster) {
    qev_test::LogCapture log;
    auto made = qev_test::FakeToolkit::make_tree();
    install_tree(std::move(made.tree));
    const NodeId root = with_tree([](NativeTree& t) { return t.first_root(); });
    int delivered = 0;
    with_tree([&](NativeTree& t) {
        t.add_handler(root, [&](const NodeEvent& e) {
            if (std::holds_alternative<events::Clicked>(e)) qev::panic("boom");
            ++delivered;
        });
    });
    push_event(root.pack(), events::Clicked{});
    push_event(root.pack(), events::Submitted{});
    drain_events();
    EXPECT_EQ(delivered, 0);
    EXPECT_EQ(queued_event_count(), 1u);
    with_tree([](NativeTree&) {});
    EXPECT_EQ(delivered, 1);
    install_tree(nullptr);
}

}  // namespace
