// The automation server: binding with its busy-port wait, the connection
// loop with its line reader, and the request and reply forms.
#include "server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>

#include "qev/atomic_file.hpp"
#include "qev/json_messages.hpp"
#include "qev/json_reader.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"
#include "qev_script/runner.hpp"
#include "qev_script/server.hpp"

namespace qev_script {
namespace {

namespace json = qev::json;
using Clock = std::chrono::steady_clock;

constexpr const char* kTarget = "qev_script";
constexpr auto kStartDelay = std::chrono::milliseconds(300);
constexpr auto kBindRetry = std::chrono::milliseconds(250);
constexpr size_t kReadBuffer = 8192;

std::expected<std::string, json::ReadError> read_token(json::Reader& reader) {
    auto value = reader.read_value();
    if (!value) return std::unexpected(value.error());
    if (const std::string* text = value->as_string()) return *text;
    return std::unexpected(reader.fail(json::invalid_type(json::render(*value), "a string")));
}

std::expected<Request, json::ReadError> read_object_form(json::Reader& reader) {
    std::optional<std::string> token;
    std::optional<Step> step;
    if (auto begun = reader.begin_object(); !begun) return std::unexpected(begun.error());
    for (;;) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (**key == "token") {
            if (token) return std::unexpected(reader.fail(json::duplicate_field("token")));
            auto read = read_token(reader);
            if (!read) return std::unexpected(read.error());
            token = std::move(*read);
        } else if (**key == "step") {
            if (step) return std::unexpected(reader.fail(json::duplicate_field("step")));
            auto read = Step::deserialize(reader);
            if (!read) return std::unexpected(read.error());
            step = std::move(*read);
        } else if (auto skipped = reader.skip_value(); !skipped) {
            return std::unexpected(skipped.error());
        }
    }
    if (!token) return std::unexpected(reader.fail(json::missing_field("token")));
    if (!step) return std::unexpected(reader.fail(json::missing_field("step")));
    return Request{std::move(*token), std::move(*step)};
}

std::expected<Request, json::ReadError> read_array_form(json::Reader& reader) {
    constexpr std::string_view expected = "struct Request with 2 elements";
    if (auto begun = reader.begin_array(); !begun) return std::unexpected(begun.error());
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.fail(json::invalid_length(0, expected)));
    auto token = read_token(reader);
    if (!token) return std::unexpected(token.error());
    more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::unexpected(reader.fail(json::invalid_length(1, expected)));
    auto step = Step::deserialize(reader);
    if (!step) return std::unexpected(step.error());
    size_t length = 2;
    for (;;) {
        more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto skipped = reader.skip_value(); !skipped) return std::unexpected(skipped.error());
        ++length;
    }
    if (length != 2) return std::unexpected(reader.fail(json::invalid_length(length, expected)));
    return Request{std::move(*token), std::move(*step)};
}

// Sends all of `bytes`; false when the connection failed.
bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// Waits until the connection has bytes, has closed or has failed (true), or
// until the connection is overdue and another driver waits in the
// listener's queue (false). Before the deadline only the connection is
// watched; after it, also the listener, and then for as long as it takes.
bool await_bytes(int fd, int listener, Clock::time_point deadline) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        const bool overdue = now >= deadline;
        pollfd watched[2] = {{fd, POLLIN, 0}, {listener, POLLIN, 0}};
        int timeout = -1;
        if (!overdue) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
            timeout = static_cast<int>(std::min<int64_t>(left, 60'000));
        }
        const int ready = ::poll(watched, overdue ? 2 : 1, timeout);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return true;  // the read that follows reports the failure
        }
        if (watched[0].revents != 0) return true;
        if (overdue && (watched[1].revents & POLLIN) != 0) return false;
    }
}

// Reads lines of one connection through a buffer of `kReadBuffer` bytes. A
// line ends after its line feed or at the end of the stream.
class LineReader {
  public:
    LineReader(int fd, int listener) : fd_(fd), listener_(listener) {}

    enum class Outcome : uint8_t { Line, Closed };

    // The next line, without its line feed, in `line`; Closed on the peer's
    // close, a read failure, a line over the cap, or when `deadline` has
    // passed without the line and another driver is waiting.
    Outcome next(std::string& line, Clock::time_point deadline) {
        line.clear();
        for (;;) {
            const std::string_view rest = std::string_view(buffer_).substr(start_);
            const size_t feed = rest.find('\n');
            const size_t take = feed == std::string_view::npos ? rest.size() : feed;
            if (line.size() + take > kMaxRequestLine) return Outcome::Closed;
            line.append(rest.substr(0, take));
            if (feed != std::string_view::npos) {
                start_ += feed + 1;
                return Outcome::Line;
            }
            buffer_.clear();
            start_ = 0;
            if (!await_bytes(fd_, listener_, deadline)) return Outcome::Closed;
            buffer_.resize(kReadBuffer);
            ssize_t got;
            do {
                got = ::recv(fd_, buffer_.data(), buffer_.size(), 0);
            } while (got < 0 && errno == EINTR);
            if (got <= 0) {
                buffer_.clear();
                if (got < 0 || line.empty()) return Outcome::Closed;
                return Outcome::Line;  // the stream ended inside a line
            }
            buffer_.resize(static_cast<size_t>(got));
        }
    }

  private:
    int fd_;
    int listener_;
    std::string buffer_;
    size_t start_ = 0;
};

// Answers the connection's lines until it ends. Only a request with the
// right token earns the connection more time: a peer that sends nothing, half
// a line or bad requests loses it once its idle limit has passed and another
// driver waits; a wrong token loses it at once, after the reply.
void serve_connection(int fd, int listener, const std::string& token,
                      std::chrono::milliseconds idle_limit) {
    LineReader reader(fd, listener);
    std::string line;
    Clock::time_point deadline = Clock::now() + idle_limit;
    while (reader.next(line, deadline) == LineReader::Outcome::Line) {
        if (!qev::utf8::is_valid(line)) return;
        const server::Answer outcome = server::answer(qev::utf8::trim_white_space(line), token);
        if (!send_all(fd, reply_line(outcome.reply))) return;
        if (outcome.kind == server::AnswerKind::BadToken) return;
        if (outcome.kind == server::AnswerKind::Ran) deadline = Clock::now() + idle_limit;
    }
}

}  // namespace

std::expected<Request, json::ReadError> Request::deserialize(std::string_view line) {
    json::Reader reader(line, request_depth_limit);
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    std::expected<Request, json::ReadError> request;
    if (*kind == json::Kind::object) {
        request = read_object_form(reader);
    } else if (*kind == json::Kind::array) {
        request = read_array_form(reader);
    } else {
        auto value = reader.read_value();
        if (!value) return std::unexpected(value.error());
        return std::unexpected(
            reader.fail(json::invalid_type(json::render(*value), "struct Request")));
    }
    if (!request) return request;
    if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    return request;
}

std::string reply_line(const Reply& reply) {
    // Texts that are not UTF-8 have no JSON form.
    const auto writable = [](const std::optional<std::string>& text) {
        return !text || qev::utf8::is_valid(*text);
    };
    if (!writable(reply.error) || !writable(reply.png_base64)) return "{\"ok\":false}\n";
    json::Object object;
    object.append("ok", reply.ok);
    if (reply.error) object.append("error", *reply.error);
    object.append("retryable", reply.retryable);
    if (reply.png_base64) object.append("png_base64", *reply.png_base64);
    object.append("screenshot_unsupported", reply.screenshot_unsupported);
    std::string line = json::write(json::Value(std::move(object)));
    line += '\n';
    return line;
}

namespace server {

Listener::~Listener() {
    if (fd_ >= 0) ::close(fd_);
}

uint16_t Listener::port() const {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

std::expected<Listener, std::string> bind_loopback(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(qev::error_text(errno));
    Listener listener(fd);
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 128) != 0) {
        return std::unexpected(qev::error_text(errno));
    }
    return listener;
}

std::expected<Listener, std::string> bind_patiently(uint16_t port,
                                                    std::chrono::milliseconds patience) {
    const Clock::time_point deadline = Clock::now() + patience;
    auto bound = bind_loopback(port);
    if (bound) return bound;
    QEV_WARN(kTarget, "qev-script: 127.0.0.1:{} still busy ({}) — waiting for it", port,
             bound.error());
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(kBindRetry);
        bound = bind_loopback(port);
        if (bound) return bound;
    }
    // The text names the application's patience whatever `patience` was: it
    // is the message drivers and their users know.
    QEV_ERROR(kTarget,
              "qev-script: bind 127.0.0.1:{} failed after 15s: {} — this app has NO qevscript "
              "engine; anything driving this port is reaching a DIFFERENT process",
              port, bound.error());
    return bound;
}

void serve_connections(const Listener& listener, const std::string& token,
                       std::chrono::milliseconds idle_limit) {
    for (;;) {
        const int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        // A peer that stops reading its replies fails the write instead of
        // blocking the server.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(idle_limit);
        const timeval send_limit{static_cast<time_t>(micros.count() / 1'000'000),
                                 static_cast<suseconds_t>(micros.count() % 1'000'000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        serve_connection(fd, listener.fd(), token, idle_limit);
        ::close(fd);
    }
}

Answer answer(std::string_view line, std::string_view token) {
    auto request = Request::deserialize(line);
    if (!request) {
        return {Reply::fail("bad request: " + request.error().text(), false),
                AnswerKind::BadRequest};
    }
    if (!tokens_equal(request->token, token)) {
        return {Reply::fail("bad token", false), AnswerKind::BadToken};
    }
    return {run_on_main(request->step), AnswerKind::Ran};
}

bool tokens_equal(std::string_view given, std::string_view expected) noexcept {
    // Every byte of the expected token is visited whatever the given one holds.
    unsigned char difference = given.size() == expected.size() ? 0 : 1;
    for (size_t i = 0; i < expected.size(); ++i) {
        const unsigned char g = i < given.size() ? static_cast<unsigned char>(given[i]) : 0;
        difference |= static_cast<unsigned char>(g ^ static_cast<unsigned char>(expected[i]));
    }
    // Keep the compiler from ending the loop early on a difference.
    volatile unsigned char result = difference;
    return result == 0;
}

}  // namespace server

void serve(uint16_t port, std::string token, std::chrono::milliseconds bind_patience) {
    std::this_thread::sleep_for(kStartDelay);
    // Checked here rather than at start-up, where no logger is installed yet.
    if (token.empty()) {
        QEV_WARN(kTarget, "qev-script: QEVSCRIPT_TOKEN is empty — the automation server stays off");
        return;
    }
    auto listener = server::bind_patiently(port, bind_patience);
    if (!listener) return;
    server::serve_connections(*listener, token);
}

}  // namespace qev_script
