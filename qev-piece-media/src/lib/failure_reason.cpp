// The listener's reason for a stream that cannot be played.
#include "qev_piece_media/failure_reason.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "qev/utf8.hpp"

namespace qev_piece_media {
namespace {

using qev_part_http::HttpError;

// The program's name and version, as the build gives them (the stream
// servers that refuse clients naming none answer this request as they
// answer the player's).
constexpr const char* kUserAgent = QEV_MEDIA_USER_AGENT;

// Counts lines from 0 and gives a view into the text without the line feed. For "a\nb", index 1
// gives "b" and index 2 gives an empty view, so a missing line and an empty one look the same.
std::string_view line_at(std::string_view text, size_t index) {
    for (size_t i = 0; i < index; ++i) {
        const size_t end = text.find('\n');
        if (end == std::string_view::npos) return {};
        text.remove_prefix(end + 1);
    }
    return text.substr(0, text.find('\n'));
}

// Keeps the status of the head and ends the exchange there.
class HeadOnly final : public qev_part_http::HttpStreamHandler {
  public:
    bool on_head(uint16_t code, const qev_part_http::Headers&) override {
        status = code;
        // Refusing the body makes the client end the request, possibly with an error; the status
        // kept above is then what counts.
        return false;
    }
    std::expected<void, HttpError> on_chunk(std::string_view) override { return {}; }
    // Stays empty when no head arrived, which tells a server's answer from a failure before it.
    std::optional<uint16_t> status;
};

// Removes a trailing carriage return as well, for texts with CRLF line ends. The result is a view,
// so the text behind it must outlive it.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\t'))
        text.remove_suffix(1);
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    return text;
}

}  // namespace

std::string stack_own_message(std::string_view failure_text) {
    const std::string_view first = line_at(failure_text, 0);
    std::string_view own = first;
    // "Error from element /path/to:element: Generic text." then the
    // element's own message on the next line.
    if (first.starts_with("Error from element ")) {
        const std::string_view second = trimmed(line_at(failure_text, 1));
        // "Error from element /a/b: Generic.\nReal cause." gives "Real cause.". When the second
        // line is missing or blank, the part after the last ": " of the first line is used, here
        // "Generic.".
        if (!second.empty()) {
            own = second;
        } else if (const size_t colon = first.rfind(": "); colon != std::string_view::npos) {
            own = first.substr(colon + 2);
        }
    }
    // Bytes that are not valid UTF-8 are replaced here, so the reason can be shown as text. An
    // empty failure text gives an empty string.
    return qev::utf8::decode_lossy(trimmed(own));
}

std::optional<std::string> network_reason(const qev_part_http::HttpResult& result,
                                          StreamTransport transport) {
    if (result.has_value()) {
        const uint16_t status = result->status;
        // Any status outside 200 to 299 is reported by its number, including a redirect status
        // that reaches this point.
        if (status >= 200 && status < 300) return std::nullopt;
        return fmt::format("the stream's server answered HTTP {}", status);
    }
    const HttpError& error = result.error();
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. A cancelled request leaves the switch and gives no reason.
    switch (error.kind) {
        case HttpError::Kind::Dns:
            return "the stream's server name was not found";
        case HttpError::Kind::Connect:
            // The only kind whose wording depends on the transport; the TLS case already speaks of
            // a secure connection.
            return transport == StreamTransport::Secure
                       ? "the stream's server refused the secure connection"
                       : "the stream's server refused the connection";
        case HttpError::Kind::Timeout:
            return "the stream's server did not answer in time";
        case HttpError::Kind::Tls:
            return "the secure connection to the stream's server failed";
        case HttpError::Kind::TooManyRedirects:
            return "the stream's address redirects too many times";
        case HttpError::Kind::Status:
            return fmt::format("the stream's server answered HTTP {}", error.status);
        case HttpError::Kind::BadUrl:
        case HttpError::Kind::Unsupported:
            return "the stream's address is not one that can be played";
        case HttpError::Kind::Io:
            return "the connection to the stream's server broke off";
        case HttpError::Kind::Cancelled:
            break;
    }
    return std::nullopt;
}

void find_network_reason(std::string url,
                         std::move_only_function<void(std::optional<std::string>)> done) {
    // Must be read before the URL is moved into the request below. The match is case-sensitive and
    // covers the address as given, not one a redirect leads to.
    const StreamTransport transport =
        url.starts_with("https://") ? StreamTransport::Secure : StreamTransport::Plain;
    qev_part_http::HttpRequest request = qev_part_http::HttpRequest::get(std::move(url))
                                             .header("Icy-MetaData", "1")
                                             .header("Accept", "*/*")
                                             .header("User-Agent", kUserAgent);
    // The limits keep the detached thread from waiting without end on a silent server, since
    // nothing else here can stop it.
    request.connect_timeout = std::chrono::seconds(10);
    request.timeout = std::chrono::seconds(15);
    request.status_aliases = {"ICY 200 OK"};
    // If no thread can be started, `done` is never called, so a caller must not depend on an
    // answer.
    try {
        // The closure owns the request and the callback, as the caller has long returned when they
        // are used. `done` runs on this new thread, so whatever it touches must be reachable from
        // there.
        std::thread thread([request = std::move(request), done = std::move(done),
                            transport]() mutable {
            HeadOnly head;
            const auto streamed =
                qev_part_http::HttpClient::shared().fetch_streaming(request, head);
            // The head ends the exchange: its status is the answer.
            if (head.status) {
                // Only the status is filled in, because network_reason reads nothing else of a
                // response.
                qev_part_http::HttpResponse answer;
                answer.status = *head.status;
                done(network_reason(answer, transport));
            } else {
                // No head arrived. A request that still counts as a success gives no reason;
                // otherwise its error is wrapped in the result type that network_reason takes.
                done(streamed ? std::nullopt
                              : network_reason(
                                    qev_part_http::HttpResult(std::unexpected(streamed.error())),
                                    transport));
            }
        });
        // Named before the detach, while the thread object still refers to the thread.
        pthread_setname_np(thread.native_handle(), "qev-media-why");
        thread.detach();
    } catch (const std::system_error&) {
        // No thread: the media stack's own message stands.
    }
}

}  // namespace qev_piece_media
