// WebSocket connections on the worker thread (see worker.hpp): the end of
// the handshake, the send queue, the receive pass and the close.
#include "linux/worker.hpp"
#include "qev/utf8.hpp"

namespace qev_part_http {
namespace {

constexpr size_t kReceiveBuffer = 65536;

void complete_send(WebSocketSendDone& done, std::expected<void, HttpError> outcome) {
    if (!done) return;
    run_contained("a WebSocket send completion", [&] { done(std::move(outcome)); });
}

std::pair<std::string, unsigned> payload_of(const WebSocketMessage& message) {
    if (const auto* text = std::get_if<ws_message::Text>(&message))
        return {text->text, curl::ws::kText};
    if (const auto* binary = std::get_if<ws_message::Binary>(&message))
        return {binary->bytes, curl::ws::kBinary};
    const auto& close = std::get<ws_message::Close>(message);
    std::string bytes;
    bytes += static_cast<char>(close.code >> 8);
    bytes += static_cast<char>(close.code & 0xFF);
    bytes += close.reason;
    return {std::move(bytes), curl::ws::kClose};
}

}  // namespace

void post_websocket_event(const std::optional<WebSocketObserver>& observer, WebSocketEvent event) {
    if (!observer) return;
    run_contained("a WebSocket observer", [&] { (*observer)(std::move(event)); });
}

void close_websocket(CurlTransfer& t, WebSocketEvent final_event) {
    std::optional<WebSocketObserver> observer = std::move(t.ws_observer);
    t.ws_observer.reset();
    post_websocket_event(observer, std::move(final_event));
    observer.reset();
    while (!t.send_queue.empty()) {
        auto [message, done] = std::move(t.send_queue.front());
        t.send_queue.pop_front();
        complete_send(done, std::unexpected(HttpError::Io("the WebSocket is closed")));
    }
}

bool finish_websocket_handshake(CurlTransfer& t, curl::Code result) {
    // A server that answered without switching is reported as such, whether
    // or not libcurl made an error of it.
    const bool refused = t.head_delivered && t.status != 101;
    if (result != 0 && !refused) {
        close_websocket(t, ws_event::Error{curl_error(t.lib, result)});
        return false;
    }
    if (t.status != 101) {
        close_websocket(
            t, ws_event::Error{HttpError::Io("the server answered " + std::to_string(t.status) +
                                             " to the upgrade")});
        return false;
    }
    curl::socket_t socket = -1;
    if (t.lib.curl_easy_getinfo(t.easy, curl::info::kActiveSocket, &socket) != 0) socket = -1;
    t.socket = socket;
    t.open = true;
    post_websocket_event(t.ws_observer, ws_event::Open{t.protocol});
    flush_websocket_sends(t);
    return true;
}

void flush_websocket_sends(CurlTransfer& t) {
    if (t.lib.curl_ws_send == nullptr) return;
    const auto ws_send = reinterpret_cast<curl::ws_send_fn>(t.lib.curl_ws_send);
    while (!t.send_queue.empty()) {
        auto [message, done] = std::move(t.send_queue.front());
        t.send_queue.pop_front();
        const auto [payload, flags] = payload_of(message);
        size_t sent = 0;
        const curl::Code code = ws_send(t.easy, payload.data(), payload.size(), &sent, 0, flags);
        if (code == curl::kAgain) {
            t.send_queue.emplace_front(std::move(message), std::move(done));
            return;
        }
        if (code != 0) {
            complete_send(done, std::unexpected(curl_error(t.lib, code)));
        } else {
            complete_send(done, {});
        }
    }
}

namespace {

// A peer cannot make the client hold an endless message: past the bound the
// connection ends, as a collected body does (false).
bool fits_message_limit(CurlTransfer& t, std::string& assembled, size_t more) {
    if (more <= t.max_message_bytes - assembled.size()) return true;
    assembled.clear();
    close_websocket(t,
                    ws_event::Error{HttpError::Io("a WebSocket message exceeds the limit of " +
                                                  std::to_string(t.max_message_bytes) + " bytes")});
    return false;
}

// One piece of a control frame, bounded as a message is. A whole close
// frame ends the connection (false); pings and pongs are answered by libcurl
// and use no credit.
bool read_control_frame(CurlTransfer& t, std::string_view piece, const curl::WsFrame& meta) {
    if (!fits_message_limit(t, t.control_buffer, piece.size())) return false;
    t.control_buffer.append(piece);
    if (meta.bytesleft > 0) return true;
    std::string payload = std::move(t.control_buffer);
    t.control_buffer.clear();
    if ((static_cast<unsigned>(meta.flags) & curl::ws::kClose) == 0) return true;
    uint16_t code_value = 1005;  // no status given
    std::string_view reason;
    if (payload.size() >= 2) {
        code_value = static_cast<uint16_t>((static_cast<uint8_t>(payload[0]) << 8) |
                                           static_cast<uint8_t>(payload[1]));
        reason = std::string_view(payload).substr(2);
    }
    close_websocket(t, ws_event::Closed{code_value, qev::utf8::decode_lossy(reason)});
    return false;
}

}  // namespace

bool websocket_pass(CurlTransfer& t, curl::socket_t& poll_fd) {
    poll_fd = -1;
    flush_websocket_sends(t);
    if (t.lib.curl_ws_recv == nullptr) return true;
    const auto ws_recv = reinterpret_cast<curl::ws_recv_fn>(t.lib.curl_ws_recv);
    std::string buffer(kReceiveBuffer, '\0');
    while (t.credits > 0) {
        size_t received = 0;
        const curl::WsFrame* meta = nullptr;
        const curl::Code code = ws_recv(t.easy, buffer.data(), buffer.size(), &received, &meta);
        if (code == curl::kAgain) break;
        if (code != 0) {
            close_websocket(t, ws_event::Error{curl_error(t.lib, code)});
            return false;
        }
        if (meta == nullptr) continue;
        const auto flags = static_cast<unsigned>(meta->flags);
        // Control frames may come between the fragments of a message; they
        // are read apart from it and never end it.
        if ((flags & (curl::ws::kClose | curl::ws::kPing | curl::ws::kPong)) != 0) {
            if (!read_control_frame(t, std::string_view(buffer.data(), received), *meta)) {
                return false;
            }
            continue;
        }
        if (t.frame_buffer.empty()) t.frame_flags = flags;
        if (!fits_message_limit(t, t.frame_buffer, received)) return false;
        t.frame_buffer.append(buffer.data(), received);
        if (meta->bytesleft > 0 || (flags & curl::ws::kCont) != 0) continue;

        std::string payload = std::move(t.frame_buffer);
        t.frame_buffer.clear();
        if ((t.frame_flags & curl::ws::kText) != 0) {
            --t.credits;
            post_websocket_event(
                t.ws_observer,
                ws_event::Message{ws_message::Text{qev::utf8::decode_lossy(payload)}});
        } else if ((t.frame_flags & curl::ws::kBinary) != 0) {
            --t.credits;
            post_websocket_event(t.ws_observer,
                                 ws_event::Message{ws_message::Binary{std::move(payload)}});
        }
    }
    // Without credits the socket is left out of the wait: the grant that
    // gives new ones wakes the worker, and a readable socket nobody may read
    // would only spin it.
    if (t.credits > 0) poll_fd = t.socket;
    return true;
}

}  // namespace qev_part_http
