// What a transport can do: fifteen flags in a fixed order.
#pragma once

#include <array>
#include <cstddef>

namespace qev_part_http {

struct TransportCapabilities {
    // Positions the client consults.
    static constexpr size_t kClientFollowsRedirects = 3;
    static constexpr size_t kTransportAnswersAuth = 4;
    static constexpr size_t kReportsPeerCertificates = 6;
    static constexpr size_t kClientCertificateFromMemory = 7;
    static constexpr size_t kTransportKeepsCookies = 8;
    static constexpr size_t kWebSocket = 11;
    static constexpr size_t kWebSocketMessages = 13;

    std::array<bool, 15> flags{};

    bool has(size_t position) const { return flags.at(position); }
    bool operator==(const TransportCapabilities&) const = default;
};

}  // namespace qev_part_http
