// The reason a listener reads when a stream cannot be played. The media
// stack reports its failures as one text made of the failing element's path,
// a generic line, the element's own message and its debug details (source
// file and line), and for a network stream it often names no cause at all
// ("Internal data stream error." whether the host is unknown, the port
// refused or the secure connection failed). The reason is the element's own
// message, or for an http(s) stream the cause the HTTP client meets when it
// asks the stream's server itself; the whole text goes to the log only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qev_part_http/client.hpp"

namespace qev_piece_media {

// The media stack's own message in its failure text: the line after the
// element path's line when the text has that form, else the first line; at
// most one line, without its trailing white space.
std::string stack_own_message(std::string_view failure_text);

// Whether the stream's address asks for a secure connection (https).
enum class StreamTransport : uint8_t { Plain, Secure };

// The listener's reason for the answer to a request of the stream: nothing
// when the server answered with a success (the failure lies in the stream
// itself, which the media stack's message describes).
std::optional<std::string> network_reason(const qev_part_http::HttpResult& result,
                                          StreamTransport transport);

// Asks the stream's server for `url` (http or https) through the shared HTTP
// client, on a thread of its own that ends with the head (no body is read),
// and calls `done` there with `network_reason` of the answer.
void find_network_reason(std::string url,
                         std::move_only_function<void(std::optional<std::string>)> done);

}  // namespace qev_piece_media
