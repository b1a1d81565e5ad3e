// Decoded images kept under the core's image keys, and the sniffing of
// encoded image bytes by their first bytes.
//
// The table is shared by image encoding, canvas painting and picture
// sources. A record holds one reference to its texture and, when GDK could
// give the pixels as a pixbuf, one to that pixbuf. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "qev/any_value.hpp"
#include "qev/rgba.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {

// Image format codes.
inline constexpr uint8_t kImagePng = 0;
inline constexpr uint8_t kImageJpeg = 1;
inline constexpr uint8_t kImageWebp = 2;
inline constexpr uint8_t kImageGif = 3;
inline constexpr uint8_t kImageBmp = 4;
inline constexpr uint8_t kImageTiff = 5;
inline constexpr uint8_t kImageHeif = 6;
inline constexpr uint8_t kImageUnknown = 255;

// The format of encoded bytes judged by their signature; kImageUnknown when
// none matches.
uint8_t image_format(std::span<const uint8_t> bytes) noexcept;

struct ImageRecord {
    ObjectRef<GdkTexture> texture;
    ObjectRef<GdkPixbuf> pixbuf;  // the texture's pixels; may be empty
    double width = 0, height = 0;
    double scale = 1.0;
    uint8_t format = kImageUnknown;
    bool alpha = true;  // the pixbuf has an alpha channel; true without one
};

// Puts the record under the key, releasing any record it replaces.
void store_image_record(uint64_t key, ImageRecord record);
// A copy of the record under the key (new references); none when absent.
std::optional<ImageRecord> image_record(uint64_t key);
// The image-record lookup the native tree answers: an `ImageRecord` copy
// in the value, or an empty value when the key holds nothing.
qev::AnyValue widget_record(uint64_t key);
// Removes the key's record, releasing its texture and pixbuf. An absent key
// is no error.
void forget_widget(uint64_t key);
// A new reference to the pixbuf / texture under the key, or null when the
// key is absent or its record has none.
GdkPixbuf* image_record_pixbuf(uint64_t key);
GdkTexture* image_record_texture(uint64_t key);

// Symbol images: small monochrome images drawn in one flat colour that keeps
// the image's alpha as its shape.

// The colour of a symbol image, red, green, blue and alpha: the tint's
// channels as trunc(clamp(c × 255, 0, 255)), so that a translucent tint
// draws the symbol dimmed; or without a tint the scheme's opaque symbol
// colour at this moment, white when dark and (26, 26, 26) when light.
std::array<uint8_t, 4> symbol_colour(const std::optional<qev::Rgba>& tint);

// Sets the colour bytes of every pixel of a pixbuf with an alpha channel and
// scales its alpha by `alpha` / 255 (rounded), so the shape is kept; a
// pixbuf of three channels or fewer is left unchanged.
void recolour_pixbuf(GdkPixbuf* pixbuf, uint8_t r, uint8_t g, uint8_t b, uint8_t alpha = 255);

// The pixbuf with an alpha channel: itself when it has one, else a converted
// copy; empty when `pixbuf` is empty or the conversion fails.
ObjectRef<GdkPixbuf> pixbuf_with_alpha(ObjectRef<GdkPixbuf> pixbuf);

// A texture of the pixbuf, given an alpha channel, recoloured to `colour`
// (red, green, blue, alpha) by `recolour_pixbuf`; empty when there is no
// pixbuf.
ObjectRef<GdkTexture> recoloured_texture(ObjectRef<GdkPixbuf> pixbuf,
                                         std::array<uint8_t, 4> colour);

// A symbol image of 20 pixels showing the texture, as a new reference the
// caller owns; null without a texture.
GtkWidget* symbol_image(const ObjectRef<GdkTexture>& texture);

// The vector file of the name (`qev_spec::assets::svg_path`): "<name>.svg"
// under `QEV_VECTOR_SVG_ROOT`, then "../Resources/vectors/svg" and
// "vectors/svg" beside the executable, falling back from a "__light" or
// "__bold" variant to the plain name. A name that is empty, absolute, holds
// a NUL or climbs out of its root ("..") resolves to nothing.
std::optional<std::string> vector_image_file(std::string_view name);

// The named asset as a 20-pixel symbol image: the vector file at 40 × 40
// when there is one that decodes, else the image file at its own size,
// recoloured to `symbol_colour(tint)`. The caller owns the returned image
// (one reference, not floating); null when nothing loads. Main thread, after
// GTK start-up.
GtkWidget* image_from_file(std::string_view name, const std::optional<qev::Rgba>& tint);

}  // namespace qev_gtk
