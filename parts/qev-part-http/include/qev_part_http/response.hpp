// The final response of an exchange, its transfer metrics, and the summary of
// a streamed fetch.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "qev_part_http/headers.hpp"

namespace qev_part_http {

struct TransferMetrics {
    std::optional<uint64_t> bytes_sent;
    std::optional<uint64_t> bytes_received;
    std::optional<std::string> http_version;  // "http/1.0", "http/1.1", "h2", "h3"
    std::optional<std::string> remote_address;
    std::optional<bool> connection_reused;
    std::optional<std::chrono::nanoseconds> dns_time;
    std::optional<std::chrono::nanoseconds> connect_time;
    std::optional<std::chrono::nanoseconds> tls_time;
    std::optional<std::chrono::nanoseconds> first_byte_time;
    std::optional<std::chrono::nanoseconds> total_time;
    // Filled by the client: redirects followed before this response.
    uint32_t redirect_count = 0;
};

struct HttpResponse {
    uint16_t status = 0;
    Headers headers;  // arrival order, names as sent, values trimmed
    std::string url;  // effective URL of the final response
    std::string body;
    std::optional<TransferMetrics> metrics;

    // The body as UTF-8, each ill-formed sequence replaced by U+FFFD.
    std::string text() const;
};

struct StreamSummary {
    uint16_t status = 0;
    Headers headers;
    uint64_t bytes = 0;  // body bytes handed to the handler
};

}  // namespace qev_part_http
