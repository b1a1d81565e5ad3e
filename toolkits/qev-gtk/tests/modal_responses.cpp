// Modal answers: alert and prompt response ids, and file-dialog outcomes
// delivered once, only for pending requests, with their paths made valid.
#include "lib/windows/modal_responses.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "lib/state/backend_state.hpp"
#include "qev_core/layout/node_id.hpp"

namespace {

using qev_core::PresentResponse;
using qev_core::tree::NodeEvent;
using qev_core::tree::events::ModalResponse;

// An alert id counts as a button number when the whole text reads as a signed decimal. An empty
// id, a lone sign, a trailing letter or a value too large to hold gives Dismissed instead; the
// last case has 20 digits, more than 64 bits can store.
TEST(GtkModalResponses, AlertAndPromptResponseIds) {
    const struct {
        const char* id;
        PresentResponse expected;
    } alerts[] = {
        {"0", qev_core::ChosenButton{0}},
        {"+5", qev_core::ChosenButton{5}},
        {"-1", qev_core::ChosenButton{-1}},
        {"", qev_core::Dismissed{}},
        {"+", qev_core::Dismissed{}},
        {"1a", qev_core::Dismissed{}},
        {"99999999999999999999", qev_core::Dismissed{}},
    };
    for (const auto& c : alerts) EXPECT_EQ(qev_gtk::alert_response(c.id), c.expected) << c.id;
    // The entered text is passed on with "ok"; "cancel" drops it although the caller hands it over
    // too.
    EXPECT_EQ(qev_gtk::prompt_response("ok", "name"),
              PresentResponse(qev_core::EnteredText{"name"}));
    EXPECT_EQ(qev_gtk::prompt_response("cancel", "name"), PresentResponse(qev_core::Dismissed{}));
}

TEST(GtkModalResponses, FileDialogOutcomesReachTheFirstRootOncePerPendingRequest) {
    // The sink captures this vector by reference, so the backend state is torn down below while
    // the vector still exists.
    std::vector<std::pair<uint64_t, NodeEvent>> events;
    qev_gtk::set_event_sink(
        [&](uint64_t target, NodeEvent e) { events.emplace_back(target, std::move(e)); });
    namespace fd = qev_gtk::file_dialog;

    qev_gtk::add_pending_request(4);
    // The byte 0xff cannot occur in UTF-8. The literal is split because "b" is a hex digit and
    // would otherwise join the escape.
    qev_gtk::file_dialog_result(4, fd::ChosenFile{"/tmp/a\xff"
                                                  "b.m3u"});
    qev_gtk::file_dialog_result(4, fd::ChosenFile{"/tmp/again"});  // no longer pending
    qev_gtk::add_pending_request(5);
    qev_gtk::file_dialog_result(5, fd::NoLocalPath{});
    qev_gtk::add_pending_request(6);
    qev_gtk::file_dialog_result(6, fd::Failed{});
    // Completed by the core before the dialog answered.
    qev_gtk::add_pending_request(7);
    // True means that 7 was still pending; dropping it leaves the later answer with nothing to
    // match.
    EXPECT_TRUE(qev_gtk::drop_pending_request(7));
    qev_gtk::file_dialog_result(7, fd::ChosenFile{"/tmp/late"});

    // Five results were handed in, but the repeat for 4 and the late one for 7 post nothing.
    ASSERT_EQ(events.size(), 3u);
    for (const auto& [target, event] : events)
        EXPECT_EQ(target, qev_core::NodeId::first_root_target);
    // The invalid byte arrives as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(events[0].second, NodeEvent(ModalResponse{qev_core::ChosenPaths{{"/tmp/a\xef\xbf\xbd"
                                                                               "b.m3u"}},
                                                        4}));
    // A file without a local path and a failed dialog both answer as Dismissed, so the request
    // still gets its reply.
    EXPECT_EQ(events[1].second, NodeEvent(ModalResponse{qev_core::Dismissed{}, 5}));
    EXPECT_EQ(events[2].second, NodeEvent(ModalResponse{qev_core::Dismissed{}, 6}));
    qev_gtk::teardown_backend_state();
}

}  // namespace
