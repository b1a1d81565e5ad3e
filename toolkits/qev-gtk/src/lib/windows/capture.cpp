// Widget captures, image decode and encode.
#include "lib/windows/capture.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "lib/base/run_services.hpp"
#include "lib/base/theme.hpp"
#include "lib/state/backend_state.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_gtk/images.hpp"

namespace qev_gtk {
namespace {

using qev_core::tree::EncodeRequest;
using qev_core::tree::SnapshotResult;
namespace events = qev_core::tree::events;

constexpr uint64_t kFirstRoot = qev_core::NodeId::first_root_target;

// Copies the contents, so the caller can drop its GBytes right afterwards. GLib may give a null
// pointer for empty bytes, which becomes an empty vector.
std::vector<uint8_t> copy_bytes(GBytes* bytes) {
    gsize size = 0;
    const auto* data = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
    return data == nullptr ? std::vector<uint8_t>{} : std::vector<uint8_t>(data, data + size);
}

// The opaque window background the scaled capture is drawn over.
GdkRGBA window_background() {
    if (is_dark()) return GdkRGBA{34 / 255.0f, 34 / 255.0f, 38 / 255.0f, 1.0f};
    return GdkRGBA{250 / 255.0f, 250 / 255.0f, 251 / 255.0f, 1.0f};
}

// Rounds to a pixel size from 1 to the largest 32-bit integer: 0.4 gives 1 and 2.5 gives 3. The
// negated comparison also sends NaN to 1, so the cast never sees a value it cannot hold.
int clamp_dimension(double value) {
    const double rounded = std::round(value);
    if (!(rounded >= 1)) return 1;
    if (rounded > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int>(rounded);
}

// Every encode result goes to the same root; the request number is what ties it to its caller.
void post_encoded(uint64_t request, std::variant<std::vector<uint8_t>, uint8_t> outcome) {
    emit_node_event(kFirstRoot, events::ImageEncoded{std::move(outcome), request});
}

// The encoded bytes of the record, or none when the request cannot be met.
std::optional<std::vector<uint8_t>> encode_record(const ImageRecord& record,
                                                  const EncodeRequest& how) {
    const char* name = nullptr;
    switch (how.format) {
        case kImagePng:
            name = "png";
            break;
        case kImageJpeg:
            name = "jpeg";
            break;
        case kImageBmp:
            name = "bmp";
            break;
        case kImageTiff:
            name = "tiff";
            break;
        default:
            return std::nullopt;
    }
    // Full-size PNG and TIFF are written straight from the texture and need no pixbuf. JPEG, BMP
    // and anything with a size limit take the pixbuf route below.
    if (!how.has_size_limit && (how.format == kImagePng || how.format == kImageTiff)) {
        if (!record.texture) return std::nullopt;
        GBytes* bytes = how.format == kImagePng
                            ? gdk_texture_save_to_png_bytes(record.texture.get())
                            : gdk_texture_save_to_tiff_bytes(record.texture.get());
        if (bytes == nullptr) return std::nullopt;
        std::vector<uint8_t> out = copy_bytes(bytes);
        g_bytes_unref(bytes);
        return out;
    }
    if (!record.pixbuf) return std::nullopt;
    // A local reference: replacing it with a scaled picture leaves the record's own pixbuf as it
    // was.
    ObjectRef<GdkPixbuf> pixbuf = record.pixbuf;
    if (how.has_size_limit && record.width > 0 && record.height > 0) {
        // The smaller ratio fits both limits and keeps the proportions: 4000x3000 within 1000x1000
        // gives 0.25 and 0.33, so 0.25 and a result of 1000x750. When the height ratio is NaN, the
        // width alone decides.
        const double by_width = how.max_width / record.width;
        const double by_height = how.max_height / record.height;
        double g = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
        if (std::isnan(g)) g = by_width;
        // Limits only shrink: 800x600 within 2000x2000 gives 2.5, is cut to 1 and keeps its size.
        g = std::min(g, 1.0);
        if (g < 1) {
            GdkPixbuf* scaled =
                gdk_pixbuf_scale_simple(pixbuf.get(), clamp_dimension(record.width * g),
                                        clamp_dimension(record.height * g), GDK_INTERP_BILINEAR);
            if (scaled == nullptr) return std::nullopt;
            pixbuf = ObjectRef<GdkPixbuf>::adopt(scaled);
        }
    }
    // Declared outside the branch because `values` points into its buffer until the save call
    // returns.
    std::string quality;
    // Both arrays must end in a null pointer. Slot 1 stays null as the end mark, and with slot 0
    // null too, no option is passed.
    char* keys[2] = {nullptr, nullptr};
    char* values[2] = {nullptr, nullptr};
    if (how.format == kImageJpeg && how.has_quality) {
        // The 0 to 1 quality becomes a whole percentage as text: 0.85 gives "85" and 1.7 gives
        // "100".
        const double q = std::min(std::max(how.quality, 0.0), 1.0);
        quality = std::to_string(static_cast<int>(std::round(q * 100)));
        keys[0] = const_cast<char*>("quality");
        values[0] = quality.data();
    }
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* error = nullptr;
    if (!gdk_pixbuf_save_to_bufferv(pixbuf.get(), &buffer, &size, name, keys, values, &error)) {
        g_clear_error(&error);
        g_free(buffer);
        return std::nullopt;
    }
    // The buffer belongs to GLib's allocator, so it is copied and then released with g_free.
    std::vector<uint8_t> out(reinterpret_cast<uint8_t*>(buffer),
                             reinterpret_cast<uint8_t*>(buffer) + size);
    g_free(buffer);
    return out;
}

}  // namespace

// Records the widget's drawing as a render node, wraps it in a scale when needed, renders it to a
// texture with the window's own renderer and encodes that as PNG. Each step that yields nothing
// ends in a failure with its own reason text, or one shared with a like step.
SnapshotResult widget_png(GtkWidget* widget) {
    const int w = gtk_widget_get_width(widget);
    const int h = gtk_widget_get_height(widget);
    if (w <= 0 || h <= 0) return SnapshotResult::failure("zero-size window");

    const auto paintable = ObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
    GtkSnapshot* snapshot = gtk_snapshot_new();
    gdk_paintable_snapshot(paintable.get(), GDK_SNAPSHOT(snapshot), w, h);
    // This consumes the snapshot and gives null when nothing was drawn. The node is owned here, so
    // every later exit has to release it.
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    if (node == nullptr) return SnapshotResult::failure("empty render node");

    // The capture covers the widget's whole allocation at the window's scale
    // (or the capture scale), whatever part of it the render node draws.
    const std::optional<double> capture = capture_scale();
    // A set capture scale wins over the widget's scale factor, which is taken as at least 1.
    const double scale =
        capture ? *capture : static_cast<double>(std::max(gtk_widget_get_scale_factor(widget), 1));
    // With a capture scale the node is wrapped even at scale 1, because the background still has
    // to go under it.
    if (capture || scale != 1) {
        const auto s = static_cast<float>(scale);
        GtkSnapshot* scaled = gtk_snapshot_new();
        gtk_snapshot_scale(scaled, s, s);
        if (capture) {
            const GdkRGBA background = window_background();
            graphene_rect_t bounds;
            // The rectangle is in unscaled units, since the scale above already applies: 200x100
            // at scale 2 covers 400x200 pixels. It is appended before the node so that it lies
            // beneath.
            graphene_rect_init(&bounds, 0, 0, static_cast<float>(w), static_cast<float>(h));
            gtk_snapshot_append_color(scaled, &background, &bounds);
        }
        gtk_snapshot_append_node(scaled, node);
        // The snapshot holds its own reference to the appended node, so this one is dropped before
        // the variable is reused.
        gsk_render_node_unref(node);
        node = gtk_snapshot_free_to_node(scaled);
        if (node == nullptr) return SnapshotResult::failure("empty render node");
    }

    // A widget that is not inside a window has no native, and so no renderer to draw with.
    GtkNative* native = gtk_widget_get_native(widget);
    if (native == nullptr) {
        gsk_render_node_unref(node);
        return SnapshotResult::failure("no native");
    }
    GskRenderer* renderer = gtk_native_get_renderer(native);
    if (renderer == nullptr) {
        gsk_render_node_unref(node);
        return SnapshotResult::failure("no renderer");
    }
    graphene_rect_t viewport;
    // Whole pixels are needed: a width of 333 at scale 1.5 is 499.5 and becomes 500.
    graphene_rect_init(&viewport, 0, 0, static_cast<float>(clamp_dimension(w * scale)),
                       static_cast<float>(clamp_dimension(h * scale)));
    const auto texture =
        ObjectRef<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &viewport));
    gsk_render_node_unref(node);
    if (!texture) return SnapshotResult::failure("empty render node");
    GBytes* png = gdk_texture_save_to_png_bytes(texture.get());
    SnapshotResult result;
    result.png = copy_bytes(png);
    g_bytes_unref(png);
    return result;
}

SnapshotResult snapshot_window_png(const BackendRecord& record) {
    if (!record.main_root) return SnapshotResult::failure("no window");
    return widget_png(record.main_root.get());
}

// Captures the toplevel that contains the main root, while `snapshot_window_png` captures the main
// root widget alone.
SnapshotResult snapshot_root_png(const BackendRecord& record) {
    if (!record.main_root) return SnapshotResult::failure("no window");
    GtkRoot* root = gtk_widget_get_root(record.main_root.get());
    if (root == nullptr) return SnapshotResult::failure("no window root");
    return widget_png(GTK_WIDGET(root));
}

SnapshotResult snapshot_widget_png(GtkWidget* widget) {
    if (widget == nullptr) return SnapshotResult::failure("no window");
    return widget_png(widget);
}

// Decodes the bytes, stores the result under `image_key` and reports it. Bytes that do not decode
// are answered with a failure, and nothing is stored for the key.
void texture_pixels(uint64_t request, uint64_t image_key, std::vector<uint8_t> bytes) {
    // GLib takes a copy here, so `bytes` is still intact when the format is read from it later.
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(data, &error);
    g_bytes_unref(data);
    if (texture == nullptr) {
        g_clear_error(&error);
        emit_node_event(kFirstRoot, events::ImageInfo{request, events::ImageFailure{0}});
        return;
    }
    ImageRecord record;
    // The record takes over the only reference; the raw pointer stays usable below because the
    // record keeps the texture alive.
    record.texture = ObjectRef<GdkTexture>::adopt(texture);
    record.pixbuf = ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_get_from_texture(texture));
    record.width = gdk_texture_get_width(texture);
    record.height = gdk_texture_get_height(texture);
    record.scale = 1.0;
    record.format = image_format(bytes);
    // Without a pixbuf the image is reported as having alpha. Such a record can still be encoded
    // as full-size PNG or TIFF, but not by the pixbuf route.
    record.alpha = !record.pixbuf || gdk_pixbuf_get_has_alpha(record.pixbuf.get());
    // Copied out before the record is moved away on the next step.
    const events::ImageDesc desc{record.width,  record.height, record.scale,
                                 record.format, record.alpha,  image_key};
    // Stored before the event goes out, so a receiver that asks for the key at once can find it.
    store_image_record(image_key, std::move(record));
    emit_node_event(kFirstRoot, events::ImageInfo{request, desc});
}

// Each path posts exactly one result, and the two codes keep an unknown key apart from an image
// that could not be encoded as asked.
void encode_image(uint64_t request, uint64_t image_key, const EncodeRequest& how) {
    std::optional<ImageRecord> record = image_record(image_key);
    if (!record) {
        post_encoded(request, kEncodeNoImage);
        return;
    }
    std::optional<std::vector<uint8_t>> bytes = encode_record(*record, how);
    if (!bytes) {
        post_encoded(request, kEncodeFailed);
        return;
    }
    post_encoded(request, std::move(*bytes));
}

}  // namespace qev_gtk
