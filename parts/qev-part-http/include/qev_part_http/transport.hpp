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
#include "qev_part_http/capabilities.hpp"
#include "qev_part_http/error.hpp"
#include "qev_part_http/headers.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/response.hpp"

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

using PreparedBody = std::variant<prepared::Empty, prepared::Bytes, prepared::File, prepared::Stream>;

// The form of a request the transport consumes; made afresh for every attempt.
struct PreparedRequest {
    std::string method;
    std::string url;  // normalised
    Headers headers;
    std::vector<std::string> ws_protocols;
    PreparedBody body = prepared::Empty{};
    std::chrono::nanoseconds connect_timeout{};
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
}  // namespace transfer_event

// In the order a transfer can produce them: Head, Chunk..., UploadProgress at
// any time, then Finished and Done, or Failed.
using TransferEvent =
    std::variant<transfer_event::Head, transfer_event::Chunk, transfer_event::UploadProgress,
                 transfer_event::Finished, transfer_event::Done, transfer_event::Failed>;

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
};

}  // namespace qev_part_http
