// The launched program with the system's renderer list: a media piece in the
// window plays a file served over HTTP through its renderer, and the state
// reports come back through the event queue to the piece's state signal.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "qev_gtk_test/launch_run.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_piece_media/media.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_spec/placeholder.hpp"
#include "qev_test/log_capture.hpp"
#include "wav_file.hpp"

namespace {

using namespace qev_piece_media;

TEST(LaunchedMedia, APieceInTheWindowPlaysThroughTheRegisteredRenderer) {
    qev_gtk_test::set_test_display_environment();
    qev_http_test::TestServer server;
    const std::string wav = media_test::silent_wav(0.4);
    server.on("/a.wav", [wav](qev_http_test::ServerExchange& exchange) {
        exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\nConnection: close\r\n\r\n");
        exchange.send(wav);
    });
    qev_test::LogCapture capture;

    std::optional<qev_reactive::Signal<MediaState>> state;
    std::optional<qev_reactive::Trigger> load;
    std::vector<MediaState> seen;
    qev_gtk_test::launch_until(
        "media",
        [&](qev_core::NodeId root) {
            state = qev_reactive::Signal<MediaState>::create(state::Idle{});
            load = qev_reactive::Trigger::create();
            Media media;
            media.url = server.url("/a.wav");
            media.load = load;
            media.state = state;
            media.audio_only = true;
            std::move(media).build(root);
        },
        [&] {
            const MediaState now = state->get_untracked();
            if (seen.empty() || seen.back() != now) seen.push_back(now);
            return std::holds_alternative<state::Ended>(now) ||
                   std::holds_alternative<state::Error>(now);
        },
        std::chrono::milliseconds(15000), [&] { load->notify(); });

    EXPECT_EQ(capture.messages(qev_spec::kPlaceholderTarget), std::vector<std::string>{});
    ASSERT_FALSE(seen.empty());
    EXPECT_TRUE(std::holds_alternative<state::Ended>(seen.back()));
    EXPECT_NE(std::find(seen.begin(), seen.end(), MediaState{state::Playing{}}), seen.end());
}

}  // namespace
