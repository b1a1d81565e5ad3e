// The error of an HTTP exchange. It has no display text: where it is shown or
// logged it is written in its structural form, `Io("aborted")`, `Timeout`,
// `Status(404)`.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace qev_part_http {

struct HttpError {
    // The order is the discriminant.
    enum class Kind : uint8_t {
        BadUrl,
        Timeout,
        Dns,
        Connect,
        Tls,
        Io,
        Cancelled,
        Unsupported,
        TooManyRedirects,
        Status,
    };

    Kind kind = Kind::Io;
    std::string text;     // BadUrl, Tls, Io
    uint16_t status = 0;  // Status

    static HttpError BadUrl(std::string url) { return {Kind::BadUrl, std::move(url), 0}; }
    static HttpError Timeout() { return {Kind::Timeout, {}, 0}; }
    static HttpError Dns() { return {Kind::Dns, {}, 0}; }
    static HttpError Connect() { return {Kind::Connect, {}, 0}; }
    static HttpError Tls(std::string text) { return {Kind::Tls, std::move(text), 0}; }
    static HttpError Io(std::string text) { return {Kind::Io, std::move(text), 0}; }
    static HttpError Cancelled() { return {Kind::Cancelled, {}, 0}; }
    static HttpError Unsupported() { return {Kind::Unsupported, {}, 0}; }
    static HttpError TooManyRedirects() { return {Kind::TooManyRedirects, {}, 0}; }
    static HttpError Status(uint16_t code) { return {Kind::Status, {}, code}; }

    bool operator==(const HttpError&) const = default;
};

// The structural form: the variant name, then any payload in parentheses (a
// text in double quotes with backslash escapes, a status in decimal).
std::string to_string(const HttpError& error);
std::ostream& operator<<(std::ostream& out, const HttpError& error);

}  // namespace qev_part_http
