// Drag sources and drop targets: what a drag offers, how drops are accepted,
// read and delivered.
#include "lib/transfer/dnd.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/transfer/transfer.hpp"
#include "qev/panic.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk_test/gtk_test_support.hpp"
#include "qev_gtk_test/widget_walk.hpp"
#include "qev_test/log_capture.hpp"

namespace {

using qev_core::transfer::DropInfo;
using qev_core::transfer::DropTargetSpec;
using qev_core::transfer::make_bytes;
using qev_core::transfer::PayloadProvider;
using qev_core::transfer::Representation;
using qev_core::transfer::TransferItem;
using qev_core::transfer::TransferPayload;

// The bytes are the string's characters without a terminator. Leaving out `data` gives a
// representation of zero bytes.
Representation rep(std::string mime, std::string data = {}) {
    return Representation{std::move(mime),
                          make_bytes(std::vector<uint8_t>(data.begin(), data.end()))};
}

std::vector<std::string> mime_types(GdkContentFormats* formats) {
    gsize n = 0;
    // The array belongs to `formats`, so the names are copied out. Their order is kept, because
    // the tests compare it.
    const char* const* types = gdk_content_formats_get_mime_types(formats, &n);
    return std::vector<std::string>(types, types + n);
}

// The bytes `provider` writes for `mime`, through the main loop.
std::optional<std::vector<uint8_t>> provided_bytes(GdkContentProvider* provider, const char* mime) {
    // `done` ends the wait whether the write succeeded or failed; `ok` decides between bytes and
    // nullopt, so a failed write differs from one that wrote zero bytes.
    struct Outcome {
        bool done = false;
        bool ok = false;
    } outcome;
    GOutputStream* out = g_memory_output_stream_new_resizable();
    gdk_content_provider_write_mime_type_async(
        provider, mime, out, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* o = static_cast<Outcome*>(data);
            o->ok = gdk_content_provider_write_mime_type_finish(GDK_CONTENT_PROVIDER(source),
                                                                result, nullptr);
            o->done = true;
        },
        &outcome);
    qev_gtk_test::iterate_until([&] { return outcome.done; });
    std::optional<std::vector<uint8_t>> bytes;
    if (outcome.ok) {
        g_output_stream_close(out, nullptr, nullptr);
        auto* mem = G_MEMORY_OUTPUT_STREAM(out);
        const auto* p = static_cast<const uint8_t*>(g_memory_output_stream_get_data(mem));
        // The buffer belongs to the stream and may be larger than what was written, hence the copy
        // by data size before the stream is released.
        bytes.emplace(p, p + g_memory_output_stream_get_data_size(mem));
    }
    g_object_unref(out);
    return bytes;
}

using qev_gtk_test::controller_of_type;

class GtkDnd : public ::testing::Test {
  protected:
    void SetUp() override {
        qev_gtk_test::init_gtk();
        // A new widget has a floating reference and no parent here to claim it, so the fixture
        // takes ownership itself and releases it in TearDown().
        widget_ = g_object_ref_sink(qev_gtk_test::sized_box(40, 20));
    }
    void TearDown() override { g_object_unref(widget_); }
    GtkWidget* widget_ = nullptr;
};

}  // namespace

TEST_F(GtkDnd, DragOffersTheTransferTypeThenTheFirstItemsTypes) {
    TransferPayload payload{{
        TransferItem{
            {rep("text/uri-list", "https://example.invalid/\r\n"), rep("text/plain", "hello")}},
        TransferItem{{rep("image/png", "png")}},
    }};
    std::vector<std::pair<double, double>> asked;
    // Records the coordinates it is asked with, to show that the signal's position reaches the
    // provider unchanged and that it is asked once.
    PayloadProvider provider = [&](double x, double y) -> std::optional<TransferPayload> {
        asked.emplace_back(x, y);
        return payload;
    };
    qev_gtk::add_drag_source(widget_, qev::AnyValue::of(provider));
    auto* source = GTK_DRAG_SOURCE(controller_of_type(widget_, GTK_TYPE_DRAG_SOURCE));
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(gtk_drag_source_get_actions(source), GDK_ACTION_COPY);

    GdkContentProvider* content = nullptr;
    // The signal's return value is written through the last argument. It is a new reference,
    // released at the end of the test.
    g_signal_emit_by_name(source, "prepare", 3.0, 4.5, &content);
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(asked, (std::vector<std::pair<double, double>>{{3.0, 4.5}}));

    GdkContentFormats* formats = gdk_content_provider_ref_formats(content);
    // "image/png" is absent because it belongs to the second item. Other items travel only inside
    // the transfer type, which decodes to the whole payload below.
    EXPECT_EQ(mime_types(formats), (std::vector<std::string>{"application/vnd.qev.transfer",
                                                             "text/uri-list", "text/plain"}));
    gdk_content_formats_unref(formats);

    auto encoded = provided_bytes(content, "application/vnd.qev.transfer");
    ASSERT_TRUE(encoded);
    EXPECT_EQ(qev_gtk::decode_transfer(*encoded), payload);
    EXPECT_EQ(provided_bytes(content, "text/plain"),
              (std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    g_object_unref(content);
}

TEST_F(GtkDnd, NoDragWithoutAnEncodablePayload) {
    TransferPayload too_many;
    for (int i = 0; i < 300; ++i) too_many.items.push_back(TransferItem{{rep("text/plain", "x")}});
    const std::vector<std::pair<const char*, std::optional<TransferPayload>>> cases = {
        {"provider gives none", std::nullopt},
        {"300 items", too_many},
        {"transfer type as a representation",
         TransferPayload{{TransferItem{{rep("application/vnd.qev.transfer")}}}}},
    };
    GtkDragSource* source = gtk_drag_source_new();
    // The widget takes ownership of the controller, so the test does not release it.
    gtk_widget_add_controller(widget_, GTK_EVENT_CONTROLLER(source));
    for (const auto& [what, given] : cases) {
        PayloadProvider provider = [&](double, double) { return given; };
        // Calls the step behind "prepare" directly; a null provider means that no drag starts.
        EXPECT_EQ(qev_gtk::offer_drag(source, provider, 1, 1), nullptr) << what;
    }

    // A value of another type makes no drag source.
    GtkWidget* other = g_object_ref_sink(qev_gtk_test::sized_box(1, 1));
    qev_gtk::add_drag_source(other, qev::AnyValue::of(std::string("not a provider")));
    EXPECT_EQ(controller_of_type(other, GTK_TYPE_DRAG_SOURCE), nullptr);
    g_object_unref(other);
}

TEST_F(GtkDnd, DropTargetTakesTheSpecsTypesThenTheTransferType) {
    std::vector<DropInfo> asked;
    int drops = 0;
    DropTargetSpec spec{{"text/uri-list", "text/plain"},
                        [&](const DropInfo& info) -> uint8_t {
                            asked.push_back(info);
                            return 1;
                        },
                        [&](const TransferPayload&, double, double, bool, uint8_t) -> uint8_t {
                            ++drops;
                            return 1;
                        }};
    qev_gtk::add_drop_target(widget_, qev::AnyValue::of(spec));
    auto* target = GTK_DROP_TARGET_ASYNC(controller_of_type(widget_, GTK_TYPE_DROP_TARGET_ASYNC));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(gtk_drop_target_async_get_actions(target), GDK_ACTION_COPY);
    // The target advertises the spec's types first, but reading prefers the transfer type. A drag
    // that offers both is therefore read as a full payload, while other drags fall back to the
    // spec's types.
    EXPECT_EQ(
        mime_types(gtk_drop_target_async_get_formats(target)),
        (std::vector<std::string>{"text/uri-list", "text/plain", "application/vnd.qev.transfer"}));
    EXPECT_EQ(
        qev_gtk::drop_read_mime_types(spec),
        (std::vector<std::string>{"application/vnd.qev.transfer", "text/uri-list", "text/plain"}));

    // Without an offered copy action the accept answer does not count: motion
    // answers nothing and the drop is refused before any read.
    GdkDragAction motion = GDK_ACTION_COPY;
    // The null drop offers no actions. `motion` starts as copy, so the 0 expected next must have
    // been written by the handler although the callback answered 1.
    g_signal_emit_by_name(target, "drag-motion", nullptr, 5.0, 6.0, &motion);
    EXPECT_EQ(motion, 0);
    // Starts as TRUE for the same reason: FALSE must come from the handler.
    gboolean handled = TRUE;
    g_signal_emit_by_name(target, "drop", nullptr, 7.0, 8.0, &handled);
    EXPECT_FALSE(handled);
    // One question came from the motion and one from the drop. The drop asks anew with its own
    // position, 7 and 8, instead of reusing the answer given at 5 and 6.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].x, 7.0);
    EXPECT_EQ(asked[1].y, 8.0);
    EXPECT_TRUE(asked[1].offered_actions.empty());
    EXPECT_EQ(drops, 0);
}

TEST_F(GtkDnd, FailingCallbacksAreContainedWithTheRefusal) {
    qev_test::LogCapture capture;
    qev_gtk::add_drag_source(
        widget_,
        qev::AnyValue::of(PayloadProvider([](double, double) -> std::optional<TransferPayload> {
            qev::panic("provider failed");
        })));
    // A non-null marker that is never dereferenced; it shows that the contained panic still yields
    // an explicit null result.
    GdkContentProvider* content = reinterpret_cast<GdkContentProvider*>(1);
    g_signal_emit_by_name(controller_of_type(widget_, GTK_TYPE_DRAG_SOURCE), "prepare", 1.0, 1.0,
                          &content);
    EXPECT_EQ(content, nullptr);

    DropTargetSpec spec{
        {"text/plain"},
        [](const DropInfo&) -> uint8_t { qev::panic("accept failed"); },
        [](const TransferPayload&, double, double, bool, uint8_t) -> uint8_t { return 1; }};
    // Takes the typed spec and returns the controller, so no lookup by type is needed here.
    GtkDropTargetAsync* target = qev_gtk::drop_target(widget_, spec);
    GdkDragAction motion = GDK_ACTION_COPY;
    g_signal_emit_by_name(target, "drag-enter", nullptr, 1.0, 1.0, &motion);
    EXPECT_EQ(motion, 0);
    gboolean handled = TRUE;
    g_signal_emit_by_name(target, "drop", nullptr, 1.0, 1.0, &handled);
    EXPECT_FALSE(handled);

    // A C++ exception must not unwind through GTK's C frames, so each panic is caught at the
    // callback and logged. The accept callback fails twice, once for "drag-enter" and once for
    // "drop", giving three messages with the provider's.
    EXPECT_EQ(capture.messages(qev_gtk::kFfiGuardTarget),
              (std::vector<std::string>{"panic contained at an FFI boundary: provider failed",
                                        "panic contained at an FFI boundary: accept failed",
                                        "panic contained at an FFI boundary: accept failed"}));
}

TEST_F(GtkDnd, DeliveryHandsTheReadPayloadToTheDropCallback) {
    const TransferPayload inner{{TransferItem{{rep("text/plain", "a"), rep("image/png", "b")}},
                                 TransferItem{{rep("text/plain", "c")}}}};
    const std::vector<uint8_t> encoded = *qev_gtk::encode_transfer(inner);
    const std::vector<uint8_t> text{'h', 'i'};
    std::vector<uint8_t> broken = encoded;
    // One byte short, the encoding no longer decodes, which the fourth case relies on.
    broken.pop_back();

    // Bytes of an ordinary type become a payload of one item with one representation of that type.
    const TransferPayload plain{{TransferItem{{Representation{"text/plain", make_bytes(text)}}}}};
    // One delivery: the type and bytes read, what the two callbacks answer, and the expected
    // outcome. `finish` is the action the drop ends with, 0 meaning refused.
    struct Case {
        const char* what;
        std::string mime;
        std::vector<uint8_t> bytes;
        uint8_t accept;
        uint8_t drop_answer;
        std::optional<TransferPayload> delivered;  // none: the callback is not called
        uint8_t finish;
    };
    const std::vector<Case> cases = {
        {"from this application", "application/vnd.qev.transfer", encoded, 1, 1, inner, 1},
        {"plain text from elsewhere", "text/plain", text, 1, 1, plain, 1},
        {"drop callback refuses", "text/plain", text, 1, 0, plain, 0},
        {"encoding that does not decode", "application/vnd.qev.transfer", broken, 1, 1,
         std::nullopt, 0},
        {"accept answers an action not offered", "text/plain", text, 2, 1, std::nullopt, 0},
        {"accept answers none", "text/plain", text, 0, 1, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        // Stays empty unless the drop callback runs, which separates a refusal by that callback
        // from one made before it.
        std::optional<TransferPayload> got;
        std::vector<double> where;
        DropTargetSpec spec{
            {"text/plain"},
            [&](const DropInfo&) { return c.accept; },
            [&](const TransferPayload& p, double x, double y, bool local, uint8_t action) {
                got = p;
                where = {x, y, local ? 1.0 : 0.0, static_cast<double>(action)};
                return c.drop_answer;
            }};
        // Only action 1 is offered, so an accept answer of 2 or 0 ends the delivery with 0 before
        // the drop callback is called.
        DropInfo info{{"text/plain"}, {1}, 10.5, 20.0, true};
        // Bytes that do not decode leave no payload to hand over, so the delivery finishes with 0
        // even though accept answers 1.
        const uint8_t finish =
            qev_gtk::deliver_drop(spec, info, qev_gtk::payload_from_drop(c.mime, c.bytes));
        EXPECT_EQ(finish, c.finish) << c.what;
        EXPECT_EQ(got, c.delivered) << c.what;
        if (got) {
            // Position, then the local flag and the chosen action as numbers: local is true and
            // action 1 was accepted, so both are 1.0.
            EXPECT_EQ(where, (std::vector<double>{10.5, 20.0, 1.0, 1.0})) << c.what;
        }
    }
}

namespace {

// A stream whose reads wait until they are cancelled (for at most 30 s, so
// that a read never cancelled fails the test instead of hanging it).
struct HangingStream {
    // GObject requires the parent instance to be the first member; the class struct follows the
    // same rule.
    GInputStream parent;
};
struct HangingStreamClass {
    GInputStreamClass parent_class;
};
// Refers to hanging_stream_class_init and hanging_stream_init by these exact names; both are
// defined below.
G_DEFINE_TYPE(HangingStream, hanging_stream, G_TYPE_INPUT_STREAM)

gssize hanging_read(GInputStream*, void*, gsize, GCancellable* cancellable, GError** error) {
    const gint64 deadline = g_get_monotonic_time() + 30 * G_USEC_PER_SEC;
    // Without a cancellable nothing could end the wait, so the loop is skipped and the read fails
    // at once.
    while (cancellable != nullptr && !g_cancellable_is_cancelled(cancellable)) {
        if (g_get_monotonic_time() >= deadline) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT, "never cancelled");
            return -1;
        }
        g_usleep(1000);
    }
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled");
    return -1;
}
void hanging_stream_class_init(HangingStreamClass* klass) {
    // With only the blocking read supplied, GIO's default asynchronous read runs it in a worker
    // thread. Its sleeping therefore leaves the main loop free to fire the timeout that cancels
    // it.
    G_INPUT_STREAM_CLASS(klass)->read_fn = hanging_read;
}
void hanging_stream_init(HangingStream*) {}

// `done` tells a read that reported no bytes from one that never reported.
struct ReadOutcome {
    bool done = false;
    std::optional<std::vector<uint8_t>> bytes;
};

// Runs one read to its end on the main loop. The caller must hold the only reference to the
// stream, because the second wait ends when the count is back to 1.
ReadOutcome read_all(GInputStream* stream, size_t limit, unsigned timeout_ms) {
    ReadOutcome outcome;
    qev_gtk::read_stream_async(stream, limit, timeout_ms,
                               [&](std::optional<std::vector<uint8_t>> bytes) {
                                   outcome.done = true;
                                   outcome.bytes = std::move(bytes);
                               });
    qev_gtk_test::iterate_until([&] { return outcome.done; });
    // Let the abandoned operation's callback release its hold on the stream.
    qev_gtk_test::iterate_until([&] { return G_OBJECT(stream)->ref_count == 1; });
    return outcome;
}

}  // namespace

TEST_F(GtkDnd, StreamReadInChunksWithinTheLimitAndTheTimeout) {
    // Three full chunks and 17 bytes more, so the data cannot arrive in one chunk and the last
    // read is a short one.
    std::vector<uint8_t> data(3 * qev_gtk::kDropReadChunk + 17);
    // The product wraps to a byte: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    // A limit equal to the size still gives the whole data; one byte less gives no bytes at all
    // rather than a shortened result.
    for (const auto& [limit, whole] :
         std::vector<std::pair<size_t, bool>>{{data.size(), true}, {data.size() - 1, false}}) {
        // The stream reads from the vector without copying it, so `data` must outlive the stream.
        GInputStream* stream =
            g_memory_input_stream_new_from_data(data.data(), data.size(), nullptr);
        ReadOutcome outcome = read_all(stream, limit, 5000);
        EXPECT_TRUE(outcome.done);
        EXPECT_EQ(outcome.bytes.has_value(), whole) << limit;
        if (whole && outcome.bytes) {
            EXPECT_EQ(*outcome.bytes, data);
        }
        g_object_unref(stream);
    }

    GInputStream* hanging = G_INPUT_STREAM(g_object_new(hanging_stream_get_type(), nullptr));
    // The 50 ms timeout comes long before the stream's own 30 s deadline, so the read ends by
    // cancellation and reports no bytes.
    ReadOutcome outcome = read_all(hanging, qev_gtk::kDropReadLimit, 50);
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.bytes);
    // The count is back to the test's own reference, which shows that the abandoned read has let
    // go of the stream.
    EXPECT_EQ(G_OBJECT(hanging)->ref_count, 1u);
    g_object_unref(hanging);
}
