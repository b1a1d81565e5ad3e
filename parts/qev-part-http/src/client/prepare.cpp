// Request preparation (see prepare.hpp).
#include "qev_part_http/prepare.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "client/body_readers.hpp"
#include "qev/ascii.hpp"
#include "qev/atomic_file.hpp"
#include "qev_part_http/url.hpp"

namespace qev_part_http {
namespace {

// Either character alone counts, so a bare CR or a bare LF is caught as well as the pair.
bool has_line_break(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

HttpError line_break_error() {
    return HttpError::Io("a request header contains CR or LF");
}

// Names that prepare_request leaves out of the client-wide defaults when credentials are Withheld.
// A request's own headers with these names are not filtered by it.
bool is_credential_header(std::string_view name) {
    return equals_ignoring_ascii_case(name, "cookie") ||
           equals_ignoring_ascii_case(name, "authorization") ||
           equals_ignoring_ascii_case(name, "proxy-authorization");
}

bool has_header(const Headers& headers, std::string_view name) {
    return find_header(headers, name).has_value();
}

// One part's data as a reader, together with the length that frame_multipart needs for the total
// before a byte is read.
struct OpenedPart {
    std::unique_ptr<BodyReader> reader;
    uint64_t length = 0;
};

// File parts are opened during preparation, so a missing or unreadable path fails prepare_request
// instead of surfacing halfway through an upload.
std::expected<OpenedPart, HttpError> open_part_data(const MultipartPart& part) {
    if (const auto* bytes = std::get_if<std::string>(&part.data))
        return OpenedPart{std::make_unique<BytesReader>(*bytes), bytes->size()};
    const auto& path = std::get<std::filesystem::path>(part.data);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(HttpError::Io(qev::error_text(errno)));
    auto reader = std::make_unique<FileReader>(fd);  // closes on every path
    struct stat st {};
    // The size comes from the open descriptor, not from the path, so it describes the file that
    // will be read even if the path is replaced in between.
    if (::fstat(fd, &st) != 0) return std::unexpected(HttpError::Io(qev::error_text(errno)));
    return OpenedPart{std::move(reader), static_cast<uint64_t>(st.st_size)};
}

// Lays out each part as head, data and CRLF in one chained reader, then the closing delimiter. The
// total must count exactly what is appended, because it becomes the stream's declared length.
std::expected<prepared::Stream, HttpError> frame_multipart(const MultipartBody& form) {
    auto chain = std::make_unique<ChainReader>();
    uint64_t total = 0;
    for (const MultipartPart& part : form.parts) {
        // Part headers are header lines too.
        if (has_line_break(part.name) || (part.filename && has_line_break(*part.filename)) ||
            (part.content_type && has_line_break(*part.content_type)))
            return std::unexpected(line_break_error());
        std::string head = "--" + form.boundary + "\r\nContent-Disposition: form-data; name=\"" +
                           escape_multipart_name(part.name) + "\"";
        if (part.filename) head += "; filename=\"" + escape_multipart_name(*part.filename) + "\"";
        head += "\r\n";
        if (part.content_type) head += "Content-Type: " + *part.content_type + "\r\n";
        head += "\r\n";
        auto data = open_part_data(part);
        if (!data) return std::unexpected(data.error());
        // The 2 is the CRLF after the data: a 70-byte head with 10 bytes of data adds 82. The
        // head's size has to be taken here, since the next statement moves the string away.
        total += head.size() + data->length + 2;
        chain->append(std::make_unique<BytesReader>(std::move(head)));
        chain->append(std::move(data->reader));
        chain->append(std::make_unique<BytesReader>("\r\n"));
    }
    // A form without parts consists of this line alone; with boundary "b" it is "--b--" and CRLF,
    // 7 bytes.
    std::string closing = "--" + form.boundary + "--\r\n";
    total += closing.size();
    chain->append(std::make_unique<BytesReader>(std::move(closing)));
    auto slot = std::make_shared<BodyStreamSlot>();
    slot->reader = std::move(chain);
    return prepared::Stream{total, std::move(slot)};
}

}  // namespace

// Backslash and double quote get a backslash in front, so a"b becomes a\"b and cannot end the
// quoted parameter early. CR and LF pass through unchanged; frame_multipart rejects them before
// calling this.
std::string escape_multipart_name(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '"') {
            out += "\\\"";
        } else {
            out += c;
        }
    }
    return out;
}

// Works in a fixed order: URL, merged headers, cookies, body, and then the line-break check over
// the finished header list. The first failure returns, and no partly filled request gets out.
std::expected<PreparedRequest, HttpError> prepare_request(const ClientCore& core,
                                                          const HttpRequest& request,
                                                          SchemeFamily family,
                                                          DefaultCredentials credentials) {
    const auto bad_url = [&] { return std::unexpected(HttpError::BadUrl(request.url)); };
    auto url = parse_url(qev::ascii::trim(request.url));
    if (!url) return bad_url();
    const bool scheme_ok = family == SchemeFamily::Http
                               ? (url->scheme == "http" || url->scheme == "https")
                               : (url->scheme == "ws" || url->scheme == "wss");
    if (!scheme_ok || url->host.empty()) return bad_url();

    PreparedRequest out;
    for (const Header& h : core.default_headers) {
        // A header on the request replaces every default of the same name, whatever the case of
        // its letters.
        if (has_header(request.headers, h.name)) continue;
        if (credentials == DefaultCredentials::Withheld && is_credential_header(h.name)) continue;
        out.headers.push_back(h);
    }
    out.headers.insert(out.headers.end(), request.headers.begin(), request.headers.end());

    // Jar cookies are added only when no Cookie header has been set by the request or a default;
    // the two are never merged. A default Cookie that was withheld above does not count as set.
    if (core.cookie_jar && !has_header(out.headers, "cookie")) {
        if (auto cookie = core.cookie_jar->cookie_header(*url))
            out.headers.push_back(Header{"Cookie", std::move(*cookie)});
    }

    if (std::holds_alternative<EmptyBody>(request.body)) {
        out.body = prepared::Empty{};
    } else if (const auto* bytes = std::get_if<BytesBody>(&request.body)) {
        out.body = prepared::Bytes{bytes->bytes};
    } else if (const auto* stream = std::get_if<StreamBody>(&request.body)) {
        // The slot is shared with the caller's body, so there is still one reader behind both, and
        // the length may be unknown.
        out.body = prepared::Stream{stream->length, stream->slot};
    } else if (const auto* file = std::get_if<FileBody>(&request.body)) {
        struct stat st {};
        // Only the size is taken here; the file is not opened, and its path travels on with the
        // prepared body.
        if (::stat(file->path.c_str(), &st) != 0)
            return std::unexpected(HttpError::Io(qev::error_text(errno)));
        out.body = prepared::File{file->path, static_cast<uint64_t>(st.st_size)};
    } else {
        const auto& form = std::get<MultipartBody>(request.body);
        auto framed = frame_multipart(form);
        if (!framed) return std::unexpected(framed.error());
        out.body = std::move(*framed);
        // A Content-Type already present wins over the generated one, which is the only place
        // where the boundary is announced in the headers.
        if (!has_header(out.headers, "content-type"))
            out.headers.push_back(
                Header{"Content-Type", "multipart/form-data; boundary=" + form.boundary});
    }

    // Header text from callers and servers must never add header lines.
    for (const Header& h : out.headers) {
        // This has to come after the cookie and Content-Type additions, so that generated and
        // jar-supplied values are checked along with the caller's.
        if (has_line_break(h.name) || has_line_break(h.value))
            return std::unexpected(line_break_error());
    }
    for (const std::string& p : request.ws_protocols)
        if (has_line_break(p)) return std::unexpected(line_break_error());
    for (const std::string& alias : request.status_aliases)
        if (has_line_break(alias)) return std::unexpected(line_break_error());

    out.method = std::string(method_text(request.method));
    out.url = url->serialize();
    out.ws_protocols = request.ws_protocols;
    out.status_aliases = request.status_aliases;
    // The request's own timeout takes precedence; the client's applies only when the request sets
    // none.
    out.connect_timeout = request.connect_timeout.value_or(core.connect_timeout);
    return out;
}

}  // namespace qev_part_http
