// Decoded images kept under image keys; signature sniffing.
#include "qev_gtk/images.hpp"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lib/images/icons.hpp"
#include "lib/images/image_files.hpp"
#include "lib/state/backend_state.hpp"
#include "qev/borrow_cell.hpp"
#include "qev_spec/assets.hpp"

namespace qev_gtk {
namespace {

// Turns named image files into tinted symbol images, recognises encoded image formats by their
// leading bytes, and keeps decoded images in a table of the backend state. A symbol image passes
// from the decoded pixbuf through an alpha channel and recolouring to a texture and then a widget,
// and a null at an earlier step comes out as a null widget. The table functions share one
// borrow-checked map, so they keep each borrow short and hand out copies or new references.
auto& image_records() {
    return backend_state().image_records;
}

// The length is passed in because some signatures contain NUL bytes, which would end a C string
// early. A span too short for the match answers false before any byte is read.
bool starts_with(std::span<const uint8_t> bytes, std::size_t at, const char* text,
                 std::size_t length) noexcept {
    return bytes.size() >= at + length && std::memcmp(bytes.data() + at, text, length) == 0;
}

namespace fs = std::filesystem;

uint8_t channel_byte(double c) {
    const double v = std::min(std::max(c * 255.0, 0.0), 255.0);
    // NaN passes through both the max and the min above, and converting it to an integer is
    // undefined, so it becomes 0 here. Other values are cut off, not rounded: 0.5 gives 127.5 and
    // then 127.
    return std::isnan(v) ? 0 : static_cast<uint8_t>(v);
}

}  // namespace

// A null pixbuf, or one that already has alpha, comes back as the same object; otherwise the
// result is a new copy.
ObjectRef<GdkPixbuf> pixbuf_with_alpha(ObjectRef<GdkPixbuf> pixbuf) {
    if (!pixbuf || gdk_pixbuf_get_has_alpha(pixbuf.get())) return pixbuf;
    return ObjectRef<GdkPixbuf>::adopt(gdk_pixbuf_add_alpha(pixbuf.get(), FALSE, 0, 0, 0));
}

ObjectRef<GdkTexture> recoloured_texture(ObjectRef<GdkPixbuf> pixbuf,
                                         std::array<uint8_t, 4> colour) {
    const ObjectRef<GdkPixbuf> alpha = pixbuf_with_alpha(std::move(pixbuf));
    if (!alpha) return {};
    // The pixels are written in place. A pixbuf that arrived with alpha is itself changed, so
    // anyone else holding it sees the new colour too.
    recolour_pixbuf(alpha.get(), colour[0], colour[1], colour[2], colour[3]);
    return ObjectRef<GdkTexture>::adopt(gdk_texture_new_for_pixbuf(alpha.get()));
}

GtkWidget* symbol_image(const ObjectRef<GdkTexture>& texture) {
    if (!texture) return nullptr;
    GtkWidget* image = gtk_image_new_from_paintable(GDK_PAINTABLE(texture.get()));
    gtk_image_set_pixel_size(GTK_IMAGE(image), 20);
    // A new widget's reference is floating; sinking it gives the caller one real reference to
    // release.
    return GTK_WIDGET(g_object_ref_sink(image));
}

std::array<uint8_t, 4> symbol_colour(const std::optional<qev::Rgba>& tint) {
    if (tint)
        return {channel_byte(tint->red), channel_byte(tint->green), channel_byte(tint->blue),
                channel_byte(tint->alpha)};
    // Without a tint the symbol is white on a dark scheme and near black on a light one. Alpha 255
    // leaves the image's own transparency as it is.
    if (adw_style_manager_get_dark(adw_style_manager_get_default())) return {255, 255, 255, 255};
    return {26, 26, 26, 255};
}

void recolour_pixbuf(GdkPixbuf* pixbuf, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha) {
    // Three channels or fewer leave no alpha byte, and the write at offset 3 would hit the next
    // pixel.
    if (pixbuf == nullptr || gdk_pixbuf_get_n_channels(pixbuf) <= 3) return;
    const int channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int width = gdk_pixbuf_get_width(pixbuf);
    const int height = gdk_pixbuf_get_height(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guint length = 0;
    guint8* pixels = gdk_pixbuf_get_pixels_with_length(pixbuf, &length);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Rows may be padded, so the row offset uses the stride and not width times channels.
            // With a stride of 160 and 4 channels, pixel x 3, y 2 starts at 2 * 160 + 3 * 4 = 332.
            const std::size_t at =
                static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(x) * channels;
            if (at + 4 > length) continue;
            pixels[at] = r;
            pixels[at + 1] = g;
            pixels[at + 2] = b;
            // Scales the existing alpha, rounding to nearest: 201 with alpha 128 gives (25728 +
            // 127) / 255 = 101. The shape's soft edges survive because only the colour is
            // replaced.
            if (alpha != 255)
                pixels[at + 3] = static_cast<uint8_t>((pixels[at + 3] * alpha + 127) / 255);
        }
    }
}

std::optional<std::string> vector_image_file(std::string_view name) {
    std::optional<fs::path> path = qev_spec::assets::svg_path(name);
    if (!path) return std::nullopt;
    return path->string();
}

GtkWidget* image_from_file(std::string_view name, const std::optional<qev::Rgba>& tint) {
    ObjectRef<GdkPixbuf> pixbuf;
    // The vector file is tried first, at 40 pixels, twice the size it is shown at. If it is
    // missing or does not decode, the plain image file is used at its own size.
    if (std::optional<std::string> svg = vector_image_file(name)) pixbuf = drawn_image(*svg, 40);
    if (!pixbuf) {
        if (std::optional<std::string> file = image_file(name)) pixbuf = drawn_image(*file, 0);
    }
    return symbol_image(recoloured_texture(std::move(pixbuf), symbol_colour(tint)));
}

uint8_t image_format(std::span<const uint8_t> b) noexcept {
    static constexpr char kPng[] = "\x89PNG\r\n\x1a\n";
    if (starts_with(b, 0, kPng, 8)) return kImagePng;
    // Two bytes are enough for the BMP signature, the shortest one tested.
    if (b.size() < 3)
        return (b.size() == 2 && starts_with(b, 0, "BM", 2)) ? kImageBmp : kImageUnknown;
    if (starts_with(b, 0, "\xff\xd8\xff", 3)) return kImageJpeg;
    if (starts_with(b, 0, "GIF87a", 6) || starts_with(b, 0, "GIF89a", 6)) return kImageGif;
    if (starts_with(b, 0, "BM", 2)) return kImageBmp;
    if (b.size() < 4) return kImageUnknown;
    if (starts_with(b, 0, "II\x2a\x00", 4) || starts_with(b, 0, "MM\x00\x2a", 4)) return kImageTiff;
    // Bytes 4 to 7 of a RIFF file hold its size, so they are skipped and the type is read at
    // offset 8.
    if (starts_with(b, 0, "RIFF", 4) && starts_with(b, 8, "WEBP", 4)) return kImageWebp;
    if (b.size() < 12) return kImageUnknown;
    if (starts_with(b, 4, "ftyp", 4)) {
        // Only the first brand, at offset 8, is compared; an "ftyp" file with another one there
        // stays unknown.
        for (const char* brand : {"mif1", "msf1", "heic", "heix"})
            if (starts_with(b, 8, brand, 4)) return kImageHeif;
    }
    return kImageUnknown;
}

void store_image_record(uint64_t key, ImageRecord record) {
    // Declared outside the block so that it outlives the borrow: dropping a last reference can run
    // other code, which might borrow the table again.
    std::optional<ImageRecord> replaced;
    {
        auto table = image_records().borrow_mut();
        auto it = table->find(key);
        if (it != table->end()) {
            replaced = std::move(it->second);
            it->second = std::move(record);
        } else {
            table->emplace(key, std::move(record));
        }
    }
    // `replaced` releases its objects here, outside the borrow.
}

std::optional<ImageRecord> image_record(uint64_t key) {
    auto table = image_records().borrow();
    auto it = table->find(key);
    if (it == table->end()) return std::nullopt;
    // The record is copied, so it stays usable after the key is replaced or forgotten.
    return it->second;
}

qev::AnyValue widget_record(uint64_t key) {
    std::optional<ImageRecord> record = image_record(key);
    if (!record) return {};
    return qev::AnyValue::make<ImageRecord>(std::move(*record));
}

void forget_widget(uint64_t key) {
    // As when storing, the removed record is destroyed only after the table borrow has ended. An
    // unknown key changes nothing.
    std::optional<ImageRecord> removed;
    {
        auto table = image_records().borrow_mut();
        auto it = table->find(key);
        if (it == table->end()) return;
        removed = std::move(it->second);
        table->erase(it);
    }
}

GdkPixbuf* image_record_pixbuf(uint64_t key) {
    auto table = image_records().borrow();
    auto it = table->find(key);
    if (it == table->end() || !it->second.pixbuf) return nullptr;
    // The added reference belongs to the caller, who must release it; it keeps the pixbuf alive
    // even if the record goes away.
    return GDK_PIXBUF(g_object_ref(it->second.pixbuf.get()));
}

GdkTexture* image_record_texture(uint64_t key) {
    auto table = image_records().borrow();
    auto it = table->find(key);
    if (it == table->end() || !it->second.texture) return nullptr;
    // Returned with its own reference, on the same terms as the pixbuf.
    return GDK_TEXTURE(g_object_ref(it->second.texture.get()));
}

}  // namespace qev_gtk
