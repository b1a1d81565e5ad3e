// The media renderer with real widgets and GTK's media back end: sizes,
// commands on the stream, and the state reports of real playback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_piece_media/failure_reason.hpp"
#include "qev_piece_media/renderer.hpp"
#include "qev_reactive/posters.hpp"
#include "wav_file.hpp"

namespace {

using namespace qev_piece_media;
using namespace std::chrono_literals;
namespace tree = qev_core::tree;

constexpr uint64_t kNode = 0x0000000700000003;

class MediaRenderer : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        posters_ =
            qev_reactive::override_posters(qev_gtk::main_poster(), qev_gtk::delayed_poster());
        qev_gtk_test::set_event_sink([this](uint64_t target, tree::NodeEvent e) {
            EXPECT_EQ(target, kNode);
            if (const auto* c = std::get_if<tree::events::Custom>(&e)) {
                EXPECT_EQ(c->name, kStateEvent);
                codes.push_back(static_cast<int>(c->number));
                texts.push_back(c->text);
            }
        });
    }
    void TearDown() override {
        for (const qev_spec::WidgetRef& w : held) run(w, command::Stop{});
        held.clear();
        qev_gtk_test::run_pending();
        qev_gtk_test::teardown_backend_state();
        posters_ = {};
    }
    qev_spec::WidgetRef make(MediaProps props) {
        qev_spec::WidgetRef w = renderer().create(backend, qev::AnyRef::to(props), kNode);
        held.push_back(w);
        return w;
    }
    void run(const qev_spec::WidgetRef& w, MediaCommand c) {
        renderer().update(backend, w, qev::AnyRef::to(c));
    }
    static GtkMediaStream* stream_of(const qev_spec::WidgetRef& w) {
        return current_stream(qev_gtk::as_widget(w));
    }
    bool wait_for_code(int code, std::chrono::milliseconds limit = 10s) {
        return qev_gtk_test::iterate_until(
            [&] { return std::find(codes.begin(), codes.end(), code) != codes.end(); }, limit);
    }

    qev_spec::ToolkitBackend backend;
    std::vector<qev_spec::WidgetRef> held;
    std::vector<int> codes;
    std::vector<std::string> texts;
    qev_reactive::PosterOverride posters_;
};

TEST_F(MediaRenderer, AudioOnlyMeasuresNothingAndAVideoTakesWhatItIsOffered) {
    const qev_spec::Renderer r = renderer();
    EXPECT_EQ(r.kind, "qev.piece.media");
    const auto holder = make(MediaProps{.url = "", .audio_only = true});
    EXPECT_FALSE(gtk_widget_get_visible(qev_gtk::as_widget(holder)));
    const auto video = make(MediaProps{.url = ""});
    EXPECT_TRUE(GTK_IS_VIDEO(qev_gtk::as_widget(video)));
    struct Case {
        qev_spec::RendererProposal proposal;
        double width, height;
    };
    for (const Case& c :
         {Case{{320.0, std::nullopt}, 320, 0}, Case{{std::nullopt, std::nullopt}, 0, 0},
          Case{{200.0, 100.0}, 200, 100}}) {
        const auto v = r.measure(backend, video, c.proposal);
        EXPECT_EQ(v.width, c.width);
        EXPECT_EQ(v.height, c.height);
        const auto h = r.measure(backend, holder, c.proposal);
        EXPECT_EQ(h.width, 0);
        EXPECT_EQ(h.height, 0);
    }
}

TEST_F(MediaRenderer, CommandsActOnTheCurrentStream) {
    const auto holder = make(MediaProps{.url = "/nowhere/a.wav", .loop = true, .audio_only = true});
    GtkMediaStream* first = stream_of(holder);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(gtk_media_stream_get_loop(first));
    run(holder, command::SetVolume{1.5});
    EXPECT_EQ(gtk_media_stream_get_volume(first), 1.0);
    run(holder, command::SetVolume{-0.2});
    EXPECT_EQ(gtk_media_stream_get_volume(first), 0.0);

    run(holder, command::SetVolume{0.3});
    gtk_media_stream_set_muted(first, TRUE);
    run(holder, command::Load{"/nowhere/b.wav"});
    GtkMediaStream* second = stream_of(holder);
    ASSERT_NE(second, first);
    EXPECT_DOUBLE_EQ(gtk_media_stream_get_volume(second), 0.3);
    EXPECT_TRUE(gtk_media_stream_get_muted(second));
    EXPECT_FALSE(gtk_media_stream_get_loop(second)) << "the holder has no loop setting";
    EXPECT_EQ(g_file_get_path(gtk_media_file_get_file(GTK_MEDIA_FILE(second))),
              std::string("/nowhere/b.wav"));

    codes.clear();
    run(holder, command::Stop{});
    EXPECT_EQ(stream_of(holder), nullptr);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.back(), 0) << "after the pause's own report";
    const size_t reports = codes.size();
    run(holder, command::Stop{});
    run(holder, command::Play{});
    EXPECT_EQ(codes.size(), reports) << "without a stream nothing is sent";
    run(holder, command::Load{"/nowhere/c.wav"});
    EXPECT_EQ(gtk_media_stream_get_volume(stream_of(holder)), 1.0);
    EXPECT_FALSE(gtk_media_stream_get_muted(stream_of(holder)));

    const auto video = make(MediaProps{.url = "", .loop = true});
    run(video, command::Load{"http://127.0.0.1:9/x.wav"});
    GtkMediaStream* looping = stream_of(video);
    ASSERT_NE(looping, nullptr);
    EXPECT_TRUE(gtk_media_stream_get_loop(looping));
    GFile* file = gtk_media_file_get_file(GTK_MEDIA_FILE(looping));
    char* uri = g_file_get_uri(file);
    EXPECT_STREQ(uri, "http://127.0.0.1:9/x.wav");
    g_free(uri);
}

TEST_F(MediaRenderer, AnAudioFileServedOverHttpPlaysToItsEnd) {
    qev_http_test::TestServer server;
    const std::string wav = media_test::silent_wav(0.4);
    // No Content-Length: the body ends when the connection closes.
    server.on("/a.wav", [wav](qev_http_test::ServerExchange& exchange) {
        exchange.send("HTTP/1.0 200 OK\r\nContent-Type: audio/x-wav\r\nConnection: close\r\n\r\n");
        exchange.send(wav);
    });
    const auto holder = make(MediaProps{.url = "", .audio_only = true});
    run(holder, command::Load{server.url("/a.wav")});
    ASSERT_TRUE(wait_for_code(2)) << ::testing::PrintToString(codes);
    ASSERT_TRUE(wait_for_code(4)) << ::testing::PrintToString(codes);
    const auto playing = std::find(codes.begin(), codes.end(), 2);
    EXPECT_NE(std::find(playing, codes.end(), 4), codes.end());
}

TEST_F(MediaRenderer, ARefusedPortReportsAnError) {
    const auto holder = make(MediaProps{.url = "", .audio_only = true});
    const std::string url =
        "http://127.0.0.1:" + std::to_string(qev_http_test::TestServer::closed_port()) + "/a.wav";
    run(holder, command::Load{url});
    ASSERT_TRUE(wait_for_code(5)) << ::testing::PrintToString(codes);
    const size_t at = static_cast<size_t>(std::find(codes.begin(), codes.end(), 5) - codes.begin());
    EXPECT_FALSE(texts[at].empty());
}

// The media stack reports every failure of a network stream as the same
// element path and debug lines. The report carries what went wrong, one
// short line, a different one for each cause.
TEST_F(MediaRenderer, ANetworkStreamsFailureNamesItsCause) {
    qev_http_test::TestServer server;
    server.respond("/missing", 404);
    const std::string closed = std::to_string(qev_http_test::TestServer::closed_port());
    struct Case {
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {"http://no-such-host.invalid/live", "the stream's server name was not found"},
        {"http://127.0.0.1:" + closed + "/live", "the stream's server refused the connection"},
        {"https://127.0.0.1:" + closed + "/live",
         "the stream's server refused the secure connection"},
        {server.url("/missing"), "the stream's server answered HTTP 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        codes.clear();
        texts.clear();
        const auto holder = make(MediaProps{.url = "", .audio_only = true});
        run(holder, command::Load{c.url});
        ASSERT_TRUE(wait_for_code(5, 30s)) << ::testing::PrintToString(codes);
        const auto at = std::find(codes.begin(), codes.end(), 5) - codes.begin();
        EXPECT_EQ(texts[static_cast<size_t>(at)], c.reason);
        // The stream's later notifications repeat the same reason.
        for (size_t i = 0; i < codes.size(); ++i)
            if (codes[i] == 5) EXPECT_EQ(texts[i], c.reason);
    }
    // A handshake that fails, and a server that answers.
    using qev_part_http::HttpError;
    EXPECT_EQ(network_reason(std::unexpected(HttpError::Tls("SSL connect error")),
                             StreamTransport::Secure),
              "the secure connection to the stream's server failed");
    qev_part_http::HttpResponse live;
    live.status = 200;
    EXPECT_EQ(network_reason(live, StreamTransport::Plain), std::nullopt);
}

// Where no server can be asked, the media stack's own message stands, without
// the element path and the source file.
TEST_F(MediaRenderer, AFailureTextIsTheStacksOwnMessage) {
    struct Case {
        std::string_view text;
        std::string_view own;
    };
    const Case cases[] = {
        {"Error from element /GstPlayBin:playbin/GstURIDecodeBin:uridecodebin0/"
         "GstSoupHTTPSrc:source: GStreamer encountered a general stream error.\n"
         "Internal data stream error.\n"
         "../libs/gst/base/gstbasesrc.c(3132): gst_base_src_loop (): /GstPlayBin:playbin\n"
         "streaming stopped, reason error (-5)",
         "Internal data stream error."},
        {"Error from element /GstPlayBin:playbin/GstFileSrc:source: Resource not found.",
         "Resource not found."},
        {"File not found  \nmore", "File not found"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(stack_own_message(c.text), c.own) << c.text;

    const auto holder = make(MediaProps{.url = "", .audio_only = true});
    run(holder, command::Load{"/nowhere/at-all.wav"});
    ASSERT_TRUE(wait_for_code(5)) << ::testing::PrintToString(codes);
    const auto at = std::find(codes.begin(), codes.end(), 5) - codes.begin();
    const std::string& text = texts[static_cast<size_t>(at)];
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    EXPECT_EQ(text.find("Error from element"), std::string::npos) << text;
}

TEST_F(MediaRenderer, WrongPropsStopTheProgramAndOtherUpdatesAreIgnored) {
    const int wrong = 3;
    try {
        renderer().create(backend, qev::AnyRef::to(wrong), kNode);
        ADD_FAILURE() << "no panic";
    } catch (const qev::Panic& p) {
        EXPECT_STREQ(p.what(), "qev renderer: props are not MediaProps");
    }
    const auto holder = make(MediaProps{.url = "/nowhere/a.wav", .audio_only = true});
    renderer().update(backend, holder, qev::AnyRef::to(wrong));
    EXPECT_NE(stream_of(holder), nullptr);
}

}  // namespace
