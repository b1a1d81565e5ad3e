// Parsing and formatting of route text.
#include "qev_core/nav/route.hpp"

#include <optional>

#include "qev/utf8.hpp"

namespace qev_core::nav {
namespace {

// Turns route text into segments and query pairs and back again. Parsing splits on the separators
// first and decodes each piece afterwards, while formatting escapes the separators inside a piece,
// so an escaped separator stays part of its text. This helper gives the value of one hex digit in
// either case, or nothing for another character.
std::optional<int> hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::string percent_decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes "A", while "%4" and "%zz" are copied
        // as they stand.
        if (text[i] == '%' && i + 2 < text.size()) {
            const std::optional<int> high = hex_value(text[i + 1]);
            const std::optional<int> low = hex_value(text[i + 2]);
            if (high && low) {
                bytes.push_back(static_cast<char>(*high * 16 + *low));
                i += 2;
                continue;
            }
        }
        bytes.push_back(text[i]);
    }
    // Checked only once the bytes are together, because one character may span several escapes, as
    // "%C3%A9" does.
    return qev::utf8::decode_lossy(bytes);
}

void percent_encode_into(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (char c : text) {
        switch (c) {
            // The percent sign is escaped too, so a literal "%41" is written "%2541" and decodes
            // to itself. A slash, byte 0x2F, becomes "%2F".
            case '%':
            case '&':
            case '/':
            case '=':
            case '?': {
                const auto byte = static_cast<unsigned char>(c);
                out.push_back('%');
                out.push_back(kHex[byte >> 4]);
                out.push_back(kHex[byte & 0x0F]);
                break;
            }
            default:
                out.push_back(c);
        }
    }
}

// Calls `each` with every non-empty piece of `text` between separators.
template <class Each>
void split_nonempty(std::string_view text, char separator, Each&& each) {
    std::size_t start = 0;
    // "a//b" gives "a" and "b": the empty piece between the slashes is skipped. A start equal to
    // the size is harmless, as it yields an empty piece.
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) each(text.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace

Route parse_route(std::string_view text) {
    Route route;
    const std::size_t question = text.find('?');
    // Without a question mark `question` is npos and the path is the whole text.
    const std::string_view path = text.substr(0, question);
    split_nonempty(path, '/', [&](std::string_view piece) {
        route.segments.push_back(percent_decode(piece));
    });
    if (question != std::string_view::npos) {
        split_nonempty(text.substr(question + 1), '&', [&](std::string_view piece) {
            // Only the first equals sign splits: "k=a=b" gives key "k" and value "a=b". A piece
            // without one gets an empty value, which format_route writes as "k=".
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                route.query.push_back(QueryPair{percent_decode(piece), {}});
            } else {
                route.query.push_back(QueryPair{percent_decode(piece.substr(0, equals)),
                                                percent_decode(piece.substr(equals + 1))});
            }
        });
    }
    return route;
}

std::string format_route(const std::vector<std::string>& segments,
                         const std::vector<QueryPair>& query) {
    std::string out;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) out.push_back('/');
        percent_encode_into(out, segments[i]);
    }
    for (std::size_t i = 0; i < query.size(); ++i) {
        out.push_back(i == 0 ? '?' : '&');
        percent_encode_into(out, query[i].key);
        out.push_back('=');
        percent_encode_into(out, query[i].value);
    }
    return out;
}

}  // namespace qev_core::nav
