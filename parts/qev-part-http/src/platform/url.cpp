// URL parsing and resolution (see url.hpp for the normal form).
#include <arpa/inet.h>
#include <idn2.h>

#include <array>
#include <charconv>
#include <vector>

#include "qev_part_http/url.hpp"

namespace qev_part_http {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = to_lower(c);
    return out;
}

bool is_hex(char c) { return is_digit(c) || (to_lower(c) >= 'a' && to_lower(c) <= 'f'); }
int hex_value(char c) { return is_digit(c) ? c - '0' : to_lower(c) - 'a' + 10; }

bool in_set(unsigned char c, PercentSet set) {
    if (c < 0x20 || c > 0x7E || c == ' ') return true;
    switch (set) {
        case PercentSet::Fragment: return c == '"' || c == '<' || c == '>' || c == '`';
        case PercentSet::Query: return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case PercentSet::Path:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                   c == '{' || c == '}';
        case PercentSet::Userinfo:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                   c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
        case PercentSet::Component:
            return !(is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) ||
                     c == '-' || c == '.' || c == '_' || c == '~');
    }
    return false;
}

std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "." and ".." in their plain and percent-encoded spellings.
bool is_single_dot(std::string_view s) { return s == "." || lower_ascii(s) == "%2e"; }
bool is_double_dot(std::string_view s) {
    const std::string l = lower_ascii(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// Strict dotted-quad; nothing when the text is not one.
std::optional<std::string> parse_ipv4(std::string_view host) {
    std::array<unsigned, 4> parts{};
    size_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        const std::string_view piece =
            host.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (piece.empty() || piece.size() > 3 || count == 4) return std::nullopt;
        unsigned value = 0;
        for (char c : piece) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value > 255) return std::nullopt;
        parts[count++] = value;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (count != 4) return std::nullopt;
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
           std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

bool last_label_is_numeric(std::string_view host) {
    std::string_view label = host;
    if (!label.empty() && label.back() == '.') label.remove_suffix(1);
    const size_t dot = label.rfind('.');
    if (dot != std::string_view::npos) label = label.substr(dot + 1);
    if (label.empty()) return false;
    for (char c : label)
        if (!is_digit(c)) return false;
    return true;
}

bool is_forbidden_host_char(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
        case '[': case '\\': case ']': case '^': case '|':
            return true;
        default: return false;
    }
}

// The host part of an authority, without brackets handling for IPv6.
std::optional<std::string> parse_host(std::string_view raw, bool special) {
    if (raw.empty()) return special ? std::nullopt : std::optional<std::string>(std::string());
    if (raw.front() == '[') {
        if (raw.back() != ']') return std::nullopt;
        const std::string inner(raw.substr(1, raw.size() - 2));
        in6_addr addr{};
        if (inet_pton(AF_INET6, inner.c_str(), &addr) != 1) return std::nullopt;
        char buf[INET6_ADDRSTRLEN] = {};
        if (inet_ntop(AF_INET6, &addr, buf, sizeof buf) == nullptr) return std::nullopt;
        std::string bracketed = "[";
        bracketed += buf;
        bracketed += ']';
        return bracketed;
    }
    if (!special) {
        // Opaque host: kept as written, percent-encoding what must be.
        for (char c : raw)
            if (is_forbidden_host_char(static_cast<unsigned char>(c)) && c != '%') return std::nullopt;
        return percent_encode(raw, PercentSet::Fragment);
    }
    std::string host = percent_decode(raw);
    bool ascii = true;
    for (char c : host)
        if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (ascii) {
        host = lower_ascii(host);
    } else {
        uint8_t* out = nullptr;
        const int rc = idn2_lookup_u8(reinterpret_cast<const uint8_t*>(host.c_str()), &out,
                                      IDN2_NFC_INPUT | IDN2_NONTRANSITIONAL);
        if (rc != IDN2_OK || out == nullptr) {
            if (out != nullptr) idn2_free(out);
            return std::nullopt;
        }
        host = lower_ascii(reinterpret_cast<const char*>(out));
        idn2_free(out);
    }
    if (host.empty()) return std::nullopt;
    for (char c : host)
        if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
    if (last_label_is_numeric(host)) return parse_ipv4(host);
    return host;
}

bool is_path_separator(char c, bool special) { return c == '/' || (special && c == '\\'); }

// Normalises a path: splits into segments, resolves dot segments and encodes.
std::string normalise_path(std::string_view raw, bool special) {
    std::vector<std::string> segments;
    size_t start = 0;
    if (!raw.empty() && is_path_separator(raw.front(), special)) start = 1;
    bool trailing_slash = false;
    while (start <= raw.size()) {
        size_t end = start;
        while (end < raw.size() && !is_path_separator(raw[end], special)) ++end;
        const std::string_view segment = raw.substr(start, end - start);
        const bool last = end >= raw.size();
        if (is_double_dot(segment)) {
            if (!segments.empty()) segments.pop_back();
            trailing_slash = last;
        } else if (is_single_dot(segment)) {
            trailing_slash = last;
        } else {
            segments.push_back(percent_encode(segment, PercentSet::Path));
            trailing_slash = false;
        }
        if (last) break;
        start = end + 1;
    }
    std::string out;
    for (const std::string& s : segments) {
        out += '/';
        out += s;
    }
    if (trailing_slash || out.empty()) out += '/';
    return out;
}

// Length of a scheme followed by ":" at the start of the text, or 0.
size_t scheme_length(std::string_view text) {
    if (text.empty() || !is_alpha(text.front())) return 0;
    size_t i = 1;
    while (i < text.size() && (is_alpha(text[i]) || is_digit(text[i]) || text[i] == '+' ||
                               text[i] == '-' || text[i] == '.'))
        ++i;
    return (i < text.size() && text[i] == ':') ? i : 0;
}

std::string authority_text(const Url& u) {
    std::string out;
    if (!u.username.empty() || !u.password.empty()) {
        out += u.username;
        if (!u.password.empty()) {
            out += ':';
            out += u.password;
        }
        out += '@';
    }
    out += u.host;
    if (u.port) {
        out += ':';
        out += std::to_string(*u.port);
    }
    return out;
}

}  // namespace

bool is_special_scheme(std::string_view scheme) noexcept {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp";
}

std::string percent_encode(std::string_view text, PercentSet set) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set) && !(c == '%' && set != PercentSet::Component)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += ch;
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() &&
            is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::optional<Url> parse_url(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return std::nullopt;
    }
    const size_t scheme_len = scheme_length(text);
    if (scheme_len == 0) return std::nullopt;
    Url url;
    url.scheme = lower_ascii(text.substr(0, scheme_len));
    const bool special = is_special_scheme(url.scheme);
    std::string_view rest = text.substr(scheme_len + 1);

    // Fragment and query come off the end first.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), PercentSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        url.query = percent_encode(rest.substr(q + 1), special ? PercentSet::Query
                                                                : PercentSet::Fragment);
        rest = rest.substr(0, q);
    }

    const bool has_slashes = rest.size() >= 2 && is_path_separator(rest[0], special) &&
                             is_path_separator(rest[1], special);
    if (!has_slashes) {
        if (special) return std::nullopt;
        url.path = percent_encode(rest, PercentSet::Fragment);  // opaque path
        return url;
    }
    rest.remove_prefix(2);
    url.has_authority = true;
    size_t auth_end = 0;
    while (auth_end < rest.size() && !is_path_separator(rest[auth_end], special)) ++auth_end;
    std::string_view authority = rest.substr(0, auth_end);
    const std::string_view path = rest.substr(auth_end);

    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
        const std::string_view userinfo = authority.substr(0, at);
        const size_t colon = userinfo.find(':');
        url.username = percent_encode(userinfo.substr(0, colon), PercentSet::Userinfo);
        if (colon != std::string_view::npos)
            url.password = percent_encode(userinfo.substr(colon + 1), PercentSet::Userinfo);
        authority = authority.substr(at + 1);
    }
    std::string_view host_text = authority;
    std::string_view port_text;
    bool has_port = false;
    const size_t bracket = authority.rfind(']');
    const size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host_text = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
        has_port = true;
    }
    auto host = parse_host(host_text, special);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
    if (has_port && !port_text.empty()) {
        unsigned value = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            if (value > 65535) return std::nullopt;
        }
        if (url.host.empty()) return std::nullopt;
        if (default_port(url.scheme) != value) url.port = static_cast<uint16_t>(value);
    }
    url.path = (special || !path.empty()) ? normalise_path(path, special) : std::string();
    return url;
}

std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
    const bool special = is_special_scheme(base.scheme);
    if (scheme_length(reference) != 0) return parse_url(reference);
    if (reference.size() >= 2 && is_path_separator(reference[0], special) &&
        is_path_separator(reference[1], special)) {
        return parse_url(base.scheme + ":" + std::string(reference));
    }
    if (!base.has_authority) {
        if (!reference.empty() && reference.front() == '#') {
            Url out = base;
            out.fragment = percent_encode(reference.substr(1), PercentSet::Fragment);
            return out;
        }
        return std::nullopt;
    }
    std::string target = base.scheme + "://" + authority_text(base);
    if (!reference.empty() && is_path_separator(reference.front(), special)) {
        target += reference;
    } else if (reference.empty()) {
        target += base.path;
        if (base.query) target += "?" + *base.query;
    } else if (reference.front() == '?') {
        target += base.path;
        target += reference;
    } else if (reference.front() == '#') {
        target += base.path;
        if (base.query) target += "?" + *base.query;
        target += reference;
    } else {
        const size_t slash = base.path.rfind('/');
        target += slash == std::string::npos ? std::string("/") : base.path.substr(0, slash + 1);
        target += reference;
    }
    return parse_url(target);
}

std::optional<uint16_t> Url::effective_port() const {
    if (port) return port;
    return default_port(scheme);
}

bool Url::host_is_ip_address() const {
    if (host.empty()) return false;
    if (host.front() == '[') return true;
    return parse_ipv4(host).has_value();
}

Origin Url::origin() const { return Origin{scheme, host, effective_port()}; }

std::string Origin::ascii_serialization() const {
    std::string out = scheme + "://" + host;
    if (port && port != default_port(scheme)) {
        out += ':';
        out += std::to_string(*port);
    }
    return out;
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (has_authority) out += "//" + authority_text(*this);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace qev_part_http
