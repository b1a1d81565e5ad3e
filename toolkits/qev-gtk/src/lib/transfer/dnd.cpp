/*
 * Connects GTK drag sources and drop targets to payload providers and drop specs. A starting drag
 * asks its provider for a payload and offers it both in the encoded transfer format and as the
 * separate representations of its first item. A drop is answered at once and read later from an
 * idle callback: `read_drop` starts a `ReadTask`, which collects chunks until the stream ends, the
 * limit is passed, a read fails or the timeout fires. All of these go through `finish`, which
 * reports the outcome once; for a drop, that report is also what ends the GTK drop.
 */
#include "lib/transfer/dnd.hpp"

#include <memory>
#include <utility>

#include "lib/transfer/transfer.hpp"
#include "qev/numbers.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_gtk {
namespace {

using qev_core::transfer::DropInfo;
using qev_core::transfer::DropTargetSpec;
using qev_core::transfer::kActionCopy;
using qev_core::transfer::kActionNone;
using qev_core::transfer::PayloadProvider;
using qev_core::transfer::TransferPayload;

// ---- Reading: one task races the chunked read against a timeout. ----

struct ReadTask {
    using Done = std::function<void(std::optional<std::vector<uint8_t>>, std::string mime)>;
    // Moved out by `finish`, so it runs at most once.
    Done done;
    // The most bytes the whole read may collect; going over it fails the read instead of
    // truncating it.
    size_t limit = 0;
    std::vector<uint8_t> bytes;
    std::string mime;
    ObjectRef<GInputStream> stream;
    ObjectRef<GCancellable> pending;  // the cancellable of the operation in flight
    // The timeout's source id, or 0 once it has fired or been removed.
    guint timeout = 0;
    // Callbacks that arrive after the end check this, release what they were given and return.
    bool finished = false;
};
using TaskPtr = std::shared_ptr<ReadTask>;

// Each GIO callback and the timeout own one reference to the task.
gpointer hold(const TaskPtr& task) {
    // The copy lives on the heap until `take` or the timeout's destroy notify frees it, so each
    // call needs exactly one such counterpart.
    return new TaskPtr(task);
}
TaskPtr take(gpointer data) {
    std::unique_ptr<TaskPtr> held(static_cast<TaskPtr*>(data));
    return *held;
}

// Each operation gets a fresh cancellable, so that `finish` cancels the one in flight.
GCancellable* new_pending(ReadTask& task) {
    task.pending = ObjectRef<GCancellable>::adopt(g_cancellable_new());
    return task.pending.get();
}

// Ends the task once: stops the timeout, cancels what is still in flight
// and hands the outcome on.
void finish(const TaskPtr& task, std::optional<std::vector<uint8_t>> bytes) {
    if (task->finished) return;
    // Set before the cancellation and the callback below, so that anything leading back here
    // returns at once.
    task->finished = true;
    if (task->timeout != 0) g_source_remove(std::exchange(task->timeout, 0));
    if (task->pending) {
        // The cancelled operation still calls back later; it holds its own reference to the task
        // and finds `finished` set.
        g_cancellable_cancel(task->pending.get());
        task->pending.reset();
    }
    task->stream.reset();
    // Moving the callback to a local releases its captures, such as the drop, when this function
    // returns, even if other references keep the task alive longer.
    ReadTask::Done done = std::move(task->done);
    task->done = nullptr;
    if (done) ffi_guard_void([&] { done(std::move(bytes), std::move(task->mime)); });
}

void read_next_chunk(const TaskPtr& task);

void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    TaskPtr task = take(data);
    GError* error = nullptr;
    // The finish call also has to run for a task that has ended, since it may still return a chunk
    // to release.
    GBytes* chunk = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    if (error != nullptr) g_error_free(error);
    if (task->finished) {
        if (chunk != nullptr) g_bytes_unref(chunk);
        return;
    }
    // This operation is over, so `finish` must not find its cancellable and cancel it.
    task->pending.reset();
    if (chunk == nullptr) {
        finish(task, std::nullopt);
        return;
    }
    gsize size = 0;
    const auto* p = static_cast<const uint8_t*>(g_bytes_get_data(chunk, &size));
    // An empty chunk marks the end of the stream; what was collected so far is the result,
    // possibly zero bytes.
    if (size == 0) {
        g_bytes_unref(chunk);
        finish(task, std::move(task->bytes));
        return;
    }
    // `bytes` never exceeds `limit`, so the subtraction cannot wrap, whereas adding the sizes
    // could. With a limit of 100 and 90 bytes held, a chunk of 10 is taken and one of 11 fails the
    // read.
    if (size > task->limit - task->bytes.size()) {
        g_bytes_unref(chunk);
        finish(task, std::nullopt);
        return;
    }
    task->bytes.insert(task->bytes.end(), p, p + size);
    g_bytes_unref(chunk);
    read_next_chunk(task);
}

// Called again only from `on_chunk`, so a task has one read in flight at a time and the chunks
// arrive in order.
void read_next_chunk(const TaskPtr& task) {
    g_input_stream_read_bytes_async(task->stream.get(), kDropReadChunk, G_PRIORITY_DEFAULT,
                                    new_pending(*task), on_chunk, hold(task));
}

gboolean on_timeout(gpointer data) {
    const TaskPtr& task = *static_cast<TaskPtr*>(data);
    // Cleared first so that `finish` does not remove the source being dispatched; the return value
    // does that.
    task->timeout = 0;
    finish(task, std::nullopt);
    return G_SOURCE_REMOVE;
}

void start_timeout(const TaskPtr& task, unsigned timeout_ms) {
    task->timeout = g_timeout_add_full(G_PRIORITY_DEFAULT, timeout_ms, on_timeout, hold(task),
                                       &delete_owned<TaskPtr>);
}

void on_drop_read(GObject* source, GAsyncResult* result, gpointer data) {
    TaskPtr task = take(data);
    GError* error = nullptr;
    const char* mime = nullptr;
    GInputStream* stream = gdk_drop_read_finish(GDK_DROP(source), result, &mime, &error);
    if (error != nullptr) g_error_free(error);
    // Adopted before the `finished` check so that a stream arriving after the timeout is still
    // released.
    auto owned = ObjectRef<GInputStream>::adopt(stream);
    if (task->finished) return;
    task->pending.reset();
    if (!owned || mime == nullptr) {
        finish(task, std::nullopt);
        return;
    }
    // Copied because the string belongs to GDK.
    task->mime = mime;
    task->stream = std::move(owned);
    read_next_chunk(task);
}

// ---- Drag source ----

struct SourceData {
    PayloadProvider provider;
};

GdkContentProvider* on_prepare(GtkDragSource* source, double x, double y, gpointer data) {
    // A null provider, whether from a contained failure or from an absent payload, keeps the drag
    // from starting.
    return ffi_guard<GdkContentProvider*>(nullptr, [&] {
        return offer_drag(source, static_cast<SourceData*>(data)->provider, x, y);
    });
}

GdkContentProvider* bytes_provider(std::string_view mime, const uint8_t* data, size_t size) {
    GBytes* bytes = g_bytes_new(data, size);
    // GDK needs a terminated string, which a `string_view` does not promise.
    const std::string type(mime);
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(type.c_str(), bytes);
    g_bytes_unref(bytes);
    return provider;
}

// ---- Drop target ----

struct TargetData {
    DropTargetSpec spec;
};

// Serves both "drag-enter" and "drag-motion", so the spec's `accept` runs on every pointer move
// and should be quick.
GdkDragAction on_motion(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) {
    return ffi_guard<GdkDragAction>(static_cast<GdkDragAction>(0), [&] {
        const auto& spec = static_cast<TargetData*>(data)->spec;
        return choose_drop_action(spec, drop_info(drop, x, y)) == kActionCopy
                   ? GDK_ACTION_COPY
                   : static_cast<GdkDragAction>(0);
    });
}

// Owns its drop reference and a copy of the spec, so the pending read does not depend on the drop
// target's handler data still being there.
struct StartRead {
    ObjectRef<GdkDrop> drop;
    DropTargetSpec spec;
    DropInfo info;
};

gboolean on_drop(GtkDropTargetAsync*, GdkDrop* drop, double x, double y, gpointer data) {
    return ffi_guard<gboolean>(FALSE, [&]() -> gboolean {
        const auto& spec = static_cast<TargetData*>(data)->spec;
        DropInfo info = drop_info(drop, x, y);
        // Returning FALSE refuses the drop. After TRUE, the drop has to be ended with
        // `gdk_drop_finish`, which the read's callback does.
        if (choose_drop_action(spec, info) != kActionCopy) return FALSE;
        // The read starts as its own task on the main context, after GTK has
        // taken the answer.
        auto* start = new StartRead{ObjectRef<GdkDrop>::retain(drop), spec, std::move(info)};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer p) -> gboolean {
                auto* s = static_cast<StartRead*>(p);
                GdkDrop* target = s->drop.get();
                // If starting the read fails, the drop is ended here with no action.
                if (!ffi_guard_void([&] { read_drop(target, s->spec, s->info); }))
                    gdk_drop_finish(target, static_cast<GdkDragAction>(0));
                return G_SOURCE_REMOVE;
            },
            start, &delete_owned<StartRead>);
        return TRUE;
    });
}

}  // namespace

void add_drag_source(GtkWidget* widget, const qev::AnyValue& payload_provider) {
    // A value holding some other type is ignored, and no drag source is added.
    if (const auto* provider = payload_provider.get_if<PayloadProvider>())
        add_drag_source(widget, *provider);
}

void add_drag_source(GtkWidget* widget, PayloadProvider provider) {
    if (widget == nullptr || !provider) return;
    GtkDragSource* source = gtk_drag_source_new();
    gtk_drag_source_set_actions(source, GDK_ACTION_COPY);
    connect_owned(source, "prepare", G_CALLBACK(on_prepare), new SourceData{std::move(provider)});
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(source));
}

GdkContentProvider* offer_drag(GtkDragSource* source, const PayloadProvider& provider, double x,
                               double y) {
    std::optional<TransferPayload> payload = provider(x, y);
    if (!payload) return nullptr;
    std::optional<std::vector<uint8_t>> encoded = encode_transfer(*payload);
    if (!encoded) return nullptr;

    std::vector<GdkContentProvider*> providers;
    providers.push_back(bytes_provider(kTransferMime, encoded->data(), encoded->size()));
    // Only the first item is offered in its own formats; the encoded form above is made from the
    // whole payload.
    for (const auto& rep : payload->items.front().representations) {
        // A representation without data is still offered, as zero bytes, so its type stays visible
        // to the receiver.
        const bool empty = !rep.data || rep.data->empty();
        providers.push_back(bytes_provider(rep.mime, empty ? nullptr : rep.data->data(),
                                           empty ? 0 : rep.data->size()));
    }
    // Without a source the content is still built; only the drag icon is skipped.
    if (source != nullptr) {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(source));
        if (widget != nullptr) {
            const auto icon = ObjectRef<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
            // The pointer position serves as the icon's hotspot, so the picture stays under the
            // pointer where it was grabbed.
            gtk_drag_source_set_icon(source, icon.get(), qev::saturating_cast<int>(x),
                                     qev::saturating_cast<int>(y));
        }
    }
    // The union takes over the providers; the array stays ours.
    return gdk_content_provider_new_union(providers.data(), providers.size());
}

void add_drop_target(GtkWidget* widget, const qev::AnyValue& drop_settings) {
    if (widget == nullptr) return;
    if (const auto* spec = drop_settings.get_if<DropTargetSpec>()) drop_target(widget, *spec);
}

GtkDropTargetAsync* drop_target(GtkWidget* widget, DropTargetSpec spec) {
    if (widget == nullptr) return nullptr;
    std::vector<std::string> types = spec.accepted_mime_types;
    // Has to come before the pointers are collected: growing the vector may move the strings and
    // leave earlier `c_str()` results dangling.
    types.emplace_back(kTransferMime);
    std::vector<const char*> names;
    for (const auto& t : types) names.push_back(t.c_str());
    GdkContentFormats* formats = gdk_content_formats_new(names.data(), names.size());
    // The controller takes over the formats.
    GtkDropTargetAsync* target = gtk_drop_target_async_new(formats, GDK_ACTION_COPY);
    const auto connect = [&](const char* signal, GCallback handler) {
        // Each connection owns its own copy of the spec, so each can free its data independently.
        connect_owned(target, signal, handler, new TargetData{spec});
    };
    connect("drag-enter", G_CALLBACK(on_motion));
    connect("drag-motion", G_CALLBACK(on_motion));
    connect("drop", G_CALLBACK(on_drop));
    gtk_widget_add_controller(widget, GTK_EVENT_CONTROLLER(target));
    // The widget now owns the controller; the returned pointer is borrowed.
    return target;
}

DropInfo drop_info(GdkDrop* drop, double x, double y) {
    DropInfo info;
    info.x = x;
    info.y = y;
    // Without a drop only the position is filled in, so no action is offered and
    // `choose_drop_action` gives none.
    if (drop == nullptr) return info;
    gsize n = 0;
    const char* const* types = gdk_content_formats_get_mime_types(gdk_drop_get_formats(drop), &n);
    for (gsize i = 0; i < n && types != nullptr; ++i)
        info.offered_mime_types.emplace_back(types[i]);
    if ((gdk_drop_get_actions(drop) & GDK_ACTION_COPY) != 0)
        info.offered_actions.push_back(kActionCopy);
    // GDK knows the drag behind a drop only when it started in this same application.
    info.from_this_application = gdk_drop_get_drag(drop) != nullptr;
    return info;
}

uint8_t choose_drop_action(const DropTargetSpec& spec, const DropInfo& info) {
    if (!spec.accept) return kActionNone;
    // The answer counts only if it was also offered: a spec that answers copy for a source without
    // copy yields no action.
    const uint8_t answer = spec.accept(info);
    for (uint8_t offered : info.offered_actions)
        if (offered == answer) return answer;
    return kActionNone;
}

std::vector<std::string> drop_read_mime_types(const DropTargetSpec& spec) {
    std::vector<std::string> types{std::string(kTransferMime)};
    types.insert(types.end(), spec.accepted_mime_types.begin(), spec.accepted_mime_types.end());
    return types;
}

std::optional<TransferPayload> payload_from_drop(std::string_view mime,
                                                 std::vector<uint8_t> bytes) {
    // The encoded format restores a whole payload; other types become a payload of one item with
    // one representation.
    if (mime == kTransferMime) return decode_transfer(bytes);
    TransferPayload payload;
    payload.items.push_back(
        {{{std::string(mime), qev_core::transfer::make_bytes(std::move(bytes))}}});
    return payload;
}

uint8_t deliver_drop(const DropTargetSpec& spec, const DropInfo& info,
                     const std::optional<TransferPayload>& payload) {
    if (!payload || !spec.drop) return kActionNone;
    // `accept` is asked once more after the read, so it must bear repeated calls for one drop, and
    // a refusal now still stops the delivery.
    const uint8_t action = choose_drop_action(spec, info);
    if (action == kActionNone) return kActionNone;
    return spec.drop(*payload, info.x, info.y, info.from_this_application, action);
}

void read_stream_async(GInputStream* stream, size_t limit, unsigned timeout_ms,
                       StreamReadDone done) {
    auto task = std::make_shared<ReadTask>();
    task->limit = limit;
    // Takes a reference of its own, so the caller may release the stream straight after the call.
    task->stream = ObjectRef<GInputStream>::retain(stream);
    task->done = [done = std::move(done)](std::optional<std::vector<uint8_t>> bytes, std::string) {
        if (done) done(std::move(bytes));
    };
    // Started once for the whole read, not per chunk, so a slow but steady stream is cut off as
    // well.
    start_timeout(task, timeout_ms);
    read_next_chunk(task);
}

void read_drop(GdkDrop* drop, DropTargetSpec spec, DropInfo info) {
    const std::vector<std::string> types = drop_read_mime_types(spec);
    std::vector<const char*> names;
    for (const auto& t : types) names.push_back(t.c_str());
    // GDK expects a null-terminated array here, unlike the counted one used for the formats in
    // `drop_target`.
    names.push_back(nullptr);

    auto task = std::make_shared<ReadTask>();
    task->limit = kDropReadLimit;
    task->done = [drop = ObjectRef<GdkDrop>::retain(drop), spec = std::move(spec),
                  info = std::move(info)](std::optional<std::vector<uint8_t>> bytes,
                                          std::string mime) {
        // Stays at none if decoding or the drop handler fails inside the guard, so the drop is
        // ended below in that case too.
        uint8_t action = kActionNone;
        ffi_guard_void([&] {
            std::optional<TransferPayload> payload;
            if (bytes) payload = payload_from_drop(mime, std::move(*bytes));
            action = deliver_drop(spec, info, payload);
        });
        gdk_drop_finish(drop.get(),
                        action == kActionCopy ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0));
    };
    // Runs from before the stream is opened, so it covers the wait for the source as well as the
    // chunks.
    start_timeout(task, kDropReadTimeoutMs);
    gdk_drop_read_async(drop, names.data(), G_PRIORITY_DEFAULT, new_pending(*task), on_drop_read,
                        hold(task));
}

}  // namespace qev_gtk
