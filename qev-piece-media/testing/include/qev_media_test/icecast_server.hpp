// A real stream server for tests: an Icecast 2 server on 127.0.0.1 fed by
// ezstream with a silent MP3 whose tags carry a known title and artist. Each
// server writes its configuration into a temporary folder of its own and
// removes it when it stops.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "qev_test/child_process.hpp"

namespace qev_media_test {

// `seconds` of silent MPEG-1 Layer III frames (128 kbit/s, 44.1 kHz) with an
// ID3v1 tag naming the title and artist.
std::string silent_mp3(int seconds, const std::string& title, const std::string& artist);

// The status of a GET of `url` (0 when nothing answered).
uint16_t http_status(const std::string& url, std::optional<std::string> authorization = {});

class IcecastServer {
  public:
    // The source and admin password of every test server.
    static constexpr const char* password = "qev-test-secret";
    // The mount the source feeds.
    static constexpr const char* mount = "/test.mp3";

    // Whether both programs are installed.
    static bool installed();
    // Starts the server and its source and waits until the mount answers.
    static std::expected<std::unique_ptr<IcecastServer>, std::string> start(
        const std::string& title, const std::string& artist);

    ~IcecastServer();
    IcecastServer(const IcecastServer&) = delete;
    IcecastServer& operator=(const IcecastServer&) = delete;

    std::string base() const;
    std::string mount_url() const { return base() + mount; }
    // "Basic …" for the admin interface.
    std::string admin_authorization() const;
    // Stops the source and the server; the port then refuses connections.
    void stop();

  private:
    IcecastServer() = default;
    std::filesystem::path dir_;
    uint16_t port_ = 0;
    std::optional<qev_test::ChildProcess> server_;
    std::optional<qev_test::ChildProcess> source_;
};

}  // namespace qev_media_test
