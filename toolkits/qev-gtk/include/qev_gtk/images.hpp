// Decoded images kept under the core's image keys, and the sniffing of
// encoded image bytes by their first bytes.
//
// The table is shared by image encoding, canvas painting and picture
// sources. A record holds one reference to its texture and, when GDK could
// give the pixels as a pixbuf, one to that pixbuf. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <span>

#include "qev/any_value.hpp"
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

}  // namespace qev_gtk
