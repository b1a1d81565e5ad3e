// The stream-title probe: the ICY format rules, and probe threads against a
// scripted ICY peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "qev_http_test/test_server.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"
#include "qev_test/log_capture.hpp"
#include "qev_test/test_queue.hpp"

namespace {

using namespace qev_piece_media;
using namespace std::chrono_literals;
using qev_http_test::IcyStream;
using qev_http_test::TestServer;

TEST(IcyFormat, TitlesParseIntoRecords) {
    struct Case {
        std::string text;
        std::optional<IcyMetadata> expected;
    };
    const std::vector<Case> cases{
        {"Artist - Song", IcyMetadata{"Song", "Artist", "", "Artist - Song"}},
        {"  It's Here ", IcyMetadata{"It's Here", "", "", "It's Here"}},
        {"Title\x1F"
         "Artist\x1F\x1F"
         "extra",
         IcyMetadata{"Title", "Artist", "", "Title - Artist"}},
        {"\x1F"
         " B \x1F"
         "C",
         IcyMetadata{"", "B", "C", "B - C"}},
        {" - Song", IcyMetadata{"- Song", "", "", "- Song"}},
        {"Artist - ", IcyMetadata{"Artist -", "", "", "Artist -"}},
        {"", std::nullopt},
        {" \t ", std::nullopt},
        {"\x1F \x1F", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_title(c.text), c.expected) << c.text;
}

TEST(IcyFormat, TheStreamTitleFieldEndsAtTheFirstMatchingDelimiter) {
    struct Case {
        std::string block, title;
    };
    for (const Case& c : std::vector<Case>{
             {"StreamTitle='Artist - Song';StreamUrl='x';", "Artist - Song"},
             {"StreamTitle='It's Here';", "It's Here"},
             {"StreamTitle='A';StreamNext='B';", "A"},
             {"StreamTitle='A';x='y';", "A';x='y"},
             {"StreamTitle='Song'", "Song'"},
             {"StreamUrl='x';", ""},
             {"", ""},
         })
        EXPECT_EQ(icy::stream_title(c.block), c.title) << c.block;
}

TEST(IcyFormat, IntervalsAreDigitsWithAnOptionalPlusUpToOneMebibyte) {
    struct Case {
        std::string value;
        std::optional<uint64_t> expected;
    };
    for (const Case& c : std::vector<Case>{{"+16000", 16000},
                                           {" 8192 ", 8192},
                                           {"1", 1},
                                           {"1048576", 1048576},
                                           {"0", std::nullopt},
                                           {"-5", std::nullopt},
                                           {"", std::nullopt},
                                           {"+", std::nullopt},
                                           {"1048577", std::nullopt},
                                           {"16k", std::nullopt},
                                           {"++1", std::nullopt},
                                           {"99999999999999999999999", std::nullopt}})
        EXPECT_EQ(icy::parse_metaint(c.value), c.expected) << c.value;

    icy::IcyStreamHandler handler(std::make_shared<std::atomic<bool>>(false));
    EXPECT_TRUE(handler.on_head(200, {{"ICY-METAINT", "+16000"}}));
    EXPECT_EQ(handler.metaint(), 16000u);
    EXPECT_FALSE(handler.on_head(200, {{"icy-metaint", "0"}, {"Icy-Metaint", "16"}}))
        << "the first header decides";
    EXPECT_FALSE(handler.on_head(206, {{"icy-metaint", "16"}}));
}

TEST(IcyFormat, LogLinesShowUrlsWithoutCredentialsOrQuery) {
    struct Case {
        std::string url, shown;
    };
    for (const Case& c : std::vector<Case>{
             {"http://user:secret@radio.example:8000/live?token=abc#x",
              "http://radio.example:8000/live"},
             {"https://radio.example/a/b", "https://radio.example/a/b"},
             {"http://u@radio.example?k=v", "http://radio.example"},
             {"/music/a.ogg", "/music/a.ogg"},
         })
        EXPECT_EQ(icy::redact_url(c.url), c.shown);
}

class IcyProbe : public ::testing::Test {
  protected:
    IcyProbe() {
        owner = qev_reactive::create_child_owner();
        metadata =
            qev_reactive::with_owner(owner, [] { return MetadataSignal::create(std::nullopt); });
        seen = std::make_shared<std::vector<std::optional<IcyMetadata>>>();
        qev_reactive::with_owner(owner, [&] {
            qev_reactive::create_effect([s = metadata, seen = seen] { seen->push_back(s.get()); });
        });
        handle = icy::new_handle(metadata);
    }
    ~IcyProbe() override {
        handle.reset();
        EXPECT_TRUE(wait_for_threads_to_end(5s));
        queue.run_all();
        qev_reactive::dispose_owner(owner);
    }
    bool wait_for_threads_to_end(std::chrono::milliseconds limit) {
        return queue.run_until([] { return icy::live_probe_threads() == 0; }, limit);
    }
    void start(std::string url, icy::ProbeSchedule schedule = {}) {
        icy::start_probe(*handle, std::move(url), schedule);
    }
    bool run_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        return queue.run_until(done, limit);
    }
    static IcyStream stream_with(std::string block, std::string metaint = "16") {
        IcyStream s;
        s.headers = {{"Content-Type", "audio/mpeg"}, {"icy-metaint", std::move(metaint)}};
        s.audio_bytes = 16;
        s.block = std::move(block);
        return s;
    }

    // Tasks posted from probe threads, each followed by a flush as on the
    // toolkit's main loop.
    qev_test::TestQueue queue{{}, qev_test::TestQueue::AfterEachTask::flush_effects};
    qev_test::LogCapture logs;
    TestServer server;
    qev_reactive::OwnerKey owner;
    MetadataSignal metadata;
    std::shared_ptr<std::vector<std::optional<IcyMetadata>>> seen;
    icy::SharedProbeHandle handle;
};

TEST_F(IcyProbe, RequestsWithTheIcyHeadersAndDeliversTheTitle) {
    // Older stream servers answer with their own status line, in any case.
    const std::string status_lines[] = {"HTTP/1.0 200 OK", "ICY 200 OK", "Icy 200 OK", "icy 200 ok",
                                        "http/1.1 200 OK"};
    for (const std::string& status_line : status_lines) {
        SCOPED_TRACE(status_line);
        const std::string path = "/live" + std::to_string(&status_line - status_lines);
        server.on(path, qev_http_test::icy_stream([status_line](size_t) {
                      IcyStream s =
                          stream_with("StreamTitle='Artist - " + status_line + "';StreamUrl='x';");
                      s.status_line = status_line;
                      return s;
                  }));
        logs.clear();
        start(server.url(path));
        const IcyMetadata song{status_line, "Artist", "", "Artist - " + status_line};
        ASSERT_TRUE(run_until([&] { return metadata.get_untracked() == song; }));

        const auto requests = server.received();
        ASSERT_FALSE(requests.empty());
        const auto& headers = requests.back().headers;
        auto position = [&](std::string_view name) {
            for (size_t i = 0; i < headers.size(); ++i)
                if (qev_part_http::equals_ignoring_ascii_case(headers[i].name, name)) return i;
            return headers.size();
        };
        ASSERT_LT(position("Icy-MetaData"), headers.size());
        EXPECT_EQ(headers[position("Icy-MetaData")].value, "1");
        ASSERT_LT(position("Accept"), headers.size());
        EXPECT_EQ(headers[position("Accept")].value, "*/*");
        EXPECT_LT(position("Icy-MetaData"), position("Accept"));
        // The program names itself, name and version.
        ASSERT_LT(position("User-Agent"), headers.size());
        const std::string& agent = headers[position("User-Agent")].value;
        EXPECT_TRUE(agent.starts_with("QevLirra/") && agent.size() > 9) << agent;
        const auto info = logs.messages(icy::kLogTarget);
        EXPECT_NE(std::find(info.begin(), info.end(),
                            "qev-piece-media: ICY StreamTitle \"Artist - " + status_line + "\""),
                  info.end());
    }
}

TEST_F(IcyProbe, StreamsWithoutAValidIntervalEndTheProbe) {
    for (const std::string value : {"0", "-5", "", "+", "1048577", "16k"}) {
        logs.clear();
        server.on("/bad", qev_http_test::icy_stream(
                              [value](size_t) { return stream_with("StreamTitle='x';", value); }));
        start(server.url("/bad"));
        ASSERT_TRUE(wait_for_threads_to_end(5s)) << value;
        const auto messages = logs.messages(icy::kLogTarget);
        EXPECT_EQ(messages.back(),
                  "qev-piece-media: " + server.url("/bad") + " carries no ICY metadata")
            << value;
    }
    logs.clear();
    server.respond("/missing", 404, {{"icy-metaint", "16"}});
    start(server.url("/missing"));
    ASSERT_TRUE(wait_for_threads_to_end(5s));
    const auto messages = logs.messages(icy::kLogTarget);
    EXPECT_EQ(messages.back(),
              "qev-piece-media: " + server.url("/missing") + " carries no ICY metadata");
    for (const std::string& m : messages) EXPECT_EQ(m.find("ICY head"), std::string::npos) << m;
    EXPECT_EQ(metadata.get_untracked(), std::nullopt);
}

TEST_F(IcyProbe, EachChangedTitleIsPostedOnceAndAnEmptyBlockClearsTheSignal) {
    const std::vector<std::optional<std::string>> blocks{
        "StreamTitle='It's Here';", "StreamTitle='It's Here';", std::string(), std::string(),
        "StreamTitle='Next - One';StreamUrl='';"};
    server.on("/live", qev_http_test::icy_stream([blocks](size_t attempt) {
                  return stream_with(*blocks[std::min(attempt, blocks.size() - 1)]);
              }));
    const size_t posted_before = queue.posted();
    start(server.url("/live"), icy::ProbeSchedule{1, 5ms});
    const IcyMetadata last{"One", "Next", "", "Next - One"};
    ASSERT_TRUE(run_until([&] { return metadata.get_untracked() == last; }));
    icy::cancel_probe(*handle);
    EXPECT_EQ(queue.posted() - posted_before, 3u) << "It's Here, the empty title, Next - One";
    EXPECT_EQ(*seen, (std::vector<std::optional<IcyMetadata>>{
                         std::nullopt, IcyMetadata{"It's Here", "", "", "It's Here"}, std::nullopt,
                         last}));
}

TEST_F(IcyProbe, ACancelEndsTheThreadDuringTheWaitAndDuringARequest) {
    server.on("/live",
              qev_http_test::icy_stream([](size_t) { return stream_with("StreamTitle='A';"); }));
    start(server.url("/live"));
    ASSERT_TRUE(run_until([&] { return metadata.get_untracked().has_value(); }));
    const auto cancelled = std::chrono::steady_clock::now();
    icy::cancel_probe(*handle);
    ASSERT_TRUE(wait_for_threads_to_end(2s));
    const auto waited = std::chrono::steady_clock::now() - cancelled;
    // One tick of the wait, with room for a loaded machine.
    EXPECT_LT(waited, 600ms);
    EXPECT_TRUE(metadata.get_untracked().has_value()) << "a cancel keeps the title";

    server.on("/slow", qev_http_test::icy_stream([](size_t) {
                  IcyStream s = stream_with("", "16000");
                  s.block.reset();
                  return s;
              }));
    start(server.url("/slow"));
    EXPECT_EQ(metadata.get_untracked(), std::nullopt) << "a new probe clears the title";
    ASSERT_TRUE(run_until([&] { return server.connections() >= 2; }));
    icy::cancel_probe(*handle);
    ASSERT_TRUE(wait_for_threads_to_end(2s));

    // A server that never answers: the cancel ends the wait for the head,
    // long before the request's own limits.
    server.on("/silent", [](qev_http_test::ServerExchange& e) { e.hold(); });
    start(server.url("/silent"));
    ASSERT_TRUE(run_until([&] { return server.connections() >= 3; }));
    icy::cancel_probe(*handle);
    ASSERT_TRUE(wait_for_threads_to_end(2s));
}

TEST_F(IcyProbe, OnlyHttpAndHttpsUrlsStartAThread) {
    for (const std::string url :
         {"HTTP://radio.invalid/", "file:///a.mp3", "ftp://x/", "http:/", ""}) {
        logs.clear();
        start(url);
        EXPECT_EQ(icy::live_probe_threads(), 0) << url;
        EXPECT_TRUE(logs.messages(icy::kLogTarget).empty()) << url;
    }
}

}  // namespace
