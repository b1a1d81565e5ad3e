// The remote-image piece: an image that lives at an HTTP(S) URL, shown by
// whatever renderer the toolkit has for the kind "qev.piece.remote_image".
//
// Terms and invariants:
//  1. `RemoteImage::create` starts the one download of the value at once;
//     building the value never downloads. There is no cache and no retry.
//  2. Only "http" and "https" URLs are fetched, and at most
//     `kMaxImageBytes` of body are collected; anything else leaves the
//     bytes signal at none, as a failed download does.
//  3. The completion never touches the signal: it posts the write to the
//     main thread. A failure (transport, status outside 2xx) is silent.
//  4. The node's props carry the bytes the signal held at build; later
//     bytes reach the renderer as `ImageBytes` prop updates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qev/rgba.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_part_http/request.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_piece_remote_image {

using qev_core::NodeId;

inline constexpr std::string_view kRemoteImageKind = "qev.piece.remote_image";
// The largest image body collected; a longer one fails the download.
inline constexpr uint64_t kMaxImageBytes = uint64_t{8} << 20;

// The downloaded bytes (none until a download completed with 2xx). Also the
// type of the renderer's update value.
using ImageBytes = std::optional<qev_spec::ImageData>;

enum class ShapeKind : uint8_t { Rect = 0, Circle = 1, Rounded = 2 };

// The clip shape; `radius` is read for `Rounded` only.
struct Shape {
    ShapeKind kind = ShapeKind::Rect;
    double radius = 0.0;

    static Shape rect() { return {}; }
    static Shape circle() { return {ShapeKind::Circle, 0.0}; }
    static Shape rounded(double radius) { return {ShapeKind::Rounded, radius}; }
    friend bool operator==(const Shape&, const Shape&) = default;
};

// The props record of a "qev.piece.remote_image" node.
struct RemoteImageProps {
    uint64_t shape = 0;  // 0 rectangle, 1 circle, 2 rounded rectangle
    double radius = 0.0;
    ImageBytes bytes;
    qev::Rgba placeholder;
    bool contain = false;
};

inline constexpr qev::Rgba kDefaultPlaceholder{0.82, 0.82, 0.84, 1.0};

// The piece value; the caller sets shape, placeholder and contain before it
// is built, and the build consumes it.
struct RemoteImage : qev_pieces::Decoratable<RemoteImage> {
    // Creates the bytes signal under the current owner and starts the
    // download. Main thread only.
    static RemoteImage create(std::string url);

    // Sends the request through the process-wide client; a 2xx body is posted
    // to the main thread and written to `bytes`.
    static void start_fetch(qev_part_http::HttpRequest request,
                            qev_reactive::Signal<ImageBytes> bytes);

    NodeId build(NodeId parent) &&;

    Shape shape;
    qev_reactive::Signal<ImageBytes> bytes;
    qev::Rgba placeholder = kDefaultPlaceholder;
    bool contain = false;
};

// The request the piece sends for the URL: a plain GET with the image body
// cap; none for a URL that is not "http" or "https".
std::optional<qev_part_http::HttpRequest> image_request(std::string_view url);

// The props of a value's node, with the bytes it holds now.
RemoteImageProps props_of(const RemoteImage& image, ImageBytes bytes);

// The build of a value under the parent.
NodeId build(RemoteImage image, NodeId parent);

// The effect that sends the bytes signal's later values to the node.
void bytes_effect(NodeId node, qev_reactive::Signal<ImageBytes> bytes);

}  // namespace qev_piece_remote_image
