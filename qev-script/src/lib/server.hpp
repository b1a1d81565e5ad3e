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
#include "qev_script/server.hpp"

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

// How long a connection may stay without running a request with the right
// token, and how long the session may idle while another driver waits.
inline constexpr std::chrono::milliseconds kIdleLimit{5000};

// Serves connections and answers their lines; never returns. One connection
// at a time, the session, is one that has run a request with the right
// token; it runs steps until it ends, or until it has been `idle_limit`
// without a request while another driver waits. Every other connection is
// read all the while and answered at once: a bad request gets its reply, a
// wrong token its reply and the end, and a request with the right token
// runs when there is no session (the connection becomes it) and waits for
// the session to end otherwise. A connection that has run no request with
// the right token ends `idle_limit` after it was accepted, whatever it
// sends, once another connection shares the server; a peer that does not
// read the replies to its bad requests ends at once.
[[noreturn]] void serve_connections(const Listener& listener, const std::string& token,
                                    std::chrono::milliseconds idle_limit = kIdleLimit);

// What a request line was, beside its reply.
enum class AnswerKind : uint8_t { BadRequest, BadToken, Ran };
struct Answer {
    Reply reply;
    AnswerKind kind = AnswerKind::BadRequest;
};

// The request of a line (already without its line end) that may run, else
// the answer to it: a bad request or a wrong token.
std::expected<Request, Answer> check(std::string_view line, std::string_view token);

// The reply to one request line (already without its line end), its step
// run when it may.
Answer answer(std::string_view line, std::string_view token);

// Equal length and bytes, in time that depends on the lengths only.
bool tokens_equal(std::string_view given, std::string_view expected) noexcept;

}  // namespace qev_script::server
