// The framework's side of the synchroniser's services: a task spawned on the
// main-thread executor sleeps on a Delay and resumes from the main loop, and
// asset names resolve through the asset roots.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <mutex>
#include <thread>

#include "catalog/fixture.hpp"
#include "qev_async/timer.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_reactive/posters.hpp"
#include "sync/sync_services.hpp"
#include "sync_fixture.hpp"

using namespace lirra_test;

namespace {

// The main loop's queue: the posters are installed once for the process
// (their slots take one installation); each test empties the queue.
struct Jobs {
    std::mutex mutex;
    std::deque<qev_reactive::MainTask> queue;
};

Jobs& jobs() {
    static Jobs& instance = *new Jobs();
    return instance;
}

void push(qev_reactive::MainTask job) {
    std::lock_guard lock(jobs().mutex);
    jobs().queue.push_back(std::move(job));
}

void install_posters() {
    static const bool installed = [] {
        qev_reactive::install_main_poster([](qev_reactive::MainTask job) { push(std::move(job)); });
        qev_reactive::install_delayed_poster([](uint32_t delay_ms, qev_reactive::MainTask job) {
            qev_async::register_timer(std::chrono::milliseconds(delay_ms),
                                      [job = std::move(job)]() mutable { push(std::move(job)); });
        });
        return true;
    }();
    (void)installed;
}

// Runs queued jobs until `done` holds; false when the deadline passed first.
bool run_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::deque<qev_reactive::MainTask> turn;
        {
            std::lock_guard lock(jobs().mutex);
            turn.swap(jobs().queue);
        }
        if (turn.empty()) std::this_thread::yield();
        for (auto& job : turn) qev_core::run_posted_task(std::move(job));
    }
    return true;
}

class MainThreadServices : public ::testing::Test {
  protected:
    MainThreadServices() { install_posters(); }
    ~MainThreadServices() override {
        std::deque<qev_reactive::MainTask> dropped;
        {
            std::lock_guard lock(jobs().mutex);
            dropped.swap(jobs().queue);
        }
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::shared_ptr<const qevapp::SyncServices> services_ = qevapp::main_thread_services();
    fs::path dir_ = make_temp_dir();
};

}  // namespace

TEST_F(MainThreadServices, ATaskSleepsOnADelayAndResumesFromTheMainLoop) {
    int polls = 0;
    bool done = false;
    services_->spawn(
        [pause = services_->delay(5), &polls, &done](const qev_async::Waker& waker) mutable {
            ++polls;
            if (!pause(waker)) return false;
            done = true;
            return true;
        });
    EXPECT_EQ(polls, 1) << "polled at once";
    EXPECT_FALSE(done);
    ASSERT_TRUE(run_until([&] { return done; }));
    EXPECT_EQ(polls, 2);
}

TEST_F(MainThreadServices, AssetsResolveThroughTheAssetRoots) {
    fs::create_directories(dir_ / "catalog");
    std::ofstream(dir_ / "catalog" / "manifest.json") << "{}";
    ScopedEnv root("QEV_ASSET_ROOT", dir_.string());
    EXPECT_EQ(services_->read_asset("catalog/manifest.json"), "{}");
    EXPECT_EQ(services_->read_asset("catalog/stations.sqlite"), std::nullopt);
    EXPECT_EQ(services_->read_asset("../catalog/manifest.json"), std::nullopt);
}
