// The request value: built by value, handed to the client, copied by
// streamed fetches and re-issued after redirects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_part_http/headers.hpp"

namespace qev_part_http {

enum class HttpMethod : uint8_t { Get = 0, Post = 1, Put = 2, Delete = 3, Patch = 4, Head = 5 };

// "GET", "POST", "PUT", "DELETE", "PATCH" or "HEAD".
std::string_view method_text(HttpMethod method) noexcept;

// A source of request-body bytes, read once from the start.
class BodyReader {
  public:
    virtual ~BodyReader() = default;
    // Fills up to `buffer.size()` bytes; 0 means the end. An error carries the
    // system's description.
    virtual std::expected<size_t, std::string> read(std::span<char> buffer) = 0;
};

// A reader shared by clones of a request until a transfer takes it: a stream
// can be sent only once.
struct BodyStreamSlot {
    std::mutex mutex;
    std::unique_ptr<BodyReader> reader;  // null once taken
};

struct EmptyBody {};
struct BytesBody {
    std::shared_ptr<const std::string> bytes;
};
struct FileBody {
    std::filesystem::path path;
};
struct StreamBody {
    std::shared_ptr<BodyStreamSlot> slot;
    std::optional<uint64_t> length;
};
struct MultipartPart {
    std::string name;
    std::optional<std::string> filename;
    std::optional<std::string> content_type;
    std::variant<std::string, std::filesystem::path> data;  // bytes, or a file's content
};
struct MultipartBody {
    std::string boundary;
    std::vector<MultipartPart> parts;
};

using RequestBody = std::variant<EmptyBody, BytesBody, FileBody, StreamBody, MultipartBody>;

// Shorthands for building bodies.
RequestBody bytes_body(std::string bytes);
RequestBody stream_body(std::unique_ptr<BodyReader> reader, std::optional<uint64_t> length);

using UploadProgressFn = qev::SharedFn<void(uint64_t sent, std::optional<uint64_t> total)>;

// The cap on a collected body when the request sets none: a server cannot
// make the client hold more than this in memory.
inline constexpr uint64_t kDefaultMaxBodyBytes = uint64_t{64} << 20;

struct HttpRequest {
    std::string url;
    HttpMethod method = HttpMethod::Get;
    Headers headers;
    std::vector<std::string> ws_protocols;
    RequestBody body = EmptyBody{};
    // Limit on connecting, and the stall limit of the transfer (less than one
    // byte per second for that long, in whole seconds, at least 1).
    std::optional<std::chrono::nanoseconds> connect_timeout;
    // Limit on the whole exchange, from submission.
    std::optional<std::chrono::nanoseconds> timeout;
    std::optional<UploadProgressFn> on_upload_progress;
    // Largest body `HttpClient::send` and `HttpClient::fetch` collect, and
    // largest message a WebSocket assembles (`kDefaultMaxBodyBytes` when
    // unset); a longer one fails with Io. Streamed fetches are not limited
    // by it.
    std::optional<uint64_t> max_body_bytes;
    // Status lines read as "HTTP/1.0 200 OK": for servers that answer in a
    // dialect of their own, such as the "ICY 200 OK" of older stream servers.
    std::vector<std::string> status_aliases;

    static HttpRequest get(std::string url) { return make(std::move(url), HttpMethod::Get); }
    static HttpRequest post(std::string url) { return make(std::move(url), HttpMethod::Post); }
    static HttpRequest put(std::string url) { return make(std::move(url), HttpMethod::Put); }
    static HttpRequest delete_(std::string url) { return make(std::move(url), HttpMethod::Delete); }
    static HttpRequest patch(std::string url) { return make(std::move(url), HttpMethod::Patch); }
    static HttpRequest head(std::string url) { return make(std::move(url), HttpMethod::Head); }

    // Appends one header pair; duplicates stay, in call order.
    HttpRequest header(std::string name, std::string value) && {
        headers.push_back(Header{std::move(name), std::move(value)});
        return std::move(*this);
    }
    HttpRequest header(std::string name, std::string value) const& {
        HttpRequest copy = *this;
        return std::move(copy).header(std::move(name), std::move(value));
    }

  private:
    static HttpRequest make(std::string url, HttpMethod method) {
        HttpRequest r;
        r.url = std::move(url);
        r.method = method;
        return r;
    }
};

}  // namespace qev_part_http
