// Request preparation: before every attempt the current request becomes the
// form the transport consumes. Validates the URL and the header text, merges
// the client's default headers, adds the jar's Cookie header, checks a file
// body and frames a multipart form as a stream of known length.
#pragma once

#include <expected>
#include <string>

#include "qev_part_http/client_core.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/transport.hpp"

namespace qev_part_http {

enum class SchemeFamily : uint8_t { Http, WebSocket };

// Whether the client's default Cookie, Authorization and Proxy-Authorization
// headers go with the request: withheld once a redirect has left the origin
// of the exchange's first request.
enum class DefaultCredentials : uint8_t { Sent, Withheld };

// Failures: BadUrl with the request's URL text unchanged (no URL, a scheme
// not in the family, no host); Io for an unreadable file body or part, and for
// header text (a multipart part's name, file name or content type included)
// holding CR or LF.
std::expected<PreparedRequest, HttpError> prepare_request(
    const ClientCore& core, const HttpRequest& request, SchemeFamily family,
    DefaultCredentials credentials = DefaultCredentials::Sent);

// The multipart escaping of a part name or file name: backslashes doubled,
// then double quotes preceded by a backslash.
std::string escape_multipart_name(std::string_view name);

}  // namespace qev_part_http
