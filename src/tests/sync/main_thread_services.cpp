// The framework's side of the synchroniser's services: a task spawned on the
// main-thread executor sleeps on a Delay and resumes from the main loop, and
// asset names resolve through the asset roots.
#include <gtest/gtest.h>

#include <fstream>

#include "catalog/fixture.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_test/test_queue.hpp"
#include "sync/sync_services.hpp"
#include "sync_fixture.hpp"

using namespace lirra_test;

namespace {

class MainThreadServices : public ::testing::Test {
  protected:
    ~MainThreadServices() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    qev_test::TestQueue queue_{qev_core::run_posted_task};
    std::shared_ptr<const qevapp::SyncServices> services_ = qevapp::main_thread_services();
    fs::path dir_ = qev_test::make_temp_dir("lirra-test");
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
    ASSERT_TRUE(queue_.run_until([&] { return done; }));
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
