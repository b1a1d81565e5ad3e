// The probe against a real stream server: an Icecast 2 server on 127.0.0.1
// fed by ezstream with a file whose tags name the title. The test skips when
// the two programs are not installed.
#include <gtest/gtest.h>

#include <string>

#include "qev_media_test/icecast_server.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_test/test_queue.hpp"

namespace {

using namespace qev_piece_media;
using namespace std::chrono_literals;
using qev_media_test::IcecastServer;

class IcecastStream : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!IcecastServer::installed()) GTEST_SKIP() << "icecast2 and ezstream are not installed";
        auto started = IcecastServer::start("Song", "Artist");
        ASSERT_TRUE(started) << started.error();
        server = std::move(*started);
    }
    void TearDown() override {
        handle.reset();
        queue.run_until([] { return icy::live_probe_threads() == 0; }, 5s);
        if (owner.version != 0) qev_reactive::dispose_owner(owner);
        server.reset();
    }

    qev_test::TestQueue queue{{}, qev_test::TestQueue::AfterEachTask::flush_effects};
    std::unique_ptr<IcecastServer> server;
    qev_reactive::OwnerKey owner{};
    icy::SharedProbeHandle handle;
};

TEST_F(IcecastStream, TheProbeReadsTheFilesTitleAndThenAnAdminUpdate) {
    owner = qev_reactive::create_child_owner();
    const MetadataSignal metadata =
        qev_reactive::with_owner(owner, [] { return MetadataSignal::create(std::nullopt); });
    handle = icy::new_handle(metadata);
    icy::start_probe(*handle, server->mount_url(), icy::ProbeSchedule{2, 50ms});
    const IcyMetadata from_file{"Song", "Artist", "", "Artist - Song"};
    ASSERT_TRUE(queue.run_until([&] { return metadata.get_untracked() == from_file; }, 15s))
        << (metadata.get_untracked() ? metadata.get_untracked()->display : "no title");

    ASSERT_EQ(qev_media_test::http_status(server->base() +
                                              "/admin/metadata?mount=" + IcecastServer::mount +
                                              "&mode=updinfo&artist=Other&title=Tune",
                                          server->admin_authorization()),
              200);
    const IcyMetadata updated{"Tune", "Other", "", "Other - Tune"};
    EXPECT_TRUE(queue.run_until([&] { return metadata.get_untracked() == updated; }, 15s))
        << (metadata.get_untracked() ? metadata.get_untracked()->display : "no title");
}

}  // namespace
