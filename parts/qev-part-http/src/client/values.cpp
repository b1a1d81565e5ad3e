// Small operations on the shared values: error text, header lookup, method
// names, body shorthands, response text.
#include <ostream>

#include "qev/quoted.hpp"
#include "qev/utf8.hpp"
#include "qev_part_http/error.hpp"
#include "qev_part_http/headers.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/response.hpp"

namespace qev_part_http {

std::string to_string(const HttpError& error) {
    // Indexed by the numeric value of the kind, so the order must match the enum. A new kind needs
    // its name at the same position.
    static constexpr const char* kNames[] = {
        "BadUrl", "Timeout",   "Dns",         "Connect",          "Tls",
        "Io",     "Cancelled", "Unsupported", "TooManyRedirects", "Status"};
    std::string out = kNames[static_cast<size_t>(error.kind)];
    // Only kinds that carry detail get parentheses: a status error of 404 reads Status(404), a
    // timeout just Timeout.
    switch (error.kind) {
        case HttpError::Kind::BadUrl:
        case HttpError::Kind::Tls:
        case HttpError::Kind::Io:
            out += '(';
            qev::append_debug_quoted(out, error.text);
            out += ')';
            break;
        case HttpError::Kind::Status:
            out += '(';
            out += std::to_string(error.status);
            out += ')';
            break;
        default:
            break;
    }
    return out;
}

std::ostream& operator<<(std::ostream& out, const HttpError& error) {
    return out << to_string(error);
}

// Only A to Z are folded, by adding 32 ('A' is 65, 'a' is 97). Other bytes must be equal, and the
// locale plays no part.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

// The first match wins when a name is repeated. The view points into the given headers, so it must
// not outlive them or a change to that value.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
    for (const Header& h : headers)
        if (equals_ignoring_ascii_case(h.name, name)) return std::string_view(h.value);
    return std::nullopt;
}

std::string_view method_text(HttpMethod method) noexcept {
    switch (method) {
        case HttpMethod::Get:
            return "GET";
        case HttpMethod::Post:
            return "POST";
        case HttpMethod::Put:
            return "PUT";
        case HttpMethod::Delete:
            return "DELETE";
        case HttpMethod::Patch:
            return "PATCH";
        case HttpMethod::Head:
            return "HEAD";
    }
    // Reached only by a value outside the enumerators.
    return "GET";
}

RequestBody bytes_body(std::string bytes) {
    // The bytes sit behind a shared pointer to const, so copying a request, as redirect_request
    // does, does not duplicate them.
    return BytesBody{std::make_shared<const std::string>(std::move(bytes))};
}

RequestBody stream_body(std::unique_ptr<BodyReader> reader, std::optional<uint64_t> length) {
    // The shared slot lets a request holding a uniquely owned reader be copied; all copies refer
    // to the same reader.
    auto slot = std::make_shared<BodyStreamSlot>();
    slot->reader = std::move(reader);
    return StreamBody{std::move(slot), length};
}

std::string HttpResponse::text() const {
    // A valid body is returned byte for byte; only an invalid one goes through the lossy decoder.
    if (qev::utf8::is_valid(body)) return body;
    return qev::utf8::decode_lossy(body);
}

}  // namespace qev_part_http
