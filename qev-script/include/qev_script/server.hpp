// The automation server and its wire protocol: a test driver on this machine
// connects to 127.0.0.1 at the configured port and sends one request per
// line; each line gets one reply line, in order.
//
// Request: {"token": "...", "step": {...}} (members in any order, others
// ignored, none twice) or ["...", {...}]; the step in its wire form. Reply:
// one compact JSON object, members "ok", "error" (when present),
// "retryable", "png_base64" (when present), "screenshot_unsupported", then a
// line feed.
//
// Invariants:
// 1. Only the loopback address is bound; the server runs the steps of one
//    connection at a time, and further drivers wait until it ends.
// 2. The token is compared in constant time, after the step has decoded, and
//    is never logged.
// 3. A request line longer than `kMaxRequestLine` bytes ends its connection
//    without a reply; so do a read failure, a line that is not UTF-8 and the
//    peer's close.
// 4. No peer holds the server from a waiting driver: every connection is
//    read while another's steps run, a request with a wrong token ends its
//    connection after the reply, a connection that has run no request with
//    the right token ends a few seconds after it was accepted whatever it
//    sends (once another connection shares the server), and one that has
//    gone as long without a request yields to a waiting driver.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qev/json.hpp"
#include "qev_script/reply.hpp"
#include "qev_script/step.hpp"

namespace qev_script {

inline constexpr size_t kMaxRequestLine = size_t{16} << 20;

struct Request {
    std::string token;
    Step step;

    // Decodes one whole request line (only white space may follow).
    static std::expected<Request, qev::json::ReadError> deserialize(std::string_view line);
};

// The reply as its line, the line feed included.
std::string reply_line(const Reply& reply);

// How long the server waits for a busy port before it gives up.
inline constexpr std::chrono::milliseconds kBindPatience{15000};

// The body of the server thread: waits 300 ms, binds 127.0.0.1 at `port`
// (waiting up to `bind_patience` while it is busy), then serves until the
// process ends. Returns only when the token is empty or binding failed,
// after logging why.
void serve(uint16_t port, std::string token,
           std::chrono::milliseconds bind_patience = kBindPatience);

}  // namespace qev_script
