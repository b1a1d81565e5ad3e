// The ICY format as this system reads it: the interval header, the
// StreamTitle field of a metadata block, and the now-playing record.
#include <array>
#include <charconv>
#include <string>
#include <vector>

#include "qev/utf8.hpp"
#include "qev_piece_media/icy.hpp"

namespace qev_piece_media {
namespace {

// Reads the three texts an ICY stream is made of. A header value becomes the number of audio bytes
// before a metadata block, a decoded block becomes the text of its title field, and that text
// becomes the now-playing record. Each step is a pure function without shared state, and input
// that does not fit yields none or an empty string instead of an error. A further function
// shortens a URL for log lines.
std::string trimmed(std::string_view text) {
    return std::string(qev::utf8::trim_white_space(text));
}

constexpr std::string_view kUnitSeparator = "\x1F";

}  // namespace

std::optional<IcyMetadata> parse_title(std::string_view text) {
    const std::string t = trimmed(text);
    IcyMetadata record;
    if (t.find(kUnitSeparator) != std::string::npos) {
        std::array<std::string, 3> parts;
        size_t start = 0;
        // A text that ends in a separator leaves start equal to the size, which still yields one
        // empty part. Text after a third separator is dropped.
        for (size_t i = 0; i < parts.size() && start <= t.size(); ++i) {
            const size_t end = t.find(kUnitSeparator, start);
            parts[i] = trimmed(std::string_view(t).substr(
                start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        record.title = parts[0];
        record.artist = parts[1];
        record.album = parts[2];
        // Empty parts are skipped so that no stray dash shows: "Song\x1F\x1FAlbum" displays as
        // "Song - Album".
        for (const std::string& part : parts) {
            if (part.empty()) continue;
            if (!record.display.empty()) record.display += " - ";
            record.display += part;
        }
    } else if (const size_t dash = t.find(" - ");
               dash != std::string::npos && !trimmed(std::string_view(t).substr(0, dash)).empty() &&
               !trimmed(std::string_view(t).substr(dash + 3)).empty()) {
        // The first " - " splits, so "A - B - C" gives artist "A" and title "B - C". If either
        // side were blank, the whole text would be a bare title.
        record.title = trimmed(std::string_view(t).substr(dash + 3));
        record.artist = trimmed(std::string_view(t).substr(0, dash));
        record.display = t;
    } else {
        record.title = t;
        record.display = t;
    }
    if (record.display.empty()) return std::nullopt;
    return record;
}

namespace icy {

std::optional<uint64_t> parse_metaint(std::string_view value) {
    std::string_view digits = qev::utf8::trim_white_space(value);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    uint64_t interval = 0;
    const auto [end, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), interval);
    // A digit string too large for 64 bits ends here with a range error.
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    // The upper bound also limits how much audio the stream handler buffers before it reaches a
    // block.
    if (interval < 1 || interval > 1048576) return std::nullopt;
    return interval;
}

std::string stream_title(std::string_view block_text) {
    constexpr std::string_view kStart = "StreamTitle='";
    const size_t found = block_text.find(kStart);
    if (found == std::string_view::npos) return {};
    const std::string_view rest = block_text.substr(found + kStart.size());
    // A title may hold quotes, so the end is sought by the field that follows; failing that, the
    // last "';" counts. Without any end mark the whole rest is taken.
    size_t end = rest.find("';StreamUrl=");
    if (end == std::string_view::npos) end = rest.find("';StreamNext=");
    if (end == std::string_view::npos) end = rest.rfind("';");
    return trimmed(rest.substr(0, end));
}

std::string redact_url(std::string_view url) {
    const size_t scheme_end = url.find("://");
    std::string out;
    if (scheme_end == std::string_view::npos) {
        out = std::string(url.substr(0, url.find_first_of("?#")));
        return out;
    }
    const size_t authority_start = scheme_end + 3;
    const size_t authority_end = url.find_first_of("/?#", authority_start);
    std::string_view authority = url.substr(authority_start, authority_end == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : authority_end - authority_start);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    out.append(url.substr(0, authority_start));
    out.append(authority);
    if (authority_end != std::string_view::npos) {
        const std::string_view tail = url.substr(authority_end);
        out.append(tail.substr(0, tail.find_first_of("?#")));
    }
    return out;
}

}  // namespace icy
}  // namespace qev_piece_media
