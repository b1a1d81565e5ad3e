// The media renderer on GTK: widget creation, commands, state reports.
#include "qev_piece_media/renderer.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <unordered_map>

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_piece_media/failure_reason.hpp"
#include "qev_piece_media/icy.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_piece_media {
namespace {

using StreamRef = qev_gtk::ObjectRef<GtkMediaStream>;

// What the renderer keeps beside each of its widgets: the node it reports
// to and, for the audio-only holder, the stream it holds (a video keeps its
// own).
struct MediaWidget {
    // Also read when a command loads a new stream, whose reports must reach the same node.
    uint64_t node = 0;
    // True for the audio-only box, which measure gives no size.
    bool holder = false;
    StreamRef stream;
};

// One registry per thread, so widgets have to be created and looked up on the same thread.
qev_gtk::ObjectStates<MediaWidget>& media_widgets() {
    static thread_local auto widgets = qev_gtk::ObjectStates<MediaWidget>::create();
    return widgets;
}

// What the renderer knows of a failed stream: whether the cause is still
// being asked for, and the reason it reports once known. Dies with the
// stream.
struct StreamFailure {
    // While false, a repeated failure notice stays silent; the answer to the server question sets
    // it to true.
    bool explained = false;
    bool detached = false;  // stopped or replaced while the cause was asked for
    // Starts as the message taken from the media stack's text, and is replaced if the server gives
    // a better cause.
    std::string reason;
};

// Keyed by stream and not by widget, so a newly loaded stream starts with no failure on record and
// can report one again.
qev_gtk::ObjectStates<StreamFailure>& stream_failures() {
    static thread_local auto failures = qev_gtk::ObjectStates<StreamFailure>::create();
    return failures;
}

// The failed streams whose cause is being asked for, by the id the asking
// thread carries back; held here so that the stream is released on this
// thread.
struct PendingReason {
    // Copied when the failure is seen, so the late report needs no widget to find its node.
    uint64_t node = 0;
    StreamRef stream;
};
std::unordered_map<uint64_t, PendingReason>& pending_reasons() {
    static thread_local std::unordered_map<uint64_t, PendingReason> pending;
    return pending;
}
// The asking thread gets this number in place of a stream pointer, so it never touches the
// stream's reference count.
std::atomic<uint64_t> next_reason_id{1};

// Brings a volume into the range 0 to 1: 1.5 becomes 1.0 and -0.2 becomes 0.0.
double clamp_volume(double volume) {
    return std::clamp(volume, 0.0, 1.0);
}

bool is_holder(GtkWidget* widget) {
    bool holder = false;
    media_widgets().with_value(widget, [&](const MediaWidget& m) { holder = m.holder; });
    return holder;
}

// Empty for a widget that was never registered, so a caller can tell that from a node whose id is
// 0.
std::optional<uint64_t> node_of(GtkWidget* widget) {
    std::optional<uint64_t> node;
    media_widgets().with_value(widget, [&](const MediaWidget& m) { node = m.node; });
    return node;
}

// Hands the holder its own reference to the stream, releasing the one before
// once the registry is no longer borrowed.
void hold_stream(GtkWidget* holder, StreamRef stream) {
    // The swap leaves the old stream in the by-value parameter, which is destroyed after
    // with_value has returned. If the holder is not registered, nothing is swapped and the new
    // stream is released instead.
    media_widgets().with_value(holder, [&](MediaWidget& m) { std::swap(m.stream, stream); });
}

// Called from GTK's C code, which an exception must not unwind through; hence the guard and
// noexcept. `data` is the node id allocated in connect_reports.
void on_stream_notify(GObject* stream, GParamSpec*, gpointer data) noexcept {
    qev_gtk::ffi_guard_void(
        [&] { report_state(*static_cast<const uint64_t*>(data), GTK_MEDIA_STREAM(stream)); });
}

void connect_reports(GtkMediaStream* stream, uint64_t node) {
    for (const char* signal :
         {"notify::playing", "notify::prepared", "notify::ended", "notify::error"}) {
        // Each of the four connections gets its own allocation of the node id, so no two handlers
        // share one pointer.
        qev_gtk::connect_owned(stream, signal, G_CALLBACK(&on_stream_notify), new uint64_t(node));
    }
}

// Returns the stream with its reports already connected but not yet playing, so the changes caused
// by a later play reach the node.
StreamRef new_stream(std::string_view location, const MediaProps& props, uint64_t node) {
    StreamRef stream = StreamRef::adopt(open_stream(location));
    gtk_media_stream_set_muted(stream.get(), props.muted);
    gtk_media_stream_set_volume(stream.get(), clamp_volume(props.volume));
    gtk_media_stream_set_loop(stream.get(), props.loop);
    connect_reports(stream.get(), node);
    return stream;
}

// The code travels as a double in the event's numeric field. The message is filled for errors; the
// other states pass an empty one.
void emit_report(uint64_t node, StateCode code, std::string message) {
    qev_gtk::emit_node_event(
        node, qev_core::tree::events::Custom{std::move(message), kStateEvent,
                                             static_cast<double>(static_cast<int32_t>(code))});
}

qev_spec::WidgetRef create(qev_spec::ToolkitBackend&, qev::AnyRef props, uint64_t node) {
    const MediaProps* media = props.get_if<MediaProps>();
    // Without the right props there is no widget to return, so this stops hard, while update
    // ignores a value it does not know.
    if (media == nullptr) qev::panic("qev renderer: props are not MediaProps");
    return qev_gtk::widget_ref(create_widget(*media, node));
}

void update(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef& widget, qev::AnyRef value) {
    const MediaCommand* command = value.get_if<MediaCommand>();
    GtkWidget* w = qev_gtk::as_widget(widget);
    if (command != nullptr && w != nullptr) run_command(w, *command);
}

qev_spec::RendererSize measure(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef& widget,
                               qev_spec::RendererProposal proposal) {
    GtkWidget* w = qev_gtk::as_widget(widget);
    if (w == nullptr || is_holder(w)) return {};
    // A video takes what it is offered, with 0 for an open dimension: a width of 320 and no height
    // gives 320 × 0.
    return {proposal.width.value_or(0.0), proposal.height.value_or(0.0)};
}

void teardown(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef& widget) {
    GtkWidget* w = qev_gtk::as_widget(widget);
    if (w == nullptr) return;
    // Paused first because dropping the widget's reference need not end the stream:
    // pending_reasons may still hold one. Unlike the Stop command, teardown emits no Stopped
    // report.
    if (GtkMediaStream* stream = current_stream(w)) gtk_media_stream_pause(stream);
    detach_stream(w);
}

}  // namespace

qev_spec::Renderer renderer() {
    return qev_spec::Renderer{.kind = kMediaKind,
                              .create = &create,
                              .update = &update,
                              .measure = &measure,
                              .teardown = &teardown};
}

GtkMediaStream* open_stream(std::string_view location) {
    // The view need not end in a null character, which GLib's C functions require, so the text is
    // copied.
    const std::string text(location);
    qev_gtk::ObjectRef<GFile> file = qev_gtk::ObjectRef<GFile>::adopt(
        text.find("://") != std::string::npos ? g_file_new_for_uri(text.c_str())
                                              : g_file_new_for_path(text.c_str()));
    return gtk_media_file_new_for_file(file.get());
}

GtkWidget* create_widget(const MediaProps& props, uint64_t node) {
    if (props.audio_only) {
        GtkWidget* holder = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_widget_set_visible(holder, FALSE);
        // Registered before the stream is made, because hold_stream stores into an existing entry
        // and would otherwise let the stream go.
        media_widgets().insert(holder, MediaWidget{.node = node, .holder = true, .stream = {}});
        if (!props.url.empty()) {
            StreamRef stream = new_stream(props.url, props, node);
            if (props.autoplay) gtk_media_stream_play(stream.get());
            hold_stream(holder, std::move(stream));
        }
        return holder;
    }
    GtkWidget* video = gtk_video_new();
    // GtkVideo starts playback itself, so this branch has no play call. The loop setting is kept
    // on the widget too, where a later Load reads it back.
    gtk_video_set_autoplay(GTK_VIDEO(video), props.autoplay);
    gtk_video_set_loop(GTK_VIDEO(video), props.loop);
    if (!props.url.empty()) {
        // This reference ends with the block; the video widget has taken its own by then.
        const StreamRef stream = new_stream(props.url, props, node);
        gtk_video_set_media_stream(GTK_VIDEO(video), stream.get());
    }
    media_widgets().insert(video, MediaWidget{.node = node, .holder = false, .stream = {}});
    return video;
}

// The pointer is borrowed: it is good while the widget keeps that stream, so a caller that needs
// it for longer must take a reference.
GtkMediaStream* current_stream(GtkWidget* widget) {
    if (GTK_IS_VIDEO(widget)) return gtk_video_get_media_stream(GTK_VIDEO(widget));
    GtkMediaStream* held = nullptr;
    media_widgets().with_value(widget, [&](const MediaWidget& m) { held = m.stream.get(); });
    return held;
}

void detach_stream(GtkWidget* widget) {
    // Marked before the widget lets go, since the stream cannot be found through it afterwards.
    // For a stream that has not failed there is no entry and nothing happens.
    if (GtkMediaStream* stream = current_stream(widget))
        stream_failures().with_value(stream, [](StreamFailure& f) { f.detached = true; });
    if (GTK_IS_VIDEO(widget)) {
        gtk_video_set_media_stream(GTK_VIDEO(widget), nullptr);
        return;
    }
    hold_stream(widget, StreamRef());
}

void report_state(uint64_t node, GtkMediaStream* stream) {
    // Checked before the flags, so a failed stream is never reported as paused or loading.
    if (const GError* error = gtk_media_stream_get_error(stream)) {
        report_failure(node, stream, error->message != nullptr ? error->message : "");
        return;
    }
    const bool prepared = gtk_media_stream_is_prepared(stream);
    StateCode code = StateCode::Loading;
    // Ended wins over the other states. After that, a stream that is not prepared counts as
    // Loading whether or not it has been told to play; a prepared one is Playing or Paused.
    if (gtk_media_stream_get_ended(stream)) {
        code = StateCode::Ended;
    } else if (gtk_media_stream_get_playing(stream)) {
        code = prepared ? StateCode::Playing : StateCode::Loading;
    } else {
        code = prepared ? StateCode::Paused : StateCode::Loading;
    }
    emit_report(node, code, {});
}

std::string stream_location(GtkMediaStream* stream) {
    if (!GTK_IS_MEDIA_FILE(stream)) return {};
    GFile* file = gtk_media_file_get_file(GTK_MEDIA_FILE(stream));
    if (file == nullptr) return {};
    char* uri = g_file_get_uri(file);
    std::string text = uri != nullptr ? uri : "";
    g_free(uri);
    return text;
}

// The first failure of a stream creates its entry in stream_failures, which later notices find. A
// local stream is explained at once; a network stream goes through pending_reasons, a question to
// its server and a callback on the main thread before the node hears of it.
void report_failure(uint64_t node, GtkMediaStream* stream, std::string_view failure_text) {
    bool known = false;
    std::string reason;
    stream_failures().with_value(stream, [&](const StreamFailure& f) {
        known = true;
        reason = f.explained ? f.reason : std::string();
    });
    if (known) {
        // Asked for already: report the reason once it is known.
        if (!reason.empty()) emit_report(node, StateCode::Error, std::move(reason));
        return;
    }
    const std::string location = stream_location(stream);
    QEV_WARN(icy::kLogTarget, "qev-piece-media: {} failed: {}", icy::redact_url(location),
             failure_text);
    std::string own = stack_own_message(failure_text);
    const bool network = location.starts_with("http://") || location.starts_with("https://");
    // Without a main poster the answer could not get back to this thread, so a network stream is
    // then treated like a local one and reports the stack's own message.
    if (!network || !qev_reactive::has_main_poster()) {
        // Recorded before the report goes out, so that a notice arriving while the node handles it
        // finds the failure known.
        stream_failures().insert(stream, StreamFailure{.explained = true, .reason = own});
        emit_report(node, StateCode::Error, std::move(own));
        return;
    }
    // The media stack names no cause for a network stream: the state stays
    // as it was until the server has been asked.
    stream_failures().insert(stream, StreamFailure{.explained = false, .reason = own});
    const uint64_t id = next_reason_id.fetch_add(1);
    // The retained reference keeps the stream alive until the answer comes, even if the widget has
    // dropped it.
    pending_reasons().insert_or_assign(id, PendingReason{node, StreamRef::retain(stream)});
    // The callback may run on another thread, so it does no more than post the cause onward by id;
    // the registries are touched in the posted part.
    find_network_reason(location, [id](std::optional<std::string> cause) {
        qev_reactive::post_to_main([id, cause = std::move(cause)]() mutable {
            const auto found = pending_reasons().find(id);
            if (found == pending_reasons().end()) return;
            // Taken out of the map before the report, because the node's reaction may start
            // another failure and change the map under the iterator.
            PendingReason pending = std::move(found->second);
            pending_reasons().erase(found);
            bool detached = false;
            std::string reason;
            stream_failures().with_value(pending.stream.get(), [&](StreamFailure& f) {
                // With no cause from the server, the stack's own message stored earlier stands.
                if (cause) f.reason = std::move(*cause);
                f.explained = true;
                detached = f.detached;
                reason = f.reason;
            });
            // A stream stopped in the meantime stays quiet, so no Error follows the Stopped its
            // node has already received.
            if (!detached) emit_report(pending.node, StateCode::Error, std::move(reason));
        });
    });
}

// Looks up the current stream once, then acts by command type. Play, Pause, Stop and SetVolume do
// nothing when there is no stream; Load works with or without one.
void run_command(GtkWidget* widget, const MediaCommand& command) {
    GtkMediaStream* current = current_stream(widget);
    std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, command::Play>) {
                if (current != nullptr) gtk_media_stream_play(current);
            } else if constexpr (std::is_same_v<C, command::Pause>) {
                if (current != nullptr) gtk_media_stream_pause(current);
            } else if constexpr (std::is_same_v<C, command::Stop>) {
                if (current == nullptr) return;
                // Pausing a playing stream can itself send a Paused report, so Stopped is emitted
                // after it and is the last state the node sees. The node id comes from the
                // widget's entry, which outlives the stream.
                gtk_media_stream_pause(current);
                detach_stream(widget);
                if (const std::optional<uint64_t> node = node_of(widget))
                    emit_report(*node, StateCode::Stopped, {});
            } else if constexpr (std::is_same_v<C, command::SetVolume>) {
                if (current != nullptr)
                    gtk_media_stream_set_volume(current, clamp_volume(c.volume));
            } else if constexpr (std::is_same_v<C, command::Load>) {
                // Mute and volume carry over from the stream being replaced: at 0.3, the next one
                // also starts at 0.3. After a Stop there is nothing to copy, so the new stream
                // starts unmuted at 1.0.
                const bool muted = current != nullptr && gtk_media_stream_get_muted(current);
                const double volume =
                    current != nullptr ? gtk_media_stream_get_volume(current) : 1.0;
                StreamRef stream = StreamRef::adopt(open_stream(c.url));
                gtk_media_stream_set_muted(stream.get(), muted);
                gtk_media_stream_set_volume(stream.get(), volume);
                const bool video = GTK_IS_VIDEO(widget);
                gtk_media_stream_set_loop(stream.get(),
                                          video && gtk_video_get_loop(GTK_VIDEO(widget)));
                if (const std::optional<uint64_t> node = node_of(widget))
                    connect_reports(stream.get(), *node);
                // Taken before the move below, after which `stream` can no longer be asked for the
                // pointer.
                GtkMediaStream* playing = stream.get();
                if (video) {
                    gtk_video_set_media_stream(GTK_VIDEO(widget), playing);
                } else {
                    hold_stream(widget, std::move(stream));
                }
                // Played last, once its reports are connected and the widget holds it, so the node
                // hears of the start.
                gtk_media_stream_play(playing);
            }
        },
        command);
}

}  // namespace qev_piece_media
