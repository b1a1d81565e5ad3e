// The GTK side of the media piece: the renderer of "qev.piece.media".
//
// The widget holds the stream: a GtkVideo's media stream, or, for audio
// only, a hidden empty box that keeps the stream beside it and
// measures 0 × 0. The stream is a GtkMediaFile; its notifications come back
// to the node as "media:state" events with codes 0 to 5.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "qev_piece_media/media.hpp"
#include "qev_spec/renderer.hpp"

namespace qev_piece_media {

// The entry of this kind in the link-time renderer list.
qev_spec::Renderer renderer();

GtkWidget* create_widget(const MediaProps& props, uint64_t node);
// The widget's current stream, or null.
GtkMediaStream* current_stream(GtkWidget* widget);
void run_command(GtkWidget* widget, const MediaCommand& command);
// Leaves the widget without a stream.
void detach_stream(GtkWidget* widget);
// Emits one "media:state" report of the stream's state to the node.
void report_state(uint64_t node, GtkMediaStream* stream);
// Reports the stream's failure with a reason a listener can read (see
// failure_reason.hpp), once per stream; the whole text goes to the log. For
// an http(s) stream the report waits until its server has been asked.
void report_failure(uint64_t node, GtkMediaStream* stream, std::string_view failure_text);
// The stream's location as a URI; empty when it has none.
std::string stream_location(GtkMediaStream* stream);
// A media file for the location: a URI when it contains "://", a path otherwise.
GtkMediaStream* open_stream(std::string_view location);

}  // namespace qev_piece_media
