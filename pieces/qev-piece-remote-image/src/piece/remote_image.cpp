// The remote-image piece: its download, its build and its bytes effect.
#include "qev_piece_remote_image/remote_image.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_part_http/client.hpp"
#include "qev_part_http/url.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_piece_remote_image {

namespace tree = qev_core::tree;

// Turns a URL into a node whose image arrives later. Creation makes an empty bytes signal and
// starts the download; the response handler posts the body to the main thread, which sets the
// signal. Building mounts a leaf with the bytes held at that moment and then installs an effect
// that forwards later values to the node. The signal is thus the only link between download and
// tree, and either may come first.
std::optional<qev_part_http::HttpRequest> image_request(std::string_view url) {
    const std::optional<qev_part_http::Url> parsed = qev_part_http::parse_url(url);
    // The scheme alone is not enough: "http:picture.png" has no authority and so names no host to
    // ask.
    if (!parsed || !parsed->has_authority) return std::nullopt;
    if (parsed->scheme != "http" && parsed->scheme != "https") return std::nullopt;
    qev_part_http::HttpRequest request = qev_part_http::HttpRequest::get(std::string(url));
    request.max_body_bytes = kMaxImageBytes;
    return request;
}

RemoteImage RemoteImage::create(std::string url) {
    RemoteImage image;
    // The signal must exist before the fetch, whose handler captures it. For a refused URL it
    // simply stays at none.
    image.bytes = qev_reactive::Signal<ImageBytes>::create(std::nullopt);
    if (std::optional<qev_part_http::HttpRequest> request = image_request(url))
        start_fetch(std::move(*request), image.bytes);
    return image;
}

void RemoteImage::start_fetch(qev_part_http::HttpRequest request,
                              qev_reactive::Signal<ImageBytes> bytes) {
    // The handle is dropped at once: the request goes on without it.
    (void)qev_part_http::HttpClient::shared().send(
        std::move(request), [bytes](qev_part_http::HttpResult result) {
            // The range includes replies without a body: a 204 passes and sets an empty buffer,
            // while a 304 or 404 leaves the signal as it was.
            if (!result || result->status < 200 || result->status > 299) return;
            const std::string& body = result->body;
            // The body is copied once into a shared, immutable buffer; the signal, the props and
            // the updates then pass the pointer around.
            auto buffer = std::make_shared<const std::vector<uint8_t>>(body.begin(), body.end());
            qev_reactive::post_to_main(
                [bytes, buffer = std::move(buffer)] { bytes.set(ImageBytes(buffer)); });
        });
}

RemoteImageProps props_of(const RemoteImage& image, ImageBytes bytes) {
    // The enum's numbers are the ones the widget tests for, so renumbering ShapeKind would change
    // which clip is drawn.
    return RemoteImageProps{.shape = static_cast<uint64_t>(image.shape.kind),
                            .radius = image.shape.radius,
                            .bytes = std::move(bytes),
                            .placeholder = image.placeholder,
                            .contain = image.contain};
}

NodeId RemoteImage::build(NodeId parent) && {
    return qev_piece_remote_image::build(std::move(*this), parent);
}

NodeId build(RemoteImage image, NodeId parent) {
    // An untracked read keeps an effect that happens to build this piece from depending on the
    // bytes and building again when they arrive.
    ImageBytes current = image.bytes.get_untracked();
    const NodeId node = tree::mount_leaf(
        parent, kRemoteImageKind, qev::AnyValue::of(props_of(image, std::move(current))),
        qev_core::LayoutAttributes{}.with_expand_width().with_expand_height());
    // The effect needs the node's id, so it can only follow the mount.
    bytes_effect(node, image.bytes);
    return node;
}

namespace {

// Compares buffer pointers, not contents: two buffers with equal bytes count as different, and so
// do two nones.
bool same_buffer(const ImageBytes& a, const ImageBytes& b) {
    return a && b && *a == *b;
}

}  // namespace

void bytes_effect(NodeId node, qev_reactive::Signal<ImageBytes> bytes) {
    struct Seen {
        bool started = false;
        ImageBytes last;
    };
    // The effect's lambda cannot change its own captures, so what it remembers between runs lives
    // behind a shared pointer.
    auto seen = std::make_shared<Seen>();
    qev_reactive::create_effect(
        [node, bytes, seen] {
            // This tracked read must come before the early return, or the first run would not
            // subscribe to the signal and no later bytes would reach the node.
            ImageBytes value = bytes.get();
            ImageBytes previous = std::exchange(seen->last, value);
            if (!seen->started) {
                // The props already carry this value.
                seen->started = true;
                return;
            }
            if (same_buffer(value, previous)) return;
            // Signals read while the prop is set must not become dependencies of this effect.
            qev_reactive::untracked([&] { tree::set_native_prop(node, std::move(value)); });
        },
        qev_reactive::structural_priority);
}

}  // namespace qev_piece_remote_image
