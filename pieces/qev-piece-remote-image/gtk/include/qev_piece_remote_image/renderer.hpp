// The GTK side of the remote-image piece: the renderer of
// "qev.piece.remote_image" and its widget type `QevRemoteImage`.
//
// The widget decodes image bytes into a texture once per update and draws it
// clipped to a rectangle, a centred circle or a rounded rectangle, centred
// and scaled to fit inside (contain) or to cover its bounds, always over its
// placeholder colour. Bytes it cannot decode leave only the placeholder.
#pragma once

#include <gtk/gtk.h>

#include "qev_piece_remote_image/remote_image.hpp"
#include "qev_spec/renderer.hpp"

namespace qev_piece_remote_image {

// The entry of this kind in the link-time renderer list.
qev_spec::Renderer renderer();

// The `QevRemoteImage` type, registered on first use.
GType remote_image_get_type();
bool is_remote_image(GtkWidget* widget) noexcept;

// A new (floating) `QevRemoteImage` with the props' shape, radius, colour,
// fit and bytes.
GtkWidget* create_widget(const RemoteImageProps& props);

// Decodes the bytes (none, or undecodable bytes: no texture), replaces the
// widget's texture and queues a redraw. The widget must be a QevRemoteImage.
void set_bytes(GtkWidget* widget, const ImageBytes& bytes);

}  // namespace qev_piece_remote_image
