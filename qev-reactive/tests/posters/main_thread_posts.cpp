// Posting to the main thread through posters that deliver on the GLib
// default main context, as a toolkit backend installs them (no display).
#include <glib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "../support.hpp"

namespace qev_reactive {
namespace {

using testing::panic_text;

gboolean run_task_once(gpointer data) {
    (*static_cast<MainTask*>(data))();
    return G_SOURCE_REMOVE;
}
void delete_task(gpointer data) {
    delete static_cast<MainTask*>(data);
}

// The backend's posters: an idle source for a post, a timeout source for a
// delayed one, both attached to the default main context (thread-safe).
void install_main_loop_posters() {
    install_main_poster([](MainTask task) {
        g_idle_add_full(G_PRIORITY_DEFAULT, run_task_once, new MainTask(std::move(task)),
                        delete_task);
    });
    install_delayed_poster([](uint32_t delay_ms, MainTask task) {
        g_timeout_add_full(G_PRIORITY_DEFAULT, delay_ms, run_task_once,
                           new MainTask(std::move(task)), delete_task);
    });
}

// Dispatches the default main context until `done` or a generous deadline.
void dispatch_until(const std::atomic<bool>& done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done.load() && std::chrono::steady_clock::now() < deadline) {
        g_main_context_iteration(nullptr, FALSE);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// A poster that counts the tasks handed to it (and drops them).
struct CountingPoster {
    std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
    MainPoster poster() const {
        return [count = count](MainTask) { ++*count; };
    }
    DelayedPoster delayed() const {
        return [count = count](uint32_t, MainTask) { ++*count; };
    }
    int operator()() const { return count->load(); }
};

// Declared first: in a single-process run it sees the slots still empty.
TEST(Posters, OverridesNestAndEachRestoresWhatWasThereBefore) {
    EXPECT_FALSE(has_main_poster());
    CountingPoster outer_posts, inner_posts, delayed_posts;
    {
        PosterOverride outer = override_posters(outer_posts.poster(), delayed_posts.delayed());
        EXPECT_TRUE(has_main_poster());
        PosterOverride inner = override_posters(inner_posts.poster());
        post_to_main([] {});
        post_to_main_after(5, [] {});
        EXPECT_EQ(inner_posts(), 1);
        EXPECT_EQ(delayed_posts(), 1) << "an empty poster leaves its slot alone";

        // Released out of order: the inner override stays current.
        outer.release();
        post_to_main([] {});
        EXPECT_EQ(inner_posts(), 2);
        EXPECT_EQ(outer_posts(), 0);
        EXPECT_EQ(panic_text([] { post_to_main_after(5, [] {}); }),
                  "qev-reactive: no delayed poster installed (backend not started)");

        PosterOverride moved = std::move(inner);
        post_to_main([] {});
        EXPECT_EQ(inner_posts(), 3);
    }
    EXPECT_FALSE(has_main_poster());
    EXPECT_EQ(panic_text([] { post_to_main([] {}); }),
              "qev-reactive: no main poster installed (backend not started)");
}

TEST(Posters, PostingBeforeInstallationFailsAndTheFirstInstallationWins) {
    bool ran = false;
    EXPECT_FALSE(has_main_poster());
    EXPECT_EQ(panic_text([&] { post_to_main([&] { ran = true; }); }),
              "qev-reactive: no main poster installed (backend not started)");
    EXPECT_EQ(panic_text([&] { post_to_main_after(10, [&] { ran = true; }); }),
              "qev-reactive: no delayed poster installed (backend not started)");
    EXPECT_FALSE(ran);

    // An installation during an override sets the base, current once the
    // override goes.
    CountingPoster overriding;
    PosterOverride scope = override_posters(overriding.poster(), overriding.delayed());
    install_main_loop_posters();
    post_to_main([&] { ran = true; });
    EXPECT_EQ(overriding(), 1);
    scope.release();

    EXPECT_TRUE(has_main_poster());
    bool second_used = false;
    install_main_poster([&](MainTask) { second_used = true; });
    install_delayed_poster([&](uint32_t, MainTask) { second_used = true; });
    std::atomic<bool> done{false};
    post_to_main([&] { done = true; });
    dispatch_until(done);
    EXPECT_TRUE(done.load());
    EXPECT_FALSE(second_used);
}

TEST(Posters, APostRacingTheReleaseOfAnOverrideReachesOnePosterOnce) {
    install_main_loop_posters();
    CountingPoster base_posts;
    PosterOverride base = override_posters(base_posts.poster());
    std::atomic<int> overridden{0};
    std::atomic<bool> stop{false};
    constexpr int posts = 2000;
    std::thread worker([] {
        for (int i = 0; i < posts; ++i) post_to_main([] {});
    });
    std::thread churn([&] {
        while (!stop.load()) {
            // The poster's own state dies with its override: a call that
            // outlived it would read freed memory.
            PosterOverride scope = override_posters(
                [&overridden, seen = std::make_shared<std::atomic<int>>(0)](MainTask) {
                    ++*seen;
                    std::this_thread::yield();
                    ++*seen;
                    ++overridden;
                });
            std::this_thread::yield();
        }
    });
    worker.join();
    stop = true;
    churn.join();
    EXPECT_EQ(base_posts() + overridden.load(), posts);
}

TEST(Posters, WorkerPostRunsOnTheMainThreadAtDispatch) {
    install_main_loop_posters();
    std::thread::id main_thread = std::this_thread::get_id();
    std::atomic<bool> done{false};
    std::thread::id ran_on;
    std::thread worker([&] {
        post_to_main([&] {
            ran_on = std::this_thread::get_id();
            done = true;
        });
    });
    worker.join();
    EXPECT_FALSE(done.load()) << "nothing runs before the main context dispatches";
    dispatch_until(done);
    EXPECT_EQ(ran_on, main_thread);
}

TEST(Posters, DelayedPostRunsNoEarlierThanItsDelay) {
    install_main_loop_posters();
    std::atomic<bool> done{false};
    auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point ran_at;
    post_to_main_after(30, [&] {
        ran_at = std::chrono::steady_clock::now();
        done = true;
    });
    dispatch_until(done);
    ASSERT_TRUE(done.load());
    EXPECT_GE(ran_at - start, std::chrono::milliseconds(30));
}

TEST(Posters, ManyWritesInOnePostedTaskRequestOneFlush) {
    install_main_loop_posters();
    testing::on_fresh_runtime([] {
        // The posters' main context is the default one, which this thread
        // may dispatch once it owns it.
        ASSERT_TRUE(g_main_context_acquire(nullptr));
        int posted_flushes = 0;
        set_flush_scheduler([&] {
            ++posted_flushes;
            post_to_main([] { flush_effects(); });
        });
        auto s = Signal<int>::create(0);
        std::vector<int> seen;
        create_effect([&, s] { seen.push_back(s.get()); });
        std::atomic<bool> written{false};
        post_to_main([&, s] {
            for (int i = 1; i <= 50; ++i) s.set(i);
            written = true;
        });
        dispatch_until(written);
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(posted_flushes, 1);
        EXPECT_EQ(seen, (std::vector<int>{0, 50}));
        // Writes inside a batch (as the event pump makes them) request none.
        batch([&] { s.set(51); });
        EXPECT_EQ(posted_flushes, 1);
        g_main_context_release(nullptr);
    });
}

}  // namespace
}  // namespace qev_reactive
