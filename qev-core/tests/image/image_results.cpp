// Image results reach their completions through the pump; native pixels
// nobody will use are released exactly once, later when the tree is busy.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qev_core/image/image_requests.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_test/fake_toolkit.hpp"

namespace {

using namespace qev_core;
using namespace qev_core::tree;
using image::Completion;
using image::EncodeResult;
using image::PixelResult;
using image::ResultCell;

constexpr uint64_t kFirstRoot = NodeId::first_root_target;

// Only the key differs between results. It is also the number that forget_widget receives when the
// pixels are released.
events::ImageDesc pixels(uint64_t key) {
    return events::ImageDesc{4, 2, 1, 0, true, key};
}

class ImageResults : public ::testing::Test {
  protected:
    // The log is cleared last, so calls made while installing the tree do not appear in the tests.
    void SetUp() override {
        fake = &qev_test::FakeToolkit::install_tree();
        image::install_pump_delivery();
        fake->log().clear();
    }
    // The tree, the event queue, the pump services and the three request tables are shared by all
    // tests here, so each is reset to keep a pending request from reaching the next test.
    void TearDown() override {
        install_tree(nullptr);
        clear_events();
        pump_services() = PumpServices{};
        core_state().image_requests.pixels.borrow_mut()->clear();
        core_state().image_requests.encodes.borrow_mut()->clear();
        core_state().image_requests.releases.borrow_mut()->clear();
    }
    // Releases of native pixels show up in the fake's log as forget_widget calls.
    std::vector<std::string> releases() { return fake->calls("forget_widget"); }

    qev_test::FakeToolkit* fake = nullptr;
};

TEST_F(ImageResults, CallbacksAndWaitingCellsGetTheirResultOnce) {
    std::vector<PixelResult> got;
    image::expect_pixels(
        1, 10, qev::SharedFn<void(PixelResult)>([&](PixelResult r) { got.push_back(r); }));
    // The second kind of receiver: the result is stored in the cell and the waker is called,
    // instead of the result being passed to a callback.
    auto cell = std::make_shared<ResultCell<EncodeResult>>();
    int woken = 0;
    cell->waker = [&] { ++woken; };
    image::expect_encoded(2, cell);

    // Each event is delivered before post_event returns here, so the checks below need no pump run
    // of their own.
    post_event(kFirstRoot, events::ImageInfo{1, pixels(10)});
    post_event(kFirstRoot, events::ImageInfo{1, pixels(10)});  // no longer pending: released
    post_event(kFirstRoot, events::ImageEncoded{std::vector<uint8_t>{1, 2}, 2});
    post_event(kFirstRoot, events::ImageEncoded{std::vector<uint8_t>{3}, 2});  // dropped

    EXPECT_EQ(got, (std::vector<PixelResult>{pixels(10)}));
    // The cell keeps the first bytes. The second result for request 2 neither overwrites them nor
    // wakes the waiter again.
    EXPECT_EQ(*cell->result.borrow(), (EncodeResult{std::vector<uint8_t>{1, 2}}));
    EXPECT_EQ(woken, 1);
    // Pixels handed to the callback are not released. The single release belongs to the duplicate,
    // which found no receiver.
    EXPECT_EQ(releases(), (std::vector<std::string>{"forget_widget(10)"}));
}

TEST_F(ImageResults, UnusedPixelsAreReleasedAndFailuresDropped) {
    struct Case {
        const char* what;
        bool pending;
        PixelResult result;
        std::vector<std::string> released;
    };
    // What matters is whether the result holds pixels: a success without a taker is released,
    // whether its request was abandoned or never known, while a failure has nothing to release.
    const std::vector<Case> cases{
        {"success after abandonment", true, pixels(20), {"forget_widget(20)"}},
        {"success for an unknown request", false, pixels(21), {"forget_widget(21)"}},
        {"failure after abandonment", true, events::ImageFailure{0}, {}},
        {"failure for an unknown request", false, events::ImageFailure{0}, {}},
    };
    uint64_t request = 100;
    for (const Case& c : cases) {
        fake->log().clear();
        auto cell = std::make_shared<ResultCell<PixelResult>>();
        cell->abandoned = true;
        // Rows that are not pending never register the cell, so their request number is unknown
        // when the result arrives.
        if (c.pending) image::expect_pixels(request, 20, cell);
        // The number goes up only after both uses in this round, so each row has a request of its
        // own.
        post_event(kFirstRoot, events::ImageInfo{request++, c.result});
        EXPECT_EQ(releases(), c.released) << c.what;
        EXPECT_FALSE(cell->result.borrow()->has_value()) << c.what;
    }
}

TEST_F(ImageResults, AReleaseWhileTheTreeIsBusyWaitsForTheNextPumpRun) {
    auto cell = std::make_shared<ResultCell<PixelResult>>();
    cell->abandoned = true;
    image::expect_pixels(5, 30, cell);
    // The tree stays in use until the lambda returns, so the release cannot reach the toolkit at
    // once and is queued.
    with_tree([&](NativeTree&) {
        image::deliver_pixels(5, pixels(30));
        EXPECT_EQ(image::pending_release_count(), 1u);
    });
    // Leaving with_tree has already emptied the queue, without a further event or call from the
    // test.
    EXPECT_EQ(image::pending_release_count(), 0u);
    EXPECT_EQ(releases(), (std::vector<std::string>{"forget_widget(30)"}));
}

}  // namespace
