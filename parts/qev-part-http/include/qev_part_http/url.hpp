// Absolute URLs for the HTTP client: parsing with international host names,
// percent-encoding, resolution of a reference against a base, origins.
//
// Normal form: scheme and host lower-case, international host names in their
// ASCII (xn--) form, numeric hosts (a number as the last label: decimal, 0x
// hex or 0-prefixed octal parts, as few as one) as dotted-decimal IPv4
// addresses, IPv6 hosts in brackets in their shortest form, default
// ports left out, "." and ".." path segments resolved, the path of a URL with
// an authority at least "/", and characters outside each component's allowed
// set percent-encoded (existing %XX escapes are kept).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qev_part_http {

// The scheme, host and port that decide whether two URLs are the same origin.
struct Origin {
    std::string scheme;
    std::string host;
    std::optional<uint16_t> port;  // the effective port; absent for unknown schemes without one

    // "scheme://host" with ":port" when it is not the scheme's default.
    std::string ascii_serialization() const;
    bool operator==(const Origin&) const = default;
};

struct Url {
    std::string scheme;  // lower-case, without ":"
    bool has_authority = false;
    std::string username;          // percent-encoded
    std::string password;          // percent-encoded
    std::string host;              // ASCII; IPv6 in brackets; empty without authority
    std::optional<uint16_t> port;  // absent when not given or equal to the default
    std::string path;              // percent-encoded; starts with "/" when there is an authority
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    std::string serialize() const;
    // The given port, else the scheme's default (http/ws 80, https/wss 443, ftp 21).
    std::optional<uint16_t> effective_port() const;
    // True for an IPv4 or IPv6 address literal.
    bool host_is_ip_address() const;
    Origin origin() const;
    bool operator==(const Url&) const = default;
};

// Parses an absolute URL; nothing when the text is not one.
std::optional<Url> parse_url(std::string_view text);

// Resolves `reference` (absolute, network-path, absolute-path, relative path,
// query or fragment) against `base`; nothing when the result does not parse.
std::optional<Url> resolve_url(const Url& base, std::string_view reference);

// Which characters, besides controls, space and bytes above 0x7E, are
// percent-encoded.
enum class PercentSet { Userinfo, Path, Query, Fragment, Component };

std::string percent_encode(std::string_view text, PercentSet set);
// Decodes every valid %XX escape; others stay as they are.
std::string percent_decode(std::string_view text);

// True for "http", "https", "ws", "wss" and "ftp".
bool is_special_scheme(std::string_view scheme) noexcept;

}  // namespace qev_part_http
