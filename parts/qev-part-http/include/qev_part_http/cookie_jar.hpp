// The client's cookie jar: stores what Set-Cookie headers set and supplies
// the Cookie header of each attempt. The transport's own cookie handling is
// never used.
//
// Invariants:
//  1. Lookups skip expired cookies; every store removes them.
//  2. Name, domain and path identify a cookie; a new one replaces the old and
//     keeps its creation number.
//  3. The jar is bounded: cookies larger than `kMaxCookieBytes` are refused,
//     a domain keeps at most `kMaxCookiesPerDomain` and the jar at most
//     `kMaxCookies`, the oldest going first.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/atomic_file.hpp"
#include "qev_part_http/headers.hpp"
#include "qev_part_http/url.hpp"

namespace qev_part_http {

using WallTime = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

struct Cookie {
    std::string name;
    std::string value;
    std::string domain;  // lower-case; the request host when host-only
    std::string path;    // starts with "/"
    std::optional<WallTime> expires;
    bool secure = false;
    bool http_only = false;
    bool host_only = false;
    uint64_t seq = 0;
    bool operator==(const Cookie&) const = default;
};

class CookieJar {
  public:
    static constexpr size_t kMaxCookieBytes = 4096;  // name plus value
    static constexpr size_t kMaxCookiesPerDomain = 50;
    static constexpr size_t kMaxCookies = 3000;

    CookieJar() = default;
    explicit CookieJar(std::filesystem::path file) : file_(std::move(file)) {}

    // The Cookie header value for a request to `url`, if any cookie matches.
    std::optional<std::string> cookie_header(const Url& url) const;
    // Stores every Set-Cookie header of a response received from `url`.
    void store_set_cookies(const Url& url, const Headers& headers);
    // Writes the jar's lasting cookies to its file; nothing without a file.
    void save() const;

    // A copy of the stored cookies, in jar order.
    std::vector<Cookie> cookies() const;

  private:
    void store_one(Cookie cookie, WallTime now);

    std::optional<std::filesystem::path> file_;
    mutable std::mutex mutex_;
    std::vector<Cookie> cookies_;
    std::atomic<uint64_t> next_seq_{0};
    mutable qev::WriteFailureLog save_failures_{"qev_part_http"};
};

// Parses one Set-Cookie value received from `url`; nothing when it must be
// ignored. The cookie's `seq` is left 0.
std::optional<Cookie> parse_set_cookie(const Url& url, std::string_view value, WallTime now);

}  // namespace qev_part_http
