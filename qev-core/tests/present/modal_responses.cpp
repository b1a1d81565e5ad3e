// Modal responses reach the task awaiting them; responses for ids that are
// not shown, and second responses, are dropped.
#include <gtest/gtest.h>

#include <optional>

#include "qev_core/hooks/posted_task.hpp"
#include "qev_core/present/modal.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_test/fake_toolkit.hpp"
#include "qev_test/test_queue.hpp"

using namespace qev_core;
using namespace qev_core::present;

namespace {

// Follows a modal's answer from the response to the task that awaits it. Presenting shows the
// modal under an id, a response event or a direct call answers that id, and the waiting task picks
// the answer up on a later turn of the queue. TearDown answers modals still shown while the tree
// is installed, because an accepted response calls into the toolkit.
class ModalResponses : public ::testing::Test {
  protected:
    void SetUp() override {
        fake = &qev_test::FakeToolkit::install_tree();
        install_pump_slot();
    }
    void TearDown() override {
        while (std::optional<ShownModal> shown = current_modal()) respond(shown->id, Dismissed{});
        // Dropped after the responses above, since those can post polls of tasks that refer to
        // variables of the finished test.
        queue.drop_queued();
        tree::install_tree(nullptr);
        tree::pump_services() = tree::PumpServices{};
    }

    // Spawns a task that presents an alert and keeps every response it gets.
    uint64_t await_alert(std::vector<PresentResponse>& got) {
        // Held through a pointer so that the lambda, which is not mutable, can fill it in. An
        // empty value marks the first poll.
        auto pending = std::make_shared<std::optional<PendingPresentation>>();
        uint64_t id = 0;
        spawn([&got, &id, pending](Context& context) {
            if (!*pending) {
                *pending = qev_core::present::present(
                    AlertRequest{"Delete?", std::nullopt, {{"Cancel"}, {"Delete"}}});
                // spawn runs the first poll before it returns, so id is set in time for the return
                // below, and later polls do not touch this local.
                id = (*pending)->id();
            }
            std::optional<PresentResponse> response = (*pending)->poll(context);
            if (!response) return Poll::Pending;
            got.push_back(std::move(*response));
            return Poll::Ready;
        });
        return id;
    }

    qev_test::TestQueue queue{qev_core::run_posted_task};
    qev_test::FakeToolkit* fake = nullptr;
};

TEST_F(ModalResponses, AResponseEventReachesTheAwaitingTaskAndASecondIsDropped) {
    std::vector<PresentResponse> got;
    const uint64_t id = await_alert(got);
    EXPECT_EQ(fake->calls("alert"), std::vector<std::string>{"alert(" + std::to_string(id) + ")"});
    ASSERT_TRUE(current_modal().has_value());
    EXPECT_EQ(current_modal()->id, id);

    // Both events carry the same id. The first one closes the modal, so the second finds nothing
    // shown under it.
    tree::post_event(NodeId::first_root_target, tree::events::ModalResponse{ChosenButton{1}, id});
    tree::post_event(NodeId::first_root_target, tree::events::ModalResponse{Dismissed{}, id});
    EXPECT_EQ(current_modal(), std::nullopt);
    ASSERT_TRUE(queue.run_until([&] { return !got.empty(); }));
    // Runs whatever is still queued, so that a second response would have its chance to appear in
    // got.
    queue.run_ready();
    EXPECT_EQ(got, std::vector<PresentResponse>{ChosenButton{1}});
}

TEST_F(ModalResponses, AResponseForAnUnknownIdChangesNothing) {
    std::vector<PresentResponse> got;
    const uint64_t id = await_alert(got);
    respond(id + 100, EnteredText{"ignored"});
    EXPECT_FALSE(respond_to(id + 100, Dismissed{}));
    EXPECT_EQ(fake->calls("complete_pending"), std::vector<std::string>{});
    ASSERT_TRUE(current_modal().has_value());

    // The answer tells whether the id was shown, and the toolkit is told once. An alert takes
    // chosen paths as they are: the kind of response is not checked against the request.
    EXPECT_TRUE(respond_to(id, ChosenPaths{{"/tmp/a"}}));
    EXPECT_EQ(fake->calls("complete_pending").size(), 1u);
    ASSERT_TRUE(queue.run_until([&] { return !got.empty(); }));
    EXPECT_EQ(got, std::vector<PresentResponse>{ChosenPaths{{"/tmp/a"}}});
}

}  // namespace
