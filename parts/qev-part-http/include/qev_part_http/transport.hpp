// The interface through which the client drives transfers, and the values
// that cross it: the prepared request, transfer events and the control of a
// running transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_part_http/auth.hpp"
#include "qev_part_http/capabilities.hpp"
#include "qev_part_http/error.hpp"
#include "qev_part_http/headers.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/response.hpp"
#include "qev_part_http/websocket.hpp"

namespace qev_part_http {

namespace prepared {
struct Empty {};
struct Bytes {
    std::shared_ptr<const std::string> bytes;
};
struct File {
    std::filesystem::path path;
    uint64_t size = 0;
};
struct Stream {
    std::optional<uint64_t> length;
    std::shared_ptr<BodyStreamSlot> slot;
};
}  // namespace prepared

using PreparedBody =
    std::variant<prepared::Empty, prepared::Bytes, prepared::File, prepared::Stream>;

// The form of a request the transport consumes; made afresh for every attempt.
struct PreparedRequest {
    std::string method;
    std::string url;  // normalised
    Headers headers;
    std::vector<std::string> ws_protocols;
    PreparedBody body = prepared::Empty{};
    std::chrono::nanoseconds connect_timeout{};
    std::vector<std::string> status_aliases;  // see HttpRequest
    // WebSocket only: a message longer than this ends the connection.
    uint64_t max_message_bytes = kDefaultMaxBodyBytes;
};

// A transport's answer to its own trust or credentials question.
struct TransportVerdict {
    enum class Kind : uint8_t { Default, Accept, Reject, Cancel, Credentials };
    Kind kind = Kind::Default;
    std::optional<UserPassword> credentials;  // for Credentials
};

// The transport's side of a question it put to the client; answered once.
class TransportResponder {
  public:
    virtual ~TransportResponder() = default;
    virtual void verdict(TransportVerdict verdict) = 0;
};

namespace transfer_event {
struct Head {
    uint16_t status = 0;
    Headers headers;
    std::string url;
    std::optional<uint64_t> content_length;
};
struct Chunk {
    std::string bytes;
};
struct UploadProgress {
    uint64_t sent = 0;
    std::optional<uint64_t> total;
};
struct Finished {
    TransferMetrics metrics;
};
struct Done {};
struct Failed {
    HttpError error;
};
// The certificate chain a server presented, from a transport that reports
// chains.
struct ServerTrust {
    std::string host;
    std::vector<std::string> certificates;  // DER
    std::optional<std::string> text;
    bool verified = false;
    std::shared_ptr<TransportResponder> responder;
};
// A transport that answers the standard schemes itself asks for credentials.
struct CredentialsRequest {
    std::string host;
    std::optional<std::string> realm;
    std::optional<std::string> detail;
    uint8_t scheme = 0;  // 0 Basic, 1 Digest, 2 NTLM
    uint16_t port = 0;
    bool proxy = false;
    std::shared_ptr<TransportResponder> responder;
};
}  // namespace transfer_event

// In the order a transfer can produce them: Head, Chunk..., UploadProgress at
// any time, then Finished and Done, or Failed. The two questions come before
// the head they concern.
using TransferEvent =
    std::variant<transfer_event::Head, transfer_event::Chunk, transfer_event::UploadProgress,
                 transfer_event::Finished, transfer_event::Done, transfer_event::Failed,
                 transfer_event::ServerTrust, transfer_event::CredentialsRequest>;

// Receives the events of one transfer, on the transport's thread (or on the
// starting thread when the transfer fails at once).
using TransferObserver = qev::SharedFn<void(TransferEvent)>;

// A shared handle to a running transfer. Dropping it does not cancel.
class TransferControl {
  public:
    virtual ~TransferControl() = default;
    // Allows `n` more body chunks to be delivered; resumes a paused transfer.
    virtual void grant(uint32_t n) = 0;
    // Aborts the transfer; its observer gets Failed(Cancelled) once.
    virtual void cancel() = 0;
};

class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    virtual TransportCapabilities capabilities() const = 0;
    virtual std::shared_ptr<TransferControl> start(PreparedRequest request,
                                                   TransferObserver observer) const = 0;
    // A transport without WebSocket tells the observer Error(Unsupported) at
    // once, on this thread.
    virtual std::shared_ptr<WebSocketControl> start_websocket(PreparedRequest request,
                                                              WebSocketObserver observer) const;
};

}  // namespace qev_part_http
