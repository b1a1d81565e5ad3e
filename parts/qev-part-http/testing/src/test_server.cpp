/*
 * Runs a small HTTP server in which one thread accepts connections and gives each its own thread.
 * That thread reads a whole request, records it, looks up the handler for its path and runs it on
 * an exchange that owns the request and any bytes received beyond it. The mutex guards the
 * handlers, the recorded requests and the list of open sockets, and is not held while a handler
 * runs. Stopping relies on an atomic flag, which waiting handlers poll, and on shutting the
 * sockets down to wake threads blocked in a read.
 */
#include "qev_http_test/test_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "qev/ascii.hpp"
#include "qev/base64.hpp"
#include "qev/digest.hpp"

namespace qev_http_test {
namespace {

using qev::ascii::lower;

// Header names and values of a request line split at its line feed.
std::string_view trim(std::string_view s) {
    return qev::ascii::trim_header_space(s);
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 204:
            return "No Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 101:
            return "Switching Protocols";
        case 401:
            return "Unauthorized";
        case 407:
            return "Proxy Authentication Required";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        // Any other code still gets a phrase, so the status line keeps its three parts.
        default:
            return "Status";
    }
}

// Reads from the socket into `buffer` until `ready` says enough; false on
// end of stream or error.
class Reader {
  public:
    explicit Reader(int fd) : fd_(fd) {}
    // Blocks with no time limit and does not look at the stop flag; the server's destructor ends
    // the wait by shutting the socket down.
    bool fill() {
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                buffer.append(chunk, static_cast<size_t>(n));
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
    }
    std::optional<std::string> line() {
        for (;;) {
            // Bytes before `position` are already consumed but stay in the buffer. A line that is
            // not complete yet makes the loop read more and search again from the same place.
            const size_t end = buffer.find("\r\n", position);
            if (end != std::string::npos) {
                std::string out = buffer.substr(position, end - position);
                position = end + 2;
                return out;
            }
            if (!fill()) return std::nullopt;
        }
    }
    std::optional<std::string> bytes(size_t n) {
        // Bytes that came along with an earlier line count first, so the socket is read only for
        // what is lacking.
        while (buffer.size() - position < n)
            if (!fill()) return std::nullopt;
        std::string out = buffer.substr(position, n);
        position += n;
        return out;
    }
    std::string buffer;
    size_t position = 0;

  private:
    int fd_;
};

bool send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it the
        // signal would end the whole test process.
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A send may take only part of the data, so the rest goes out in the next round.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

}  // namespace

// Names are compared without regard to case and the first match wins; later headers of the same
// name are reachable only through `headers`.
std::optional<std::string> ReceivedRequest::header(std::string_view name) const {
    for (const Header& h : headers)
        if (lower(h.name) == lower(name)) return h.value;
    return std::nullopt;
}

bool ServerExchange::send(std::string_view bytes) {
    return send_all(fd_, bytes);
}

bool ServerExchange::respond(int status, Headers headers, std::string_view body) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const Header& h : headers) out += h.name + ": " + h.value + "\r\n";
    // Both lines are added whatever the caller passes, so `headers` should contain neither.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
    out += body;
    return send(out);
}

bool ServerExchange::send_chunked_head(int status, Headers headers) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    for (const Header& h : headers) out += h.name + ": " + h.value + "\r\n";
    out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    return send(out);
}

bool ServerExchange::send_chunk(std::string_view data) {
    // A chunk of size zero would mark the end of the body, so empty data sends nothing and counts
    // as success.
    if (data.empty()) return true;
    char size[32];
    // The size is written in hexadecimal: 26 bytes are announced as "1a".
    const int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return send(std::string_view(size, static_cast<size_t>(n))) && send(data) && send("\r\n");
}

bool ServerExchange::end_chunks(std::string_view trailer_lines) {
    // Trailer lines are sent as given and must each end with their own line break; the final one
    // here closes the body.
    return send("0\r\n") && send(trailer_lines) && send("\r\n");
}

bool ServerExchange::stopping() const {
    return stop_.load();
}

// Watches the socket until reading shows the end of the stream or a real error. Bytes that arrive
// meanwhile are read and thrown away, so a handler that still wants frames must not call this in
// between.
bool ServerExchange::wait_for_close(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!stop_.load()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        // Waiting at most 50 ms at a time lets the loop notice a server stop soon: a limit of 120
        // ms is spent in slices of about 50, 50 and 20.
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
        if (r > 0) {
            char c[4096];
            const ssize_t n = ::recv(fd_, c, sizeof c, MSG_DONTWAIT);
            // EAGAIN and EINTR only mean that there is nothing to read just now; other errors
            // count as closed.
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
        }
    }
    return false;
}

void ServerExchange::hold() {
    // A false result has two causes, the limit or a stop, and only the stop ends the hold.
    while (!wait_for_close(std::chrono::milliseconds(100)))
        if (stop_.load()) return;
}

bool ServerExchange::accept_websocket(std::optional<std::string> protocol) {
    const std::string key = request_.header("sec-websocket-key").value_or("");
    // The client repeats this calculation on its own key and compares. The digest goes into base64
    // as raw bytes, not as hex text.
    const auto digest =
        qev::digest(qev::DigestAlgorithm::sha1, key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11");
    std::string out =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n";
    out +=
        "Sec-WebSocket-Accept: " + qev::base64_encode(std::string(digest.begin(), digest.end())) +
        "\r\n";
    if (protocol) out += "Sec-WebSocket-Protocol: " + *protocol + "\r\n";
    return send(out + "\r\n");
}

bool ServerExchange::send_frame(uint8_t opcode, std::string_view payload, bool fin) {
    // The top bit marks the last frame of a message and the low four bits carry the opcode, so a
    // complete text frame starts with 0x81.
    std::string out(1, static_cast<char>((fin ? 0x80 : 0) | (opcode & 0x0F)));
    // Lengths up to 125 fit in the second byte. The values 126 and 127 there announce a length of
    // two or eight bytes, highest byte first: 300 is sent as 126, 0x01, 0x2C. The mask bit stays
    // clear.
    if (payload.size() < 126) {
        out += static_cast<char>(payload.size());
    } else if (payload.size() <= 0xFFFF) {
        out += static_cast<char>(126);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size() & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((static_cast<uint64_t>(payload.size()) >> shift) & 0xFF);
    }
    out += payload;
    return send(out);
}

// Makes `input_` hold at least `n` bytes in total, counted from its front, and removes none. On
// failure the bytes received so far stay there for the next call.
bool ServerExchange::read_input(size_t n, std::chrono::steady_clock::time_point deadline) {
    while (input_.size() < n) {
        if (stop_.load()) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        const int r = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), 50)));
        if (r <= 0) continue;
        char chunk[16384];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) return false;
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            return false;
        }
        input_.append(chunk, static_cast<size_t>(got));
    }
    return true;
}

std::optional<ServerExchange::Frame> ServerExchange::read_frame(std::chrono::milliseconds limit) {
    // One deadline covers all the reads below, so a frame arriving in pieces cannot stretch the
    // limit.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    if (!read_input(2, deadline)) return std::nullopt;
    const auto b0 = static_cast<uint8_t>(input_[0]);
    const auto b1 = static_cast<uint8_t>(input_[1]);
    size_t header = 2;
    uint64_t length = b1 & 0x7F;
    // The length field decides how much header follows: a masked frame of 300 bytes has 2 + 2 + 4
    // = 8 header bytes, so 308 bytes must be there before it is taken.
    const size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    if (!read_input(header + extended, deadline)) return std::nullopt;
    if (extended != 0) {
        length = 0;
        for (size_t i = 0; i < extended; ++i)
            length = (length << 8) | static_cast<uint8_t>(input_[2 + i]);
        header += extended;
    }
    const bool masked = (b1 & 0x80) != 0;
    const size_t mask_at = header;
    if (masked) header += 4;
    if (!read_input(header + length, deadline)) return std::nullopt;
    Frame frame;
    frame.fin = (b0 & 0x80) != 0;
    frame.opcode = b0 & 0x0F;
    frame.payload = input_.substr(header, length);
    if (masked)
        for (size_t i = 0; i < frame.payload.size(); ++i)
            frame.payload[i] ^= input_[mask_at + i % 4];
    // Nothing is removed before the frame is complete, so after a timeout in mid-frame the next
    // call starts at the same frame. Bytes of following frames stay in `input_`.
    input_.erase(0, header + length);
    return frame;
}

TestServer::TestServer() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("test server: socket failed");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free one, which getsockname() then reads back for port_.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listen_fd_, 64) != 0)
        throw std::runtime_error("test server: bind or listen failed");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    // The thread starts last, when the socket is listening and port_ is set. Connections made
    // before its first accept wait in the backlog.
    acceptor_ = std::thread([this] { accept_loop(); });
}

// The order matters: the flag goes up before the listening socket is shut down, so the acceptor
// takes its failed accept for a stop. Once it is joined, no new connection can be added to the
// lists used below.
TestServer::~TestServer() {
    stop_.store(true);
    ::shutdown(listen_fd_, SHUT_RDWR);
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // This wakes threads blocked in Reader::fill() or in a send.
        for (int fd : open_fds_) ::shutdown(fd, SHUT_RDWR);
    }
    // The lock has to be released by now, since each connection thread takes it to remove its
    // socket before it ends.
    for (std::thread& t : threads_) t.join();
    ::close(listen_fd_);
}

void TestServer::on(std::string path, Handler handler) {
    std::lock_guard lock(mutex_);
    // Setting a path again replaces its handler. This works while the server runs, but a request
    // already being handled keeps the one it started with.
    handlers_[std::move(path)] = std::move(handler);
}

void TestServer::respond(std::string path, int status, Headers headers, std::string body) {
    on(std::move(path),
       [status, headers, body](ServerExchange& e) { e.respond(status, headers, body); });
}

std::string TestServer::url(std::string_view path_and_query) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path_and_query);
}

std::vector<ReceivedRequest> TestServer::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

uint16_t TestServer::closed_port() {
    // Binding to port 0 makes the system pick a number that is free at that moment.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);  // bound, never listened: nothing answers there now
    return ntohs(addr.sin_port);
}

void TestServer::accept_loop() {
    for (;;) {
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The flag is tested before errno, because shutting the listening socket down also
            // shows up as a failed accept.
            if (stop_.load()) return;
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        // Counts connections as they are accepted, so it can exceed the number of recorded
        // requests when a client sends none or only part of one.
        ++connections_;
        std::lock_guard lock(mutex_);
        if (stop_.load()) {
            ::close(fd);
            return;
        }
        // The socket is listed and its thread started under one lock, so serve() cannot try to
        // remove it before it is on the list.
        open_fds_.push_back(fd);
        threads_.emplace_back([this, fd] { serve(fd); });
    }
}

void TestServer::serve(int fd) {
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    Reader reader(fd);
    std::optional<ReceivedRequest> request;
    if (auto first = reader.line()) {
        ReceivedRequest r;
        const size_t a = first->find(' ');
        // For "GET /x?y=1 HTTP/1.1" the spaces are at 3 and 10, which gives the target "/x?y=1"
        // and the path "/x". Without a first space the search starts at npos and finds nothing
        // either.
        const size_t b = first->find(' ', a == std::string::npos ? a : a + 1);
        if (a != std::string::npos && b != std::string::npos) {
            r.method = first->substr(0, a);
            r.target = first->substr(a + 1, b - a - 1);
            r.path = r.target.substr(0, r.target.find('?'));
            bool ok = true;
            for (;;) {
                auto line = reader.line();
                if (!line) {
                    ok = false;
                    break;
                }
                if (line->empty()) break;
                const size_t colon = line->find(':');
                if (colon == std::string::npos) continue;
                r.headers.push_back(
                    Header{std::string(trim(std::string_view(*line).substr(0, colon))),
                           std::string(trim(std::string_view(*line).substr(colon + 1)))});
            }
            // This must go out before the body is read, since such a client waits for it before
            // sending.
            if (ok && r.header("expect") && lower(*r.header("expect")) == "100-continue")
                send_all(fd, "HTTP/1.1 100 Continue\r\n\r\n");
            if (ok && r.header("transfer-encoding") &&
                lower(*r.header("transfer-encoding")).find("chunked") != std::string::npos) {
                r.chunked = true;
                for (;;) {
                    auto size_line = reader.line();
                    if (!size_line) {
                        ok = false;
                        break;
                    }
                    const size_t size = std::stoul(*size_line, nullptr, 16);
                    if (size == 0) {
                        // Trailer lines are read up to the empty one and dropped, so they do not
                        // end up in the bytes passed to the exchange.
                        while (auto trailer = reader.line())
                            if (trailer->empty()) break;
                        break;
                    }
                    auto data = reader.bytes(size);
                    // The extra line read takes the line break that follows the data of each
                    // chunk.
                    if (!data || !reader.line()) {
                        ok = false;
                        break;
                    }
                    r.body += *data;
                }
            } else if (ok && r.header("content-length")) {
                auto data = reader.bytes(std::stoul(*r.header("content-length")));
                if (data) r.body = std::move(*data);
                ok = data.has_value();
            }
            // A request cut short is neither recorded nor answered; the connection is just closed.
            if (ok) request = std::move(r);
        }
    }
    if (request) {
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            // Recording comes before the handler runs, so a test that has seen a response finds
            // its request in received().
            received_.push_back(*request);
            auto found = handlers_.find(request->path);
            // The handler is copied so that it can run for a long time without the lock, while
            // other connections and on() go ahead.
            if (found != handlers_.end()) handler = found->second;
        }
        // Bytes read past the request, such as early WebSocket frames, move into the exchange;
        // read_frame() would otherwise miss them.
        ServerExchange exchange(fd, std::move(*request), reader.buffer.substr(reader.position),
                                stop_);
        if (handler) {
            handler(exchange);
        } else {
            exchange.respond(404);
        }
    }
    {
        std::lock_guard lock(mutex_);
        // The socket leaves the list before it is closed. Its number may be reused at once, and
        // the destructor must not shut down a descriptor that is no longer this connection's.
        std::erase(open_fds_, fd);
    }
    ::shutdown(fd, SHUT_WR);
    ::close(fd);
}

void echo(ServerExchange& exchange) {
    const ReceivedRequest& r = exchange.request();
    std::string body = r.method + "\n";
    for (const Header& h : r.headers) body += h.name + ": " + h.value + "\n";
    body += "\n" + r.body;
    exchange.respond(200, {{"Content-Type", "text/plain"}}, body);
}

TestServer::Handler icy_stream(std::function<IcyStream(size_t attempt)> script) {
    // serve() copies the handler for each request, so the counter is held by shared pointer; a
    // plain member would start at 0 in every copy. Being atomic, it also serves connections that
    // overlap.
    auto attempts = std::make_shared<std::atomic<size_t>>(0);
    return [script = std::move(script), attempts](ServerExchange& exchange) {
        const IcyStream stream = script(attempts->fetch_add(1));
        std::string head = stream.status_line + "\r\n";
        for (const Header& h : stream.headers) head += h.name + ": " + h.value + "\r\n";
        head += "\r\n";
        if (!exchange.send(head)) return;
        if (stream.status_line.find(" 200") == std::string::npos) return;
        std::string body(stream.audio_bytes, '\x55');
        if (stream.block) {
            // Rounds up to whole blocks of 16: a text of 20 bytes takes 2 blocks and is padded to
            // 32, an empty one takes none.
            const size_t blocks = (stream.block->size() + 15) / 16;
            const uint8_t length = stream.length_byte.value_or(static_cast<uint8_t>(blocks));
            std::string text = *stream.block;
            // The text follows the length byte that is sent, not its own size, so a smaller
            // `length_byte` cuts it and a larger one adds more padding.
            text.resize(size_t{length} * 16, '\0');
            body += static_cast<char>(length);
            body += text;
        }
        if (!exchange.send(body)) return;
        const std::string piece(64, '\x55');
        // The wait also sets the pace: it returns false after each `trickle` while the client is
        // still there, and then one more piece is sent. It returns false on a server stop too,
        // hence the check inside.
        while (!exchange.wait_for_close(stream.trickle)) {
            if (exchange.stopping() || !exchange.send(piece)) return;
        }
    };
}

void websocket_echo(ServerExchange& exchange) {
    if (!exchange.accept_websocket()) return;
    // The loop also ends when 20 seconds pass without a complete frame.
    while (auto frame = exchange.read_frame(std::chrono::seconds(20))) {
        if (frame->opcode == 8) {
            exchange.send_frame(8, frame->payload);
            return;
        }
        if (frame->opcode == 9) {
            exchange.send_frame(10, frame->payload);
        } else if (frame->opcode != 10) {
            // Opcode and final flag are passed on unchanged, so a message in fragments returns in
            // the same fragments, continuation frames included. Pongs are the one kind left
            // unanswered.
            exchange.send_frame(frame->opcode, frame->payload, frame->fin);
        }
    }
}

}  // namespace qev_http_test
