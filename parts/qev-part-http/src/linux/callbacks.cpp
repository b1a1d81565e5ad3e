// The four libcurl callbacks of an HTTP transfer: raw header lines become
// one response head, body data becomes chunks under the credit limit, the
// request body is read from the upload source, and upload progress is
// reported when it grows.
#include <cstring>
#include <limits>

#include "linux/worker.hpp"
#include "qev/ascii.hpp"
#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev/utf8.hpp"

namespace qev_part_http {
namespace {

constexpr const char* kTarget = "qev_part_http::curl";

// Dividing first detects the overflow without causing it; the test for zero protects the division.
size_t saturating_product(size_t a, size_t b) {
    if (a != 0 && b > std::numeric_limits<size_t>::max() / a)
        return std::numeric_limits<size_t>::max();
    return a * b;
}

using qev::ascii::is_space;
using qev::ascii::trim;

// Decimal with an optional "+", fitting 16 bits; anything else is 0.
uint16_t parse_status(std::string_view s) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return 0;
    uint32_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 0;
        v = v * 10 + static_cast<uint32_t>(c - '0');
        // Checking after every digit keeps v small: the largest intermediate value is 65535 * 10 +
        // 9, far below the 32-bit limit.
        if (v > 65535) return 0;
    }
    return static_cast<uint16_t>(v);
}

std::optional<uint64_t> parse_length(std::string_view s) {
    s = trim(s);
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, so v never wraps. For 18446744073709551615 the last digit 5
        // still fits; with a final 6 the bound drops by one and the text is refused.
        if (v > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        v = v * 10 + digit;
    }
    return v;
}

// With a content encoding the header counts encoded bytes, which says nothing about the decoded
// size, so no length is reported.
std::optional<uint64_t> content_length(const Headers& headers) {
    const auto encoding = find_header(headers, "content-encoding");
    if (encoding && !equals_ignoring_ascii_case(*encoding, "identity")) return std::nullopt;
    const auto length = find_header(headers, "content-length");
    if (!length) return std::nullopt;
    return parse_length(*length);
}

// Falls back to the transfer's own URL when libcurl has none to give.
std::string effective_url(CurlTransfer& t) {
    const char* url = nullptr;
    if (t.lib.curl_easy_getinfo(t.easy, curl::info::kEffectiveUrl, &url) != curl::code::kOk ||
        url == nullptr)
        return t.url;
    return qev::utf8::decode_lossy(url);
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           equals_ignoring_ascii_case(text.substr(0, prefix.size()), prefix);
}

// A status line as libcurl takes one: "HTTP/" in any case. An "ICY " line,
// in any case too, reaches here only from a transfer that named it an alias
// of 200, as libcurl refuses it otherwise; it compares aliases without case.
bool is_status_line(std::string_view line) {
    return (line.size() > 4 && starts_with_ignoring_case(line, "HTTP/")) ||
           starts_with_ignoring_case(line, "ICY ");
}

// Handles one raw line at a time: a status line opens a header block, an empty line closes it, and
// lines between them are collected in t.headers.
void header_line(CurlTransfer& t, std::string_view raw) {
    std::string line = qev::utf8::decode_lossy(raw);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    if (is_status_line(line)) {
        // For "HTTP/1.1 404 Not Found" the scan stops at i = 9 and end = 12, which leaves "404". A
        // line without a code leaves an empty piece, and the status becomes 0.
        std::string_view rest(line);
        size_t i = 0;
        while (i < rest.size() && !is_space(rest[i])) ++i;  // the version
        while (i < rest.size() && is_space(rest[i])) ++i;
        size_t end = i;
        while (end < rest.size() && !is_space(rest[end])) ++end;
        t.status = parse_status(rest.substr(i, end - i));
        // One transfer can carry several blocks, for example 100 before 200; clearing keeps the
        // earlier block's headers out of the later head.
        t.headers.clear();
        return;
    }
    if (line.empty()) {
        // Interim 1xx blocks are passed over, except 101, which is the answer to an upgrade. Once
        // a head is out, no second one follows.
        if (t.head_delivered || !(t.status >= 200 || t.status == 101)) return;
        t.head_delivered = true;
        if (t.websocket) {  // the handshake's answer: its status and sub-protocol only
            if (auto protocol = find_header(t.headers, "sec-websocket-protocol"))
                t.protocol = std::string(*protocol);
            t.headers.clear();
            return;
        }
        transfer_event::Head head;
        head.status = t.status;
        head.headers = std::move(t.headers);
        t.headers.clear();
        head.url = effective_url(t);
        // Reads head.headers because t.headers has already been moved from and cleared.
        head.content_length = content_length(head.headers);
        post_transfer_event(t.observer, std::move(head));
        return;
    }
    if (t.head_delivered) return;  // trailers
    const size_t colon = line.find(':');
    if (colon == std::string::npos) return;
    const std::string_view view(line);
    t.headers.push_back(Header{std::string(trim(view.substr(0, colon))),
                               std::string(trim(view.substr(colon + 1)))});
}

void report_callback_failure(std::string_view what) {
    QEV_ERROR(kTarget, "a libcurl callback panicked and was contained: {}", what);
}

}  // namespace

// An observer's exception must not unwind through libcurl's C frames; it is logged here and the
// caller carries on.
void run_contained(std::string_view who, const std::function<void()>& call) {
    qev::guard([&] { call(); },
               [who](std::string_view what) {
                   QEV_ERROR(kTarget, "{} panicked and was contained: {}", who, what);
               });
}

void post_transfer_event(const std::optional<TransferObserver>& observer, TransferEvent event) {
    if (!observer) return;
    run_contained("a transfer observer", [&] { (*observer)(std::move(event)); });
}

// libcurl takes any result other than the byte count as a failure, so returning 0 after a
// contained exception ends the transfer.
size_t curl_header_callback(char* line, size_t size, size_t count, void* user) noexcept {
    const size_t n = saturating_product(size, count);
    auto& t = *static_cast<CurlTransfer*>(user);
    const bool ok =
        qev::guard([&] { header_line(t, std::string_view(line, n)); }, report_callback_failure);
    return ok ? n : 0;
}

// One credit pays for one call, whatever its size. The head must have been posted first, so
// observers see a chunk only after its head.
size_t curl_write_callback(char* data, size_t size, size_t count, void* user) noexcept {
    const size_t n = saturating_product(size, count);
    auto& t = *static_cast<CurlTransfer*>(user);
    if (!t.head_delivered) {
        // Nothing would ever read or credit a body without its head.
        t.failure = HttpError::Io("the server sent no response head");
        return 0;
    }
    if (t.credits == 0) {
        // Only the first refusal records the time, so repeated calls during one pause do not move
        // it.
        if (!t.paused) t.paused_at = std::chrono::steady_clock::now();
        t.paused = true;
        // libcurl keeps the data of a paused call and offers it again after unpausing, so nothing
        // is lost and no credit is spent.
        return curl::kWriteFuncPause;
    }
    --t.credits;
    const bool ok = qev::guard(
        [&] { post_transfer_event(t.observer, transfer_event::Chunk{std::string(data, n)}); },
        report_callback_failure);
    return ok ? n : 0;
}

size_t curl_read_callback(char* buffer, size_t size, size_t count, void* user) noexcept {
    const size_t room = saturating_product(size, count);
    auto& t = *static_cast<CurlTransfer*>(user);
    // Abort is the starting value, so an exception inside the guard stops the upload instead of
    // looking like its end.
    size_t result = curl::kReadFuncAbort;
    qev::guard(
        [&] {
            if (std::holds_alternative<upload::None>(t.upload)) {
                result = 0;
            } else if (auto* bytes = std::get_if<upload::SharedBytes>(&t.upload)) {
                // Once everything has been copied the remainder is 0, and the resulting 0 tells
                // libcurl that the body is complete.
                const size_t n = std::min(room, bytes->bytes->size() - bytes->position);
                std::memcpy(buffer, bytes->bytes->data() + bytes->position, n);
                bytes->position += n;
                result = n;
            } else {
                auto& reader = std::get<upload::Reader>(t.upload);
                auto n = reader.reader->read(std::span<char>(buffer, room));
                // A read of 0 bytes ends the body normally; a read error aborts the transfer.
                result = n ? *n : curl::kReadFuncAbort;
            }
        },
        report_callback_failure);
    return result;
}

int curl_progress_callback(void* user, curl::off_t, curl::off_t, curl::off_t ul_total,
                           curl::off_t ul_now) noexcept {
    auto& t = *static_cast<CurlTransfer*>(user);
    // Only growth is reported: for 100, 100, 50, 150 the observer hears 100 and 150. Returning 0
    // lets the transfer go on.
    if (ul_now < 0 || static_cast<uint64_t>(ul_now) <= t.upload_high_water) return 0;
    t.upload_high_water = static_cast<uint64_t>(ul_now);
    qev::guard(
        [&] {
            transfer_event::UploadProgress progress{t.upload_high_water, std::nullopt};
            // libcurl gives 0 for a total it does not know, and that is passed on as no total.
            if (ul_total > 0) progress.total = static_cast<uint64_t>(ul_total);
            post_transfer_event(t.observer, progress);
        },
        report_callback_failure);
    return 0;
}

}  // namespace qev_part_http
