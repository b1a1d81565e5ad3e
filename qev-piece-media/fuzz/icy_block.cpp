// The stream-title reader under hostile stream bytes. The input's first line
// is the "icy-metaint" value of the head; the rest is the body, handed to
// the stream handler in pieces whose lengths come from the body's own bytes,
// as a server's writes would split it. The title found, and the block text
// itself, go through the display reader; the line is also read as a URL to
// redact.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "qev_piece_media/icy.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace icy = qev_piece_media::icy;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const size_t line_end = input.find('\n');
    const std::string_view line = input.substr(0, line_end);
    std::string_view body =
        line_end == std::string_view::npos ? std::string_view{} : input.substr(line_end + 1);

    (void)icy::redact_url(line);
    (void)qev_piece_media::parse_title(icy::stream_title(body));

    icy::IcyStreamHandler handler(std::make_shared<std::atomic<bool>>(false));
    if (!handler.on_head(200, {{"Content-Type", "audio/mpeg"}, {"icy-metaint", std::string(line)}}))
        return 0;
    while (!body.empty()) {
        const size_t piece = 1 + static_cast<uint8_t>(body.front()) % 64;
        if (!handler.on_chunk(body.substr(0, piece))) break;
        body.remove_prefix(std::min(piece, body.size()));
    }
    if (const auto& title = handler.title()) (void)qev_piece_media::parse_title(*title);
    return 0;
}
