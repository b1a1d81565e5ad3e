// The transfer worker: one thread, "qev-http-curl", owns libcurl's multi
// handle and every easy handle. Other threads post commands on the worker
// channel and wake the worker through libcurl; the worker reports through
// each transfer's observer.
//
// Invariants:
//  1. Only the worker thread calls libcurl's easy and multi functions, apart
//     from loading and `curl_multi_wakeup`.
//  2. A transfer ends with exactly one of: Finished then Done, or Failed.
//     Nothing reaches its observer after that.
//  3. Credits count write-callback calls; with none left the transfer is
//     paused until a grant arrives, or fails with Timeout when none comes
//     within its stall limit (a paused transfer sees neither the peer's
//     close nor a stall).
//  4. Body data before a delivered head fails the transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "linux/libcurl.hpp"
#include "qev_part_http/client_core.hpp"
#include "qev_part_http/transport.hpp"

namespace qev_part_http {

struct StartRecord {
    PreparedRequest request;
    std::optional<ClientIdentity> identity;
    std::optional<std::chrono::nanoseconds> total_timeout;
    uint64_t id = 0;
    std::optional<TransferObserver> observer;
    std::optional<WebSocketObserver> ws_observer;
    bool websocket = false;
};

namespace worker_command {
struct Start {
    std::unique_ptr<StartRecord> record;
};
struct Grant {
    uint64_t id;
    uint32_t credits;
};
struct Cancel {
    uint64_t id;
};
struct WsSend {
    uint64_t id;
    WebSocketMessage message;
    WebSocketSendDone done;
};
struct WsClose {
    uint64_t id;
    uint16_t code;
    std::string reason;
};
}  // namespace worker_command

using WorkerCommand =
    std::variant<worker_command::Start, worker_command::Grant, worker_command::Cancel,
                 worker_command::WsSend, worker_command::WsClose>;

namespace upload {
struct None {};
struct SharedBytes {
    std::shared_ptr<const std::string> bytes;
    size_t position = 0;
};
struct Reader {
    std::unique_ptr<BodyReader> reader;  // an open file or a taken stream
};
}  // namespace upload

using UploadSource = std::variant<upload::None, upload::SharedBytes, upload::Reader>;

// One live transfer, owned by the worker.
struct CurlTransfer {
    CurlTransfer(const LibCurl& lib, curl::Easy* easy) : lib(lib), easy(easy) {}
    ~CurlTransfer();
    CurlTransfer(const CurlTransfer&) = delete;
    CurlTransfer& operator=(const CurlTransfer&) = delete;

    std::string url;
    Headers headers;
    UploadSource upload = upload::None{};
    const LibCurl& lib;
    curl::Easy* easy;
    curl::StringList* header_list = nullptr;
    curl::StringList* proxy_header_list = nullptr;  // for the proxy only, never the origin
    curl::StringList* status_alias_list = nullptr;
    uint64_t upload_high_water = 0;
    std::optional<TransferObserver> observer;
    uint32_t credits = 0;
    uint16_t status = 0;
    bool attached = false;
    bool head_delivered = false;
    bool paused = false;
    std::chrono::steady_clock::time_point paused_at;  // when the last pause began
    std::chrono::seconds stall_limit{1};
    std::optional<HttpError> failure;  // set by a callback that stopped the transfer

    // WebSocket transfers only.
    bool websocket = false;
    bool open = false;  // the handshake ended with 101
    std::optional<WebSocketObserver> ws_observer;
    std::optional<std::string> protocol;  // negotiated
    std::string frame_buffer;             // the message being assembled
    std::string control_buffer;           // a close, ping or pong frame, apart from the message
    uint64_t max_message_bytes = kDefaultMaxBodyBytes;  // its bound
    unsigned frame_flags = 0;                           // of its first fragment
    std::deque<std::pair<WebSocketMessage, WebSocketSendDone>> send_queue;
    curl::socket_t socket = -1;
};

// Builds the easy handle of a Start: the upload source, then every option in
// its fixed order. Nothing is attached to the multi handle.
std::expected<std::unique_ptr<CurlTransfer>, HttpError> build_transfer(const LibCurl& lib,
                                                                       StartRecord& record);

// The callbacks handed to libcurl; none lets a failure escape.
size_t curl_header_callback(char* line, size_t size, size_t count, void* transfer) noexcept;
size_t curl_write_callback(char* data, size_t size, size_t count, void* transfer) noexcept;
size_t curl_read_callback(char* buffer, size_t size, size_t count, void* transfer) noexcept;
int curl_progress_callback(void* transfer, curl::off_t dl_total, curl::off_t dl_now,
                           curl::off_t ul_total, curl::off_t ul_now) noexcept;

struct WorkerChannel;

// WebSocket connections on the worker (websocket.cpp). After the handshake
// libcurl no longer drives the easy handle (it stays in the multi handle
// until it is dropped, as libcurl keeps a connect-only connection only
// there): sends go out from the queue, and each worker pass receives what
// the credits allow.
//
// The end of the handshake; false when the transfer is to be dropped.
bool finish_websocket_handshake(CurlTransfer& transfer, curl::Code result);
// Writes queued sends until the queue is empty or libcurl asks to wait.
void flush_websocket_sends(CurlTransfer& transfer);
// One receive pass; false when the transfer is to be dropped. `poll_fd`
// gets the socket to wait on, or -1.
bool websocket_pass(CurlTransfer& transfer, curl::socket_t& poll_fd);
// Delivers the final event and fails every queued send.
void close_websocket(CurlTransfer& transfer, WebSocketEvent final_event);
void post_websocket_event(const std::optional<WebSocketObserver>& observer, WebSocketEvent event);

// Starts a WebSocket on a channel; without one, or without WebSocket in its
// libcurl, the observer gets Error(Unsupported) at once, on this thread.
std::shared_ptr<WebSocketControl> start_websocket_on_channel(
    WorkerChannel* channel, PreparedRequest request, WebSocketObserver observer,
    std::optional<ClientIdentity> identity);
std::shared_ptr<WebSocketControl> start_curl_websocket(PreparedRequest request,
                                                       WebSocketObserver observer,
                                                       std::optional<ClientIdentity> identity);

// The error a libcurl result code stands for.
HttpError curl_error(const LibCurl& lib, curl::Code code);

// Calls the observer, if any, inside a guard.
void post_transfer_event(const std::optional<TransferObserver>& observer, TransferEvent event);

// Runs a call into outside code on the worker inside the guard; a failure is
// logged as `who` having panicked.
void run_contained(std::string_view who, const std::function<void()>& call);

// The queue of commands for the worker, with the table and multi handle.
struct WorkerChannel;

// A channel for a loaded libcurl; null when it is unavailable or gives no
// multi handle. Never freed.
WorkerChannel* make_worker_channel(const LoadedCurl& loaded);

// Starts a transfer on a channel. Without one, the observer gets
// Failed(Unsupported) at once, on this thread, and the control does nothing.
std::shared_ptr<TransferControl> start_on_channel(WorkerChannel* channel, PreparedRequest request,
                                                  TransferObserver observer,
                                                  std::optional<ClientIdentity> identity,
                                                  std::optional<std::chrono::nanoseconds> total);

// Starts a transfer on the process-wide worker (see CurlEngine::start).
std::shared_ptr<TransferControl> start_curl_transfer(PreparedRequest request,
                                                     TransferObserver observer,
                                                     std::optional<ClientIdentity> identity,
                                                     std::optional<std::chrono::nanoseconds> total);

}  // namespace qev_part_http
