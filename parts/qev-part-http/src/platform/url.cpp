// URL parsing and resolution (see url.hpp for the normal form).
#include "qev_part_http/url.hpp"

#include <arpa/inet.h>
#include <unicode/uidna.h>

#include <algorithm>
#include <charconv>
#include <vector>

#include "qev/ascii.hpp"

namespace qev_part_http {
namespace {

bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Takes letters in either case, which is why hex_value() lowers its input too.
bool is_hex(char c) {
    return is_digit(c) || (qev::ascii::lower(c) >= 'a' && qev::ascii::lower(c) <= 'f');
}
// Expects a character that is_hex() has accepted, as it checks nothing itself: '7' gives 7, 'f'
// and 'F' both give 15.
int hex_value(char c) {
    return is_digit(c) ? c - '0' : qev::ascii::lower(c) - 'a' + 10;
}

// Says whether a byte has to be escaped in one part of a URL. Controls, the space and bytes above
// 0x7E belong to every set, so UTF-8 text is escaped byte by byte. Component works the other way
// round from the other sets: it lists what may stay, and it is the only one that contains '%'.
bool in_set(unsigned char c, PercentSet set) {
    if (c < 0x20 || c > 0x7E || c == ' ') return true;
    switch (set) {
        case PercentSet::Fragment:
            return c == '"' || c == '<' || c == '>' || c == '`';
        case PercentSet::Query:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '\'';
        case PercentSet::Path:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                   c == '{' || c == '}';
        case PercentSet::Userinfo:
            return c == '"' || c == '#' || c == '<' || c == '>' || c == '?' || c == '`' ||
                   c == '{' || c == '}' || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || c == '[' || c == '\\' || c == ']' || c == '^' || c == '|';
        case PercentSet::Component:
            return !(is_alpha(static_cast<char>(c)) || is_digit(static_cast<char>(c)) || c == '-' ||
                     c == '.' || c == '_' || c == '~');
    }
    return false;
}

// Serves both directions: parse_url() drops a port equal to this one, and effective_port() puts it
// back. Schemes outside the list have no default, so their port is kept whatever it is.
std::optional<uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

// "." and ".." in their plain and percent-encoded spellings.
bool is_single_dot(std::string_view s) {
    return s == "." || qev::ascii::lower(s) == "%2e";
}
bool is_double_dot(std::string_view s) {
    const std::string l = qev::ascii::lower(s);
    return l == ".." || l == ".%2e" || l == "%2e." || l == "%2e%2e";
}

// One part of a numeric host: decimal, "0x" hexadecimal, or octal with a
// leading zero; "0x" alone is 0. Values past 32 bits are kept as 2^32 so that
// they fail the range checks.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
    // An empty part is no number, so a host such as "1..2" is refused instead of being read with a
    // zero in the gap.
    if (part.empty()) return std::nullopt;
    unsigned radix = 10;
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        // The digits after the zero must now be octal: "010" is 8, while "08" gives nothing.
        part.remove_prefix(1);
        radix = 8;
    }
    constexpr uint64_t kTooLarge = uint64_t{1} << 32;
    uint64_t value = 0;
    for (char c : part) {
        unsigned digit = 0;
        if (radix == 16 && is_hex(c)) {
            digit = static_cast<unsigned>(hex_value(c));
        } else if (is_digit(c) && static_cast<unsigned>(c - '0') < radix) {
            digit = static_cast<unsigned>(c - '0');
        } else {
            return std::nullopt;
        }
        // Clamping at each digit keeps the product far below 64 bits however long the text is, so
        // a long run of digits cannot wrap round to a small, valid-looking value.
        value = std::min(value * radix + digit, kTooLarge);
    }
    return value;
}

// The labels of a host, without one final empty label ("a.b." has two).
std::vector<std::string_view> host_labels(std::string_view host) {
    std::vector<std::string_view> labels;
    size_t start = 0;
    for (;;) {
        const size_t dot = host.find('.', start);
        labels.push_back(host.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    if (labels.size() > 1 && labels.back().empty()) labels.pop_back();
    return labels;
}

// A host whose last label is a number is an IPv4 address or nothing.
bool ends_in_a_number(std::string_view host) {
    const std::string_view last = host_labels(host).back();
    if (last.empty()) return false;
    if (std::all_of(last.begin(), last.end(), is_digit)) return true;
    return parse_ipv4_number(last).has_value();
}

// Up to four numeric parts; the last one fills the bytes the others leave.
// Nothing when a part is no number or out of range.
std::optional<uint32_t> parse_ipv4(std::string_view host) {
    const auto labels = host_labels(host);
    if (labels.size() > 4) return std::nullopt;
    std::vector<uint64_t> numbers;
    for (std::string_view label : labels) {
        auto n = parse_ipv4_number(label);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    // Each part before the last stands for exactly one byte.
    for (size_t i = 0; i + 1 < numbers.size(); ++i)
        if (numbers[i] > 255) return std::nullopt;
    // With n parts the last covers 5 - n bytes: one part covers all four, four parts leave it one.
    // For "127.1" that is three bytes, so the 1 must be below 2^24, and the sum 127 << 24 plus 1
    // is 127.0.0.1.
    const unsigned last_bytes = 5 - static_cast<unsigned>(numbers.size());
    if (numbers.back() >= (uint64_t{1} << (8 * last_bytes))) return std::nullopt;
    uint64_t address = numbers.back();
    for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<uint32_t>(address);
}

// Writes the address in dotted decimal, highest byte first, so that all numeric spellings of one
// address end up as the same host text.
std::string ipv4_text(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 255) + "." +
           std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

// Characters that would end or split the host if it were written back into a URL. '%' is among
// them, which matters after decoding; the opaque host branch of parse_host() makes its own
// exception for it.
bool is_forbidden_host_char(unsigned char c) {
    if (c <= 0x20 || c == 0x7F) return true;
    switch (c) {
        case '#':
        case '%':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// International names in their ASCII form, as browsers map them: UTS #46
// non-transitional processing with the bidirectional and joiner checks, and
// without the hyphen, STD3 and DNS length rules. Plain ASCII names without an
// "xn--" label only need lower-casing.
std::optional<std::string> domain_to_ascii(std::string domain) {
    const bool ascii = std::none_of(domain.begin(), domain.end(),
                                    [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (ascii) {
        domain = qev::ascii::lower(domain);
        const auto labels = host_labels(domain);
        // A label that already starts with "xn--" is not taken on trust: the whole name goes
        // through the library, which checks the encoded form.
        if (std::none_of(labels.begin(), labels.end(),
                         [](std::string_view l) { return l.starts_with("xn--"); }))
            return domain;
    }
    // Capital sharp s maps to the small letter, not to "ss", as in the
    // current mapping tables (the library's tables predate that change).
    for (size_t at = domain.find("\xE1\xBA\x9E"); at != std::string::npos;
         at = domain.find("\xE1\xBA\x9E", at))
        domain.replace(at, 3, "\xC3\x9F");
    UErrorCode status = U_ZERO_ERROR;
    static UIDNA* const idna = uidna_openUTS46(  // thread-safe, kept for the process
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
            UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status);
    // The static is set up once, so if opening fails, later calls find the same null and refuse
    // every name that needs the library.
    if (idna == nullptr) return std::nullopt;
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = 0;
    // The first round uses an estimated buffer. If that is too small, the library reports the
    // length it needs, the buffer is resized to it and the second round converts again. Status and
    // info are reset each time because the library skips its work when handed an old failure.
    for (int round = 0; round < 2; ++round) {
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        length =
            uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                   out.data(), static_cast<int32_t>(out.size()), &info, &status);
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
        out.assign(static_cast<size_t>(length), '\0');
    }
    constexpr uint32_t kNotChecked = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN |
                                     UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_EMPTY_LABEL |
                                     UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    // Errors in the name itself arrive in info.errors while status still reports success, so both
    // have to be looked at. The hyphen, empty-label and length errors are masked out and let the
    // name through.
    if (U_FAILURE(status) || (info.errors & ~kNotChecked) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

// The host part of an authority, without brackets handling for IPv6.
std::optional<std::string> parse_host(std::string_view raw, bool special) {
    if (raw.empty()) return special ? std::nullopt : std::optional<std::string>(std::string());
    if (raw.front() == '[') {
        if (raw.back() != ']') return std::nullopt;
        const std::string inner(raw.substr(1, raw.size() - 2));
        in6_addr addr{};
        // Parsing to binary and printing again gives one spelling for each address:
        // "[0:0:0:0:0:0:0:1]" becomes "[::1]".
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
            if (is_forbidden_host_char(static_cast<unsigned char>(c)) && c != '%')
                return std::nullopt;
        return percent_encode(raw, PercentSet::Fragment);
    }
    // Decoding comes first so that escaped letters take part in the mapping: "%45xample.com" ends
    // as "example.com".
    auto ascii_host = domain_to_ascii(percent_decode(raw));
    if (!ascii_host || ascii_host->empty()) return std::nullopt;
    std::string host = std::move(*ascii_host);
    // This check has to follow decoding and mapping, since either can bring forth a delimiter that
    // the raw text did not show, such as "%2F" turning into '/'.
    for (char c : host)
        if (is_forbidden_host_char(static_cast<unsigned char>(c))) return std::nullopt;
    if (ends_in_a_number(host)) {
        const auto address = parse_ipv4(host);
        if (!address) return std::nullopt;
        return ipv4_text(*address);
    }
    return host;
}

// Special schemes take a backslash for a slash, in front of the authority as well as within the
// path.
bool is_path_separator(char c, bool special) {
    return c == '/' || (special && c == '\\');
}

// Normalises a path: splits into segments, resolves dot segments and encodes.
std::string normalise_path(std::string_view raw, bool special) {
    std::vector<std::string> segments;
    size_t start = 0;
    if (!raw.empty() && is_path_separator(raw.front(), special)) start = 1;
    bool trailing_slash = false;
    // The bound includes raw.size() so that text after a final slash counts as one more, empty
    // segment: "/a/" gives "a" and "", which join to "/a/" again.
    while (start <= raw.size()) {
        size_t end = start;
        while (end < raw.size() && !is_path_separator(raw[end], special)) ++end;
        const std::string_view segment = raw.substr(start, end - start);
        const bool last = end >= raw.size();
        if (is_double_dot(segment)) {
            // A ".." with nothing left to remove is dropped, so a path cannot climb above its
            // root: "/../a" becomes "/a".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the very end names a directory, so the result keeps a slash:
            // "/a/b/.." becomes "/a/", not "/a".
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

// Writes user, password, host and port as they are stored, already encoded. Because ':' and '@'
// are escaped within the user and password, parsing this text again splits it at the same places.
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
        // Except for Component, an existing '%' passes unchanged, so encoding text twice gives the
        // same result as once and "%20" does not turn into "%2520". resolve_url() depends on this
        // when it parses stored parts again. Component escapes '%' too, as it treats its input as
        // plain data.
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
        // A '%' without two hex digits after it is copied as it stands, so "100%" and "%zz" come
        // back unchanged.
        if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Splits absolute URL text into its parts and brings each to its stored form; text without a
// scheme gives nothing. The scheme comes first because special schemes follow other rules for
// slashes, host, query and path.
std::optional<Url> parse_url(std::string_view text) {
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Tabs and line breaks are refused here, not stripped.
        if (u < 0x20 || u == 0x7F) return std::nullopt;
    }
    const size_t scheme_len = scheme_length(text);
    if (scheme_len == 0) return std::nullopt;
    Url url;
    url.scheme = qev::ascii::lower(text.substr(0, scheme_len));
    const bool special = is_special_scheme(url.scheme);
    std::string_view rest = text.substr(scheme_len + 1);

    // Fragment and query come off the end first.
    if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment = percent_encode(rest.substr(hash + 1), PercentSet::Fragment);
        rest = rest.substr(0, hash);
    }
    if (const size_t q = rest.find('?'); q != std::string_view::npos) {
        // A bare '?' stores an empty query, which differs from none at all, and serialize() writes
        // the '?' back.
        url.query =
            percent_encode(rest.substr(q + 1), special ? PercentSet::Query : PercentSet::Fragment);
        rest = rest.substr(0, q);
    }

    const bool has_slashes = rest.size() >= 2 && is_path_separator(rest[0], special) &&
                             is_path_separator(rest[1], special);
    if (!has_slashes) {
        // For special schemes the two slashes are required, so "http:host" is no URL here.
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

    // Searching from the right makes the last '@' the divider; earlier ones become part of the
    // user and are encoded: "a@b@host" has user "a%40b".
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
    // Only a colon after the closing bracket starts a port. In "[::1]:8080" that is the last one;
    // in "[::1]" the last colon lies within the address and there is no port.
    if (colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket)) {
        host_text = authority.substr(0, colon);
        port_text = authority.substr(colon + 1);
        has_port = true;
    }
    auto host = parse_host(host_text, special);
    if (!host) return std::nullopt;
    url.host = std::move(*host);
    // A colon with nothing behind it is accepted and means no port.
    if (has_port && !port_text.empty()) {
        unsigned value = 0;
        for (char c : port_text) {
            if (!is_digit(c)) return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Testing after each digit also keeps the value from overflowing on long digit
            // strings.
            if (value > 65535) return std::nullopt;
        }
        if (url.host.empty()) return std::nullopt;
        if (default_port(url.scheme) != value) url.port = static_cast<uint16_t>(value);
    }
    // A special URL has at least "/" as its path; for other schemes a missing path stays empty.
    url.path = (special || !path.empty()) ? normalise_path(path, special) : std::string();
    return url;
}

// Resolves a reference by building the text of the full URL and handing it to parse_url(), which
// then handles dot segments, encoding and refusals. The base's fragment is never carried over.
std::optional<Url> resolve_url(const Url& base, std::string_view reference) {
    const bool special = is_special_scheme(base.scheme);
    if (scheme_length(reference) != 0) return parse_url(reference);
    if (reference.size() >= 2 && is_path_separator(reference[0], special) &&
        is_path_separator(reference[1], special)) {
        // A reference such as "//other/x" takes only the scheme from the base.
        return parse_url(base.scheme + ":" + std::string(reference));
    }
    // A base without an authority has an opaque path, which nothing can be relative to; only its
    // fragment can be replaced.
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
        // An empty reference means the base document itself, with its query.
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
        // The last segment of the base is replaced: "c" against "/a/b" gives "/a/c", and "../c"
        // gives "/a/../c", which parse_url() reduces to "/c".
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
    // A bracket can only come from the IPv6 branch of parse_host(), which refuses it in any other
    // host.
    if (host.front() == '[') return true;
    return parse_ipv4(host).has_value();
}

Origin Url::origin() const {
    return Origin{scheme, host, effective_port()};
}

std::string Origin::ascii_serialization() const {
    std::string out = scheme + "://" + host;
    // Since origin() fills in the default port, it has to be left out again here: port 80 with
    // "http" is not written, 8080 is.
    if (port && port != default_port(scheme)) {
        out += ':';
        out += std::to_string(*port);
    }
    return out;
}

// Parts are joined as stored, without further encoding. A query or fragment that is present but
// empty still gets its '?' or '#'.
std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (has_authority) out += "//" + authority_text(*this);
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

}  // namespace qev_part_http
