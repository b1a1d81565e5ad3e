// Captures of widgets as PNG bytes, and the decode and encode of the core's
// image requests. Main thread only.
//
// A capture renders through the widget's own window renderer, so it shows
// what is on screen; `capture_scale` (QEV_CAPTURE_SCALE) scales it and puts
// it over the opaque window background. Decode and encode answer through
// node events to the first root (ImageInfo, ImageEncoded), never directly.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <vector>

#include "qev_core/tree/native_types.hpp"
#include "qev_gtk/backend_record.hpp"

namespace qev_gtk {

// The widget drawn into PNG bytes over its whole allocation, at the capture
// scale when one is set and at its window's scale factor otherwise (so the
// image has the widget's size in device pixels), or one of the errors "zero-size window",
// "empty render node", "no native" and "no renderer".
qev_core::tree::SnapshotResult widget_png(GtkWidget* widget);

// The main window's content (its root widget); "no window" without one.
qev_core::tree::SnapshotResult snapshot_window_png(const BackendRecord& record);
// The whole main window with its header bar: "no window" without a main
// root widget, "no window root" when that widget is in no window.
qev_core::tree::SnapshotResult snapshot_root_png(const BackendRecord& record);
// The given widget; "no window" for a missing widget.
qev_core::tree::SnapshotResult snapshot_widget_png(GtkWidget* widget);

// Decodes the bytes and keeps the image under the key (replacing what was
// there); posts ImageInfo with the request id: the image's description, or
// failure 0 leaving any earlier record in place.
void texture_pixels(uint64_t request, uint64_t image_key, std::vector<uint8_t> bytes);

// ImageEncoded failure codes.
inline constexpr uint8_t kEncodeFailed = 0;
inline constexpr uint8_t kEncodeNoImage = 1;

// Encodes the image under the key as asked; posts ImageEncoded with the
// request id: the bytes, kEncodeNoImage for an unknown key, or
// kEncodeFailed.
void encode_image(uint64_t request, uint64_t image_key, const qev_core::tree::EncodeRequest& how);

}  // namespace qev_gtk
