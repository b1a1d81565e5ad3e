// The server's parts below `serve`, for the thread body and its tests: the
// listener, the per-connection loop and the answer to one line.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "qev_script/reply.hpp"

namespace qev_script::server {

// An owned listening socket; closes on destruction.
class Listener {
  public:
    explicit Listener(int fd) : fd_(fd) {}
    Listener(Listener&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Listener& operator=(Listener&& other) noexcept {
        std::swap(fd_, other.fd_);
        return *this;
    }
    ~Listener();

    int fd() const noexcept { return fd_; }
    // The port the listener is bound to (the system's choice for port 0).
    uint16_t port() const;

  private:
    int fd_;
};

// One attempt to bind 127.0.0.1 at `port`; the failure is the system's text.
std::expected<Listener, std::string> bind_loopback(uint16_t port);

// Binds, retrying every 250 ms while the port is busy, for up to `patience`;
// logs the first failure as a warning and the final one as an error.
std::expected<Listener, std::string> bind_patiently(uint16_t port,
                                                    std::chrono::milliseconds patience);

// How long a connection may go without a request that carries the right
// token while another driver waits for the server.
inline constexpr std::chrono::milliseconds kIdleLimit{5000};

// Accepts connections one after another and answers their lines; never
// returns. A connection ends after a reply to a wrong token, and when it has
// sent no request with the right token for `idle_limit` (since it was
// accepted or since its last such request) while another driver waits.
[[noreturn]] void serve_connections(const Listener& listener, const std::string& token,
                                    std::chrono::milliseconds idle_limit = kIdleLimit);

// What a request line was, beside its reply.
enum class AnswerKind : uint8_t { BadRequest, BadToken, Ran };
struct Answer {
    Reply reply;
    AnswerKind kind = AnswerKind::BadRequest;
};

// The reply to one request line (already without its line end).
Answer answer(std::string_view line, std::string_view token);

// Equal length and bytes, in time that depends on the lengths only.
bool tokens_equal(std::string_view given, std::string_view expected) noexcept;

}  // namespace qev_script::server
