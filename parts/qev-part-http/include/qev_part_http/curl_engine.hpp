// The built-in transport: every transfer through a libcurl that is loaded at
// run time (never linked) and driven by one worker thread, "qev-http-curl".
// Without a usable libcurl every transfer fails with Unsupported and the
// capability query reports no flags.
#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "qev_part_http/client_core.hpp"
#include "qev_part_http/transport.hpp"

namespace qev_part_http {

class CurlEngine final : public HttpTransport {
  public:
    CurlEngine(std::optional<std::chrono::nanoseconds> total_timeout,
               std::optional<ClientIdentity> identity)
        : total_timeout_(total_timeout), identity_(std::move(identity)) {}

    TransportCapabilities capabilities() const override;
    std::shared_ptr<TransferControl> start(PreparedRequest request,
                                           TransferObserver observer) const override;
    // Needs a libcurl of 8.11 or later with "ws"; otherwise the observer gets
    // Error(Unsupported) at once, on this thread.
    std::shared_ptr<WebSocketControl> start_websocket(PreparedRequest request,
                                                      WebSocketObserver observer) const override;

  private:
    std::optional<std::chrono::nanoseconds> total_timeout_;
    std::optional<ClientIdentity> identity_;
};

}  // namespace qev_part_http
