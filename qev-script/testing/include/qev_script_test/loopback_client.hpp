// A driver's end of the automation protocol for tests: connects to
// 127.0.0.1, writes raw bytes and reads reply lines, turning the test's main
// loop while it waits so that steps can run.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "qev_script_test/turn_until.hpp"
#include "qev_test/test_queue.hpp"

namespace script_test {

class LoopbackClient {
  public:
    // `on_turn` runs while the client waits.
    LoopbackClient(uint16_t port, std::function<void()> on_turn) : on_turn_(std::move(on_turn)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Runs the queue's ready tasks while it waits.
    LoopbackClient(uint16_t port, qev_test::TestQueue& queue)
        : LoopbackClient(port, [&queue] { queue.run_ready(); }) {}
    ~LoopbackClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }

    bool send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
        return true;
    }

    // The next `count` lines (line feeds kept), fewer when the server closed
    // or the time ran out.
    std::vector<std::string> lines(size_t count,
                                   std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        std::vector<std::string> out;
        turn_until(
            [&] {
                for (size_t feed;
                     out.size() < count && (feed = pending_.find('\n')) != std::string::npos;) {
                    out.push_back(pending_.substr(0, feed + 1));
                    pending_.erase(0, feed + 1);
                }
                return out.size() == count || closed_;
            },
            [&] { turn(); }, limit);
        return out;
    }

    // True once the server has closed the connection.
    bool closed_by_server(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        turn_until([&] { return closed_; }, [&] { turn(); }, limit);
        return closed_;
    }

  private:
    void turn() {
        on_turn_();
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 5) <= 0) return;
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed_ = true;
            return;
        }
        pending_.append(buffer, static_cast<size_t>(n));
    }

    std::function<void()> on_turn_;
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string pending_;
};

}  // namespace script_test
