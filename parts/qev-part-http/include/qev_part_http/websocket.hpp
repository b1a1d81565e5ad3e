// The values of a WebSocket connection: messages, the events its observer
// receives, and the control through which messages are sent.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "qev/shared_fn.hpp"
#include "qev_part_http/error.hpp"

namespace qev_part_http {

namespace ws_message {
struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
};
struct Binary {
    std::string bytes;
    bool operator==(const Binary&) const = default;
};
// Only ever sent.
struct Close {
    uint16_t code = 1000;
    std::string reason;
    bool operator==(const Close&) const = default;
};
}  // namespace ws_message

using WebSocketMessage = std::variant<ws_message::Text, ws_message::Binary, ws_message::Close>;

namespace ws_event {
struct Open {
    std::optional<std::string> protocol;  // the negotiated sub-protocol
};
// A complete Text or Binary message, delivered against one credit.
struct Message {
    WebSocketMessage message;
};
// The peer's close frame. Final.
struct Closed {
    uint16_t code = 0;
    std::string reason;
};
// The handshake or the connection failed. Final.
struct Error {
    HttpError error;
};
}  // namespace ws_event

using WebSocketEvent =
    std::variant<ws_event::Open, ws_event::Message, ws_event::Closed, ws_event::Error>;

// Receives the events of one connection, on the transport's thread (or on
// the starting thread when the start fails at once). Nothing follows a final
// event.
using WebSocketObserver = qev::SharedFn<void(WebSocketEvent)>;

// Called once with the outcome of one send.
using WebSocketSendDone = std::move_only_function<void(std::expected<void, HttpError>)>;

// A shared handle to a connection. Dropping it closes nothing: a connection
// ends only through the close handshake or an error.
class WebSocketControl {
  public:
    virtual ~WebSocketControl() = default;
    // Queues a message; sent once the connection is open, in queue order.
    virtual void send(WebSocketMessage message, WebSocketSendDone done) = 0;
    // A ping; completes at once with Unsupported where the transport has none.
    virtual void ping(WebSocketSendDone done) = 0;
    // Sends a close frame; the connection stays open until the peer's answer.
    virtual void close(uint16_t code, std::string reason) = 0;
    // Allows `n` more messages to be delivered (none before the first grant).
    virtual void grant(uint32_t n) = 0;
};

// A control for a connection that never opened: every send and ping
// completes at once with Unsupported; close and grant do nothing.
std::shared_ptr<WebSocketControl> unavailable_websocket_control();

}  // namespace qev_part_http
