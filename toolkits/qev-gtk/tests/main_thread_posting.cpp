// Posting to the main loop: worker posts, delays, containment of failing
// tasks, the frame timer and dropping what never ran.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "lib/state/backend_state.hpp"
#include "qev/panic.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using namespace std::chrono_literals;
using qev_gtk_test::iterate_until;

// The counter and the thread id are plain variables: the worker is joined before they are read,
// and the posted closure is expected to write them on the test's own thread while that thread
// turns the loop. Joining first also makes sure the post is queued before the first check.
TEST(GtkPosting, WorkerTaskRunsOnceOnTheMainThread) {
    const auto main_id = std::this_thread::get_id();
    int runs = 0;
    std::thread::id ran_on;
    std::thread worker([&] {
        qev_gtk::main_poster()([&] {
            ++runs;
            ran_on = std::this_thread::get_id();
        });
    });
    worker.join();
    EXPECT_EQ(runs, 0);  // nothing runs before the main loop turns
    EXPECT_TRUE(iterate_until([&] { return runs > 0; }));
    // Five further turns that do not block give a source that stayed attached the chance to fire
    // again, which would push the count to 2.
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(ran_on, main_id);
}

TEST(GtkPosting, DelayedPostRunsNoEarlierThanItsDelay) {
    // Taken before the worker starts, so the measured span covers thread start-up plus the delay.
    // A start taken after the post could make a correct 150 ms wait look shorter.
    const auto start = std::chrono::steady_clock::now();
    // The clock's zero time point stands for "not run yet", and the wait below ends when it
    // changes.
    std::chrono::steady_clock::time_point ran{};
    std::thread::id ran_on;
    std::thread worker([&] {
        qev_gtk::delayed_poster()(150, [&] {
            ran = std::chrono::steady_clock::now();
            ran_on = std::this_thread::get_id();
        });
    });
    worker.join();
    // The 3000 ms is just a ceiling on the wait. The assertion after it sets a lower bound and no
    // upper one, so a slow machine does not fail the test.
    ASSERT_TRUE(
        iterate_until([&] { return ran != std::chrono::steady_clock::time_point{}; }, 3000ms));
    EXPECT_GE(ran - start, 150ms);
    EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(GtkPosting, FailingTaskIsContainedAndTheNextStillRuns) {
    qev_test::LogCapture capture;
    // The counter is shared by the whole process, so its value is noted here and the difference is
    // compared later.
    const int resets_before = qev_gtk_test::ffi_reset_count;
    qev_gtk::set_ffi_reset_hook(nullptr);  // later registrations are ignored
    bool next_ran = false;
    // The first two tasks fail in different ways, one with a text and one with a thrown int. The
    // int carries no text to report, so its log line has a placeholder instead of a cause.
    qev_gtk::post_main([] { qev::panic("boom"); });
    qev_gtk::post_main([] { throw 42; });
    qev_gtk::post_main([&] { next_ran = true; });
    ASSERT_TRUE(iterate_until([&] { return next_ran; }));
    // Comparing the whole list checks number and order: one line per failing task, in posting
    // order, and none for the task that succeeds.
    EXPECT_EQ(capture.messages(qev_gtk::kFfiGuardTarget),
              (std::vector<std::string>{"panic contained at an FFI boundary: boom",
                                        "panic contained at an FFI boundary: <non-string panic>"}));
    for (const auto& r : capture.records()) {
        if (r.target == qev_gtk::kFfiGuardTarget) {
            EXPECT_EQ(r.level, qev::log::Level::Error);
        }
    }
    // One reset for each of the two failing tasks. The direct guard calls come after this check,
    // so they do not count towards it.
    EXPECT_EQ(qev_gtk_test::ffi_reset_count - resets_before, 2);
    // The guard answers the caller's fallback.
    EXPECT_EQ(qev_gtk::ffi_guard(7, []() -> int { throw std::runtime_error("no"); }), 7);
    // Without an exception the callable's own result, 3, passes through and the fallback 7 is
    // ignored.
    EXPECT_EQ(qev_gtk::ffi_guard(7, [] { return 3; }), 3);
}

TEST(GtkPosting, AFailingFrameworkTaskIsContainedAsAPostedTaskAndTheNextRuns) {
    qev_test::LogCapture capture;
    bool next_ran = false;
    qev_gtk::main_poster()([] { qev::panic("boom"); });
    qev_gtk::main_poster()([&] { next_ran = true; });
    ASSERT_TRUE(iterate_until([&] { return next_ran; }));
    EXPECT_EQ(capture.messages("qev_core"),
              std::vector<std::string>{
                  "a posted main-thread task panicked and was contained — the app continues, but "
                  "reactive/UI state may be inconsistent until the next interaction. Cause: "
                  "boom"});
    // The failure was caught and logged by the framework's poster before it could reach the FFI
    // guard, so it is reported once and not twice.
    EXPECT_TRUE(capture.messages(qev_gtk::kFfiGuardTarget).empty());
}

TEST(GtkPosting, FrameTimerAndIdleTasksRunOnceEach) {
    int frames = 0, idles = 0;
    // Read before the timer is posted, so the span cannot come out shorter than the timer's own
    // wait.
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration frame_after{};
    qev_gtk::post_delayed([&] {
        ++frames;
        frame_after = std::chrono::steady_clock::now() - start;
    });
    qev_gtk::post_idle([&] { ++idles; });
    ASSERT_TRUE(iterate_until([&] { return frames == 1 && idles == 1; }));
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(idles, 1);
    EXPECT_GE(frame_after, 16ms);
}

// GTK 4.8's frame clock lays out and paints a frame from its flush source
// at GDK_PRIORITY_EVENTS + 1; a task posted to run before the next frame
// runs ahead of it even when that source is ready as well.
TEST(GtkPosting, ABeforeFrameTaskRunsAheadOfADueFrame) {
    std::vector<std::string> order;
    GSource* frame = g_idle_source_new();
    g_source_set_priority(frame, GDK_PRIORITY_EVENTS + 1);
    g_source_set_callback(
        frame,
        [](gpointer data) -> gboolean {
            static_cast<std::vector<std::string>*>(data)->push_back("frame");
            return G_SOURCE_REMOVE;
        },
        &order, nullptr);
    g_source_attach(frame, nullptr);
    // The context took its own reference on attaching, so the local one can go. Returning
    // G_SOURCE_REMOVE later detaches the source.
    g_source_unref(frame);
    qev_gtk::post_before_frame([&] { order.push_back("before the frame"); });
    ASSERT_TRUE(iterate_until([&] { return order.size() == 2; }));
    EXPECT_EQ(order, (std::vector<std::string>{"before the frame", "frame"}));
}

TEST(GtkPosting, DroppedPostsNeverRunAndAreReleased) {
    auto counter = std::make_shared<int>(0);
    std::weak_ptr<int> watch = counter;
    qev_gtk::post_main([counter] { ++*counter; });
    qev_gtk::post_main_after(10, [counter] { ++*counter; });
    qev_gtk::post_idle([counter] { ++*counter; });
    // From here the queued closures are the owners of the counter, so the weak pointer shows
    // whether they still exist: alive before the drop, expired after it.
    counter.reset();
    EXPECT_FALSE(watch.expired());
    qev_gtk::drop_pending_posts();
    EXPECT_TRUE(watch.expired());  // every task was released unrun
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
}

TEST(GtkPosting, EventWithoutSinkIsDroppedAndANewSinkReplacesTheOld) {
    // No sink has been set in this test yet, so the event has no receiver and the call must simply
    // return.
    qev_gtk::emit_node_event(~uint64_t{0}, qev_core::tree::events::Clicked{});
    int received = 0;
    qev_gtk::set_event_sink([&](uint64_t, qev_core::tree::NodeEvent) { ++received; });
    qev_gtk::set_event_sink([&](uint64_t, qev_core::tree::NodeEvent) { received += 100; });
    qev_gtk::emit_node_event(5, qev_core::tree::events::Clicked{});
    // A result of 1 would mean the first sink was kept, and 101 that both were called.
    EXPECT_EQ(received, 100);  // the later sink replaces the first
    // The sink refers to a local of this test, so the backend state is torn down while that local
    // still exists.
    qev_gtk::teardown_backend_state();
}

}  // namespace
