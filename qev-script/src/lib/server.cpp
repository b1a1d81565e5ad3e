// The automation server: binding with its busy-port wait, the connection
// loop with its line reader, and the request and reply forms.
#include "server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <list>
#include <optional>
#include <thread>
#include <vector>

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

// Sends all of `bytes`; false when the connection failed. Without `wait`
// a send that would block fails too.
enum class SendWait : uint8_t { Block, Never };
bool send_all(int fd, std::string_view bytes, SendWait wait) {
    const int flags = MSG_NOSIGNAL | (wait == SendWait::Never ? MSG_DONTWAIT : 0);
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), flags);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
}

// One accepted connection, which it closes, and the bytes read from it that
// no line has taken yet.
class Connection {
  public:
    Connection(int fd, Clock::time_point deadline) : fd_(fd), deadline(deadline) {}
    Connection(Connection&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)),
          buffer_(std::move(other.buffer_)),
          ended_(other.ended_),
          deadline(other.deadline),
          trusted(other.trusted),
          parked(std::move(other.parked)) {}
    Connection& operator=(Connection&&) = delete;
    ~Connection() {
        if (fd_ >= 0) ::close(fd_);
    }

    int fd() const noexcept { return fd_; }

    enum class Read : uint8_t { Line, None, End };

    // The next whole line, without its line feed: a line ends after its line
    // feed or at the end of the stream. End for a line over the cap, or when
    // the stream has ended with nothing left.
    Read next_line(std::string& line) {
        const size_t feed = buffer_.find('\n');
        if (feed == std::string::npos) {
            if (buffer_.size() > kMaxRequestLine) return Read::End;
            if (!ended_) return Read::None;
            if (buffer_.empty()) return Read::End;
            line = std::move(buffer_);
            buffer_.clear();
            return Read::Line;
        }
        if (feed > kMaxRequestLine) return Read::End;
        line.assign(buffer_, 0, feed);
        buffer_.erase(0, feed + 1);
        return Read::Line;
    }

    // One read of what the connection has; a failure or the peer's close
    // ends the stream after the bytes already read.
    void receive() {
        char bytes[kReadBuffer];
        ssize_t got;
        do {
            got = ::recv(fd_, bytes, sizeof bytes, MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (got <= 0) {
            if (got < 0) buffer_.clear();
            ended_ = true;
            return;
        }
        buffer_.append(bytes, static_cast<size_t>(got));
    }

  private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;

  public:
    // Untrusted: when it ends. Trusted: when it yields to a waiting driver.
    Clock::time_point deadline;
    // A request with the right token has run on it.
    bool trusted = false;
    // A request with the right token, waiting for the session to end.
    std::optional<std::string> parked;
};

// Connections accepted beside the session, waiting for a request with the
// right token; when full, a new one pushes out the oldest without one.
constexpr size_t kMaxPending = 16;

// The connection loop. One trusted connection at a time (the session) runs
// steps; the connections beside it are read all the while, so a peer without
// the token delays no driver: each is answered as it sends and, once another
// connection shares the server, ends at its idle limit whatever it sends,
// and a request with the right token waits, parked, until the session ends
// or yields.
class Server {
  public:
    Server(int listener, const std::string& token, std::chrono::milliseconds idle_limit)
        : listener_(listener), token_(token), idle_limit_(idle_limit) {}

    void turn() {
        const Clock::time_point now = Clock::now();
        if (others_present()) {
            pending_.remove_if([&](const Connection& c) { return !c.parked && now >= c.deadline; });
        }
        if (session_ && has_parked() && now >= session_->deadline) session_.reset();
        if (!session_) promote_parked();
        if (session_ && !serve_session()) session_.reset();
        if (!session_ && has_parked()) return;  // the next parked one, at once
        wait_and_read(now);
    }

  private:
    // Whether a connection without the token shares the server with another
    // one, and so is cut once it is overdue: alone, it holds nobody.
    bool others_present() const { return session_ || pending_.size() > 1; }

    bool has_parked() const {
        return std::any_of(pending_.begin(), pending_.end(),
                           [](const Connection& c) { return c.parked.has_value(); });
    }

    // The oldest parked connection runs its request and, still open, becomes
    // the session.
    void promote_parked() {
        const auto found = std::find_if(pending_.begin(), pending_.end(),
                                        [](const Connection& c) { return c.parked.has_value(); });
        if (found == pending_.end()) return;
        Connection c = std::move(*found);
        pending_.erase(found);
        const std::string line = std::move(*c.parked);
        c.parked.reset();
        if (!serve_line(c, line)) return;
        session_.emplace(std::move(c));
    }

    // Serves the session's whole lines; false when it ends.
    bool serve_session() {
        std::string line;
        for (;;) {
            switch (session_->next_line(line)) {
                case Connection::Read::None:
                    return true;
                case Connection::Read::End:
                    return false;
                case Connection::Read::Line:
                    if (!serve_line(*session_, line)) return false;
            }
        }
    }

    enum class Fate : uint8_t { Stays, Ends, IsTheSession };

    // Answers the whole lines of a connection without the token. A request
    // with the right token runs at once when there is no session (the
    // connection becomes it) and is parked otherwise.
    Fate serve_pending(Connection& c) {
        std::string line;
        while (!c.parked) {
            switch (c.next_line(line)) {
                case Connection::Read::None:
                    return Fate::Stays;
                case Connection::Read::End:
                    return Fate::Ends;
                case Connection::Read::Line:
                    break;
            }
            if (!qev::utf8::is_valid(line)) return Fate::Ends;
            auto request = server::check(qev::utf8::trim_white_space(line), token_);
            if (!request) {
                if (!reply(c, request.error())) return Fate::Ends;
            } else if (session_) {
                c.parked = std::move(line);
            } else {
                if (!reply(c, {run_on_main(request->step), server::AnswerKind::Ran}))
                    return Fate::Ends;
                return Fate::IsTheSession;
            }
        }
        return Fate::Stays;
    }

    // Answers one line; false when the connection ends.
    bool serve_line(Connection& c, const std::string& line) {
        if (!qev::utf8::is_valid(line)) return false;
        return reply(c, server::answer(qev::utf8::trim_white_space(line), token_));
    }

    // Sends the reply; false when the connection ends. Only a connection that
    // has run a request with the right token may make the server wait on a
    // reply it does not read.
    bool reply(Connection& c, const server::Answer& outcome) {
        if (outcome.kind == server::AnswerKind::Ran) {
            c.trusted = true;
            c.deadline = Clock::now() + idle_limit_;
        }
        const SendWait wait = c.trusted ? SendWait::Block : SendWait::Never;
        if (!send_all(c.fd(), reply_line(outcome.reply), wait)) return false;
        return outcome.kind != server::AnswerKind::BadToken;
    }

    // Waits for bytes on the session and the connections beside it, for a
    // new connection, or for the next deadline that matters, and reads.
    void wait_and_read(Clock::time_point now) {
        std::vector<pollfd> watched;
        std::vector<Connection*> owners;
        Clock::time_point next = Clock::time_point::max();
        if (session_) {
            watched.push_back({session_->fd(), POLLIN, 0});
            owners.push_back(&*session_);
        }
        for (Connection& c : pending_) {
            if (c.parked) continue;
            watched.push_back({c.fd(), POLLIN, 0});
            owners.push_back(&c);
            if (others_present()) next = std::min(next, c.deadline);
        }
        if (session_ && has_parked()) next = std::min(next, session_->deadline);
        const bool room = pending_.size() < kMaxPending || oldest_unparked() != pending_.end();
        if (room) watched.push_back({listener_, POLLIN, 0});
        int timeout = -1;
        if (next != Clock::time_point::max()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
            timeout = static_cast<int>(std::clamp<int64_t>(left, 0, 60'000));
        }
        const int ready = ::poll(watched.data(), watched.size(), timeout);
        if (ready <= 0) return;
        for (size_t i = 0; i < owners.size(); ++i)
            if (watched[i].revents != 0) owners[i]->receive();
        for (auto at = pending_.begin(); at != pending_.end();) {
            const Fate fate = serve_pending(*at);
            if (fate == Fate::Stays) {
                ++at;
                continue;
            }
            if (fate == Fate::IsTheSession) session_.emplace(std::move(*at));
            at = pending_.erase(at);
        }
        if (room && (watched.back().revents & POLLIN) != 0) accept_one();
    }

    std::list<Connection>::iterator oldest_unparked() {
        return std::find_if(pending_.begin(), pending_.end(),
                            [](const Connection& c) { return !c.parked; });
    }

    void accept_one() {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        // A trusted peer that stops reading its replies fails the write
        // instead of blocking the server.
        const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(idle_limit_);
        const timeval send_limit{static_cast<time_t>(micros.count() / 1'000'000),
                                 static_cast<suseconds_t>(micros.count() % 1'000'000)};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
        Connection accepted(fd, Clock::now() + idle_limit_);
        if (pending_.size() >= kMaxPending) {
            const auto oldest = oldest_unparked();
            if (oldest == pending_.end()) return;  // every one waits with the token
            pending_.erase(oldest);
        }
        pending_.push_back(std::move(accepted));
    }

    int listener_;
    const std::string& token_;
    std::chrono::milliseconds idle_limit_;
    std::optional<Connection> session_;
    std::list<Connection> pending_;
};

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

namespace {

// In seconds, as few digits as it takes: "15s", "1.5s".
std::string patience_text(std::chrono::milliseconds patience) {
    char digits[32];
    const double seconds = static_cast<double>(patience.count()) / 1000.0;
    const auto end = std::to_chars(digits, digits + sizeof digits, seconds).ptr;
    return std::string(digits, end) + "s";
}

}  // namespace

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
    QEV_ERROR(kTarget,
              "qev-script: bind 127.0.0.1:{} failed after {}: {} — this app has NO qevscript "
              "engine; anything driving this port is reaching a DIFFERENT process",
              port, patience_text(patience), bound.error());
    return bound;
}

void serve_connections(const Listener& listener, const std::string& token,
                       std::chrono::milliseconds idle_limit) {
    // Accepted only once poll has seen a connection, which may be gone by then.
    ::fcntl(listener.fd(), F_SETFL, ::fcntl(listener.fd(), F_GETFL) | O_NONBLOCK);
    Server server(listener.fd(), token, idle_limit);
    for (;;) server.turn();
}

std::expected<Request, Answer> check(std::string_view line, std::string_view token) {
    auto request = Request::deserialize(line);
    if (!request) {
        return std::unexpected(Answer{Reply::fail("bad request: " + request.error().text(), false),
                                      AnswerKind::BadRequest});
    }
    if (!tokens_equal(request->token, token)) {
        return std::unexpected(Answer{Reply::fail("bad token", false), AnswerKind::BadToken});
    }
    return std::move(*request);
}

Answer answer(std::string_view line, std::string_view token) {
    auto request = check(line, token);
    if (!request) return std::move(request.error());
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
