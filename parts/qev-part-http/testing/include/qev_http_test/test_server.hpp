// An HTTP/1.1 server for tests, on 127.0.0.1 with an ephemeral port. Each
// path is scripted by a handler that reads the received request and writes
// whatever bytes the test needs: well-formed responses, raw heads, chunked
// bodies sent slowly, or nothing at all while it holds the connection.
// Every connection carries one request and is closed after its handler. A
// handler may answer a WebSocket upgrade and exchange frames on the
// connection for as long as it runs.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "qev_part_http/headers.hpp"

namespace qev_http_test {

using qev_part_http::Header;
using qev_part_http::Headers;

struct ReceivedRequest {
    std::string method;
    std::string target;  // as sent, with the query
    std::string path;    // without the query
    Headers headers;
    std::string body;  // de-chunked
    bool chunked = false;

    std::optional<std::string> header(std::string_view name) const;
};

class ServerExchange {
  public:
    const ReceivedRequest& request() const { return request_; }

    // Raw bytes; false once the peer is gone.
    bool send(std::string_view bytes);
    // A complete response with Content-Length and "Connection: close".
    bool respond(int status, Headers headers = {}, std::string_view body = {});
    // A head announcing a chunked body, then its pieces and its end.
    bool send_chunked_head(int status, Headers headers = {});
    bool send_chunk(std::string_view data);
    bool end_chunks(std::string_view trailer_lines = {});

    // Waits until the client closes the connection (true) or the limit or the
    // server's stop comes first (false).
    bool wait_for_close(std::chrono::milliseconds limit);
    // Holds the connection open until the client closes it or the server stops.
    void hold();
    bool stopping() const;

    // WebSocket frames (opcodes: 0 continuation, 1 text, 2 binary, 8 close,
    // 9 ping, 10 pong).
    struct Frame {
        bool fin = true;
        uint8_t opcode = 1;
        std::string payload;  // unmasked
    };
    // Answers the upgrade request with 101 and the accept key of its
    // Sec-WebSocket-Key, naming `protocol` when given.
    bool accept_websocket(std::optional<std::string> protocol = {});
    // Sends one unmasked frame.
    bool send_frame(uint8_t opcode, std::string_view payload, bool fin = true);
    // The client's next frame; nothing when the connection ends, the limit
    // passes or the server stops.
    std::optional<Frame> read_frame(std::chrono::milliseconds limit);

  private:
    friend class TestServer;
    ServerExchange(int fd, ReceivedRequest request, std::string input,
                   const std::atomic<bool>& stop)
        : fd_(fd), request_(std::move(request)), input_(std::move(input)), stop_(stop) {}
    bool read_input(size_t n, std::chrono::steady_clock::time_point deadline);
    int fd_;
    ReceivedRequest request_;
    std::string input_;  // received after the request, not yet read
    const std::atomic<bool>& stop_;
};

class TestServer {
  public:
    using Handler = std::function<void(ServerExchange&)>;

    TestServer();
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    // Scripts one path (matched without the query). Unscripted paths get 404.
    void on(std::string path, Handler handler);
    // A fixed response for a path.
    void respond(std::string path, int status, Headers headers = {}, std::string body = {});

    uint16_t port() const { return port_; }
    std::string url(std::string_view path_and_query = "/") const;

    std::vector<ReceivedRequest> received() const;
    size_t connections() const { return connections_.load(); }

    // A port on 127.0.0.1 where nothing listens.
    static uint16_t closed_port();

  private:
    void accept_loop();
    void serve(int fd);

    int listen_fd_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> connections_{0};
    mutable std::mutex mutex_;
    std::map<std::string, Handler> handlers_;
    std::vector<ReceivedRequest> received_;
    std::vector<int> open_fds_;
    std::vector<std::thread> threads_;
    std::thread acceptor_;
};

// An echo handler: answers 200 with a body of the method, each header as
// "name: value" and the body, one per line (body last, after an empty line).
void echo(ServerExchange& exchange);

// An ICY stream as internet-radio servers send it: a head (the status line
// as given, then the headers, no Content-Length), `audio_bytes` bytes of
// audio, the metadata length byte L, the block (the text padded with NULs
// to 16 × L bytes), then more audio in small pieces every `trickle` until
// the client closes or the server stops. Without a block the audio trickles
// from the start. A status line that is not 200 ends after the head.
struct IcyStream {
    std::string status_line = "HTTP/1.0 200 OK";
    Headers headers;
    size_t audio_bytes = 0;
    std::optional<std::string> block;  // the metadata text
    // L when it is not the text's length in blocks of 16 (rounded up).
    std::optional<uint8_t> length_byte;
    std::chrono::milliseconds trickle{20};
};
// Answers each request with the stream the script gives for it; `attempt`
// counts this handler's requests from 0.
TestServer::Handler icy_stream(std::function<IcyStream(size_t attempt)> script);

// A WebSocket echo handler: accepts the upgrade, sends every text and binary
// message back as it came, answers pings, and answers a close frame with the
// same frame before it ends.
void websocket_echo(ServerExchange& exchange);

}  // namespace qev_http_test
