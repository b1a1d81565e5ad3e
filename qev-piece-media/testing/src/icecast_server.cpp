/*
 * Runs a real stream server for a test by writing configuration files and a generated MP3 into a
 * fresh folder, then launching two child processes on them. Control runs in a fixed order: the
 * server must answer its status page before the source is started, and the source's mount must
 * answer before the caller gets the object. Both waits poll through the same status request, which
 * reads no body. The object owns the folder and both processes, so an early return from a
 * half-finished start cleans up through the destructor.
 */
#include "qev_media_test/icecast_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "qev/base64.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_http/client.hpp"
#include "qev_test/file_bytes.hpp"

namespace qev_media_test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kIcecast = "/usr/bin/icecast2";
constexpr const char* kEzstream = "/usr/bin/ezstream";

// The file must not exist yet: O_EXCL makes a second write to the same path fail, so a retry has
// to remove the old file first. A write that stores fewer bytes than asked counts as a failure.
std::expected<void, std::string> write_file(const fs::path& path, const std::string& text,
                                            mode_t mode) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return std::unexpected("cannot create " + path.string());
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) return std::unexpected("cannot write " + path.string());
    return {};
}

// The condition is tested before the clock, so it runs at least once even with a zero limit. The
// limit is only looked at between calls, so a slow condition can overrun it.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

// Reads only the status of a GET.
class StatusOnly final : public qev_part_http::HttpStreamHandler {
  public:
    // Returning false ends the request at the head. A mount's body is a live stream with no end of
    // its own, so reading on would hold up the caller.
    bool on_head(uint16_t s, const qev_part_http::Headers&) override {
        status = s;
        return false;
    }
    std::expected<void, qev_part_http::HttpError> on_chunk(std::string_view) override { return {}; }
    uint16_t status = 0;
};

}  // namespace

std::string silent_mp3(int seconds, const std::string& title, const std::string& artist) {
    // A Layer III frame at 128 kbit/s and 44.1 kHz takes 144 × 128000 / 44100 = 417.96 bytes, cut
    // to 417 without padding. The four bytes below are its header; the zeros after them decode as
    // silence.
    std::string frame(417, '\0');
    frame[0] = '\xFF';
    frame[1] = '\xFB';
    frame[2] = '\x90';
    frame[3] = '\x00';
    std::string out;
    // A frame holds 1152 samples, so a second needs 44100 / 1152 = 38.3 frames, rounded up to 39.
    // For 40 seconds that gives 1560 frames, or about 40.75 seconds of sound.
    for (int i = 0; i < seconds * 39; ++i) out += frame;
    std::string tag = "TAG";
    // Each field has a fixed width: longer text is cut and shorter text is filled with zero bytes.
    // The widths add up to the 128 bytes an ID3v1 tag must have: 3 + 30 + 30 + 30 + 4 + 30 + 1.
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
    // Readers look for an ID3v1 tag in the last 128 bytes, so it has to follow the frames.
    return out + tag;
}

uint16_t http_status(const std::string& url, std::optional<std::string> authorization) {
    qev_part_http::HttpRequest request = qev_part_http::HttpRequest::get(url);
    request.connect_timeout = 2s;
    if (authorization) request.headers.push_back({"Authorization", *authorization});
    StatusOnly handler;
    (void)qev_part_http::HttpClient::shared().fetch_streaming(request, handler);
    // Still 0 when no head arrived, which is how callers tell silence from an answer.
    return handler.status;
}

bool IcecastServer::installed() {
    return fs::exists(kIcecast) && fs::exists(kEzstream);
}

std::expected<std::unique_ptr<IcecastServer>, std::string> IcecastServer::start(
    const std::string& title, const std::string& artist) {
    // The constructor is private, which rules out make_unique.
    std::unique_ptr<IcecastServer> out(new IcecastServer());
    char pattern[] = "/tmp/qev-icecast-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) return std::unexpected("cannot make a temporary folder");
    out->dir_ = pattern;
    const fs::path& dir = out->dir_;
    // The server drops to an unprivileged user when started as root and
    // then writes its logs there.
    std::error_code error;
    // mkdtemp creates the folder with mode 0700, which would keep the unprivileged user from
    // reaching the logs folder inside it.
    fs::permissions(dir, fs::perms(0755), error);
    fs::create_directory(dir / "logs", error);
    fs::permissions(dir / "logs", fs::perms(0777), error);
    if (error) return std::unexpected("cannot prepare " + dir.string() + ": " + error.message());
    const std::string security =
        ::geteuid() == 0
            ? "<security><chroot>0</chroot><changeowner><user>nobody</user><group>nogroup</group>"
              "</changeowner></security>"
            : "<security><chroot>0</chroot></security>";
    // The port is free when picked, but another process (an outgoing
    // connection's local port, say) may take it before the server binds it:
    // a server that ends before it answers is started again on another.
    std::string failure;
    for (int attempt = 0; attempt < 3; ++attempt) {
        out->server_.reset();
        // The configurations name the port, so every attempt writes them anew, and write_file
        // refuses a path that exists.
        for (const char* name : {"icecast.xml", "song.mp3", "ezstream.xml"})
            fs::remove(dir / name, error);
        out->port_ = qev_http_test::TestServer::closed_port();
        const std::string port = std::to_string(out->port_);
        auto written = write_file(
            dir / "icecast.xml",
            "<icecast><location>test</location><admin>test@localhost</admin>"
            "<limits><clients>10</clients><sources>2</sources><source-timeout>10</source-timeout>"
            "<burst-on-connect>1</burst-on-connect></limits>"
            "<authentication><source-password>" +
                std::string(password) +
                "</source-password><admin-user>admin</admin-user><admin-password>" + password +
                "</admin-password></authentication>"
                "<hostname>127.0.0.1</hostname><listen-socket><port>" +
                port +
                "</port><bind-address>127.0.0.1</bind-address></listen-socket>"
                "<fileserve>1</fileserve><paths><logdir>" +
                (dir / "logs").string() +
                "</logdir><webroot>/usr/share/icecast2/web</webroot>"
                "<adminroot>/usr/share/icecast2/admin</adminroot></paths>"
                "<logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog>"
                "<loglevel>3</loglevel></logging>" +
                security + "</icecast>",
            0644);
        if (written) written = write_file(dir / "song.mp3", silent_mp3(40, title, artist), 0644);
        if (written)
            written = write_file(dir / "ezstream.xml",
                                 "<ezstream><servers><server><hostname>127.0.0.1</hostname><port>" +
                                     port + "</port><password>" + password +
                                     "</password></server></servers><streams><stream>"
                                     "<mountpoint>" +
                                     mount +
                                     "</mountpoint><format>MP3</format></stream></streams>"
                                     "<intakes><intake><type>file</type><filename>" +
                                     (dir / "song.mp3").string() +
                                     "</filename></intake></intakes></ezstream>",
                                 0600);
        if (!written) return std::unexpected(written.error());

        auto server = qev_test::ChildProcess::spawn(
            {kIcecast, "-c", (dir / "icecast.xml").string()}, {}, dir / "icecast.out");
        if (!server) return std::unexpected(server.error());
        out->server_.emplace(std::move(*server));
        // True means the status page answered or the process ended; false means ten seconds passed
        // with neither.
        const bool settled = wait_for(
            [&] {
                return http_status(out->base() + "/status-json.xsl") == 200 ||
                       !out->server_->running();
            },
            10s);
        // The second check matters when another process holds the port and answers 200 itself:
        // this server has then ended, and the attempt counts as failed.
        if (settled && out->server_->running()) {
            // Drops the text of an earlier failed attempt, which would otherwise be returned as an
            // error after the loop.
            failure.clear();
            break;
        }
        // The output file collects every attempt's.
        failure = "the stream server did not start; its output:\n" +
                  qev_test::file_bytes(dir / "icecast.out") +
                  qev_test::file_bytes(dir / "logs" / "error.log");
        if (!settled) break;  // it runs but does not answer: another port won't help
    }
    if (!failure.empty()) return std::unexpected(failure);
    auto source = qev_test::ChildProcess::spawn({kEzstream, "-c", (dir / "ezstream.xml").string()},
                                                {}, dir / "ezstream.out");
    if (!source) return std::unexpected(source.error());
    out->source_.emplace(std::move(*source));
    // The server knows the mount only once the source has connected, so a 200 here shows that the
    // whole chain works.
    if (!wait_for([&] { return http_status(out->mount_url()) == 200; }, 10s))
        return std::unexpected("the mount did not come up");
    return out;
}

IcecastServer::~IcecastServer() {
    // The processes end before the folder goes, since they keep their logs and output in it.
    stop();
    if (!dir_.empty()) {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
}

std::string IcecastServer::base() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

std::string IcecastServer::admin_authorization() const {
    return "Basic " + qev::base64_encode(std::string("admin:") + password);
}

// The source goes first, while its server is still there. Emptying both members makes a second
// call harmless, as when the destructor follows a test's own stop. The port number stays, so
// base() still names the address that now refuses connections.
void IcecastServer::stop() {
    if (source_) source_->stop(SIGTERM);
    if (server_) server_->stop(SIGTERM);
    source_.reset();
    server_.reset();
}

}  // namespace qev_media_test
