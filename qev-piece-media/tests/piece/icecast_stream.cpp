// The probe against a real stream server: an Icecast 2 server on 127.0.0.1
// fed by ezstream with a file whose tags name the title. Each run writes
// its own configuration into a temporary folder; the test skips when the
// two programs are not installed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qev/base64.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_http/client.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_reactive/owner.hpp"
#include "support/main_queue.hpp"

extern char** environ;

namespace {

using namespace qev_piece_media;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kIcecast = "/usr/bin/icecast2";
constexpr const char* kEzstream = "/usr/bin/ezstream";
constexpr const char* kPassword = "qev-test-secret";

// `seconds` of silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) with an
// ID3v1 tag naming the title and artist.
std::string silent_mp3(int seconds, const std::string& title, const std::string& artist) {
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    std::string out;
    for (int i = 0; i < seconds * 39; ++i) out += frame;
    std::string tag = "TAG";
    auto field = [&](const std::string& text, size_t size) {
        std::string f = text.substr(0, size);
        f.resize(size, '\0');
        tag += f;
    };
    field(title, 30);
    field(artist, 30);
    field("", 30);  // album
    field("", 4);   // year
    field("", 30);  // comment
    tag += '\xFF';  // no genre
    return out + tag;
}

void write_file(const fs::path& path, const std::string& text, mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

pid_t spawn(const std::vector<std::string>& args, const fs::path& output) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Reads only the status of a GET.
class StatusOnly final : public qev_part_http::HttpStreamHandler {
  public:
    bool on_head(uint16_t s, const qev_part_http::Headers&) override {
        status = s;
        return false;
    }
    std::expected<void, qev_part_http::HttpError> on_chunk(std::string_view) override { return {}; }
    uint16_t status = 0;
};

uint16_t status_of(const std::string& url, std::optional<std::string> authorization = {}) {
    qev_part_http::HttpRequest request = qev_part_http::HttpRequest::get(url);
    request.connect_timeout = 2s;
    if (authorization) request.headers.push_back({"Authorization", *authorization});
    StatusOnly handler;
    (void)qev_part_http::HttpClient::shared().fetch_streaming(request, handler);
    return handler.status;
}

class IcecastStream : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!fs::exists(kIcecast) || !fs::exists(kEzstream))
            GTEST_SKIP() << "icecast2 and ezstream are not installed";
        char pattern[] = "/tmp/qev-icecast-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        // The server drops to an unprivileged user when started as root and
        // then writes its logs there.
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((dir / "logs").c_str(), 0700), 0);
        ASSERT_EQ(::chmod((dir / "logs").c_str(), 0777), 0);
        port = qev_http_test::TestServer::closed_port();
        const std::string security =
            ::geteuid() == 0
                ? "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group>"
                  "</changeowner></security>"
                : "<security><chroot>0</chroot></security>";
        write_file(dir / "icecast.xml",
                   "<icecast><location>test</location><admin>test@localhost</admin>"
                   "<limits><clients>10</clients><sources>2</sources><source-timeout>10</source-timeout>"
                   "<burst-on-connect>1</burst-on-connect></limits>"
                   "<authentication><source-password>" + std::string(kPassword) +
                       "</source-password><admin-user>admin</admin-user><admin-password>" + kPassword +
                       "</admin-password></authentication>"
                       "<hostname>127.0.0.1</hostname><listen-socket><port>" + std::to_string(port) +
                       "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                       "<fileserve>1</fileserve><paths><logdir>" + (dir / "logs").string() +
                       "</logdir><webroot>/usr/share/icecast2/web</webroot>"
                       "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                       "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                       "<loglevel>3</loglevel></logging>" + security + "</icecast>",
                   0644);
        write_file(dir / "song.mp3", silent_mp3(40, "Song", "Artist"), 0644);
        write_file(dir / "ezstream.xml",
                   "<ezstream><servers><server><hostname>127.0.0.1</hostname><port>" +
                       std::to_string(port) + "</port><password>" + kPassword +
                       "</password></server></servers><streams><stream><mountpoint>/test.mp3"
                       "</mountpoint><format>MP3</format></stream></streams><intakes><intake>"
                       "<type>file</type><filename>" + (dir / "song.mp3").string() +
                       "</filename></intake></intakes></ezstream>",
                   0600);
        server = spawn({kIcecast, "-c", (dir / "icecast.xml").string()}, dir / "icecast.out");
        ASSERT_GT(server, 0);
        ASSERT_TRUE(wait_for([&] { return status_of(base() + "/status-json.xsl") == 200; }, 10s))
            << "the stream server did not start";
        source = spawn({kEzstream, "-c", (dir / "ezstream.xml").string()}, dir / "ezstream.out");
        ASSERT_GT(source, 0);
        ASSERT_TRUE(wait_for([&] { return status_of(base() + "/test.mp3") == 200; }, 10s))
            << "the mount did not come up";
    }
    void TearDown() override {
        handle.reset();
        media_test::MainQueue::instance().run_until([] { return icy::live_probe_threads() == 0; }, 5s);
        if (owner.version != 0) qev_reactive::dispose_owner(owner);
        stop(source);
        stop(server);
        if (!dir.empty()) fs::remove_all(dir);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    static bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            std::this_thread::sleep_for(50ms);
        }
        return true;
    }

    fs::path dir;
    uint16_t port = 0;
    pid_t server = -1;
    pid_t source = -1;
    qev_reactive::OwnerKey owner{};
    icy::SharedProbeHandle handle;
};

TEST_F(IcecastStream, TheProbeReadsTheFilesTitleAndThenAnAdminUpdate) {
    owner = qev_reactive::create_child_owner();
    const MetadataSignal metadata =
        qev_reactive::with_owner(owner, [] { return MetadataSignal::create(std::nullopt); });
    handle = icy::new_handle(metadata);
    icy::start_probe(*handle, base() + "/test.mp3", icy::ProbeSchedule{2, 50ms});
    auto& queue = media_test::MainQueue::instance();
    const IcyMetadata from_file{"Song", "Artist", "", "Artist - Song"};
    ASSERT_TRUE(queue.run_until([&] { return metadata.get_untracked() == from_file; }, 15s))
        << (metadata.get_untracked() ? metadata.get_untracked()->display : "no title");

    const std::string credentials = "Basic " + qev::base64_encode(std::string("admin:") + kPassword);
    ASSERT_EQ(status_of(base() + "/admin/metadata?mount=/test.mp3&mode=updinfo&artist=Other&title=Tune",
                        credentials),
              200);
    const IcyMetadata updated{"Tune", "Other", "", "Other - Tune"};
    EXPECT_TRUE(queue.run_until([&] { return metadata.get_untracked() == updated; }, 15s))
        << (metadata.get_untracked() ? metadata.get_untracked()->display : "no title");
}

}  // namespace
