// QevRemoteImage: a GtkWidget subclass that draws one decoded texture over a
// placeholder colour, inside its clip shape.
#include <algorithm>

#include "qev/borrow_cell.hpp"
#include "qev/panic.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "qev_piece_remote_image/renderer.hpp"

namespace qev_piece_remote_image {
namespace {

using TextureRef = qev_gtk::ObjectRef<GdkTexture>;

// Holds what one widget draws and turns it into render nodes. Creation copies the props into this
// state and passes the bytes to set_bytes, which decodes them, swaps the texture in and queues a
// redraw. Each snapshot then reads the same state: it pushes the shape's clip, paints the colour,
// places the texture if there is one and pops the clip. The texture sits in a borrow cell because
// drawing reads it and updates replace it.
struct ImageState {
    qev::BorrowCell<TextureRef> texture{"a remote image's texture"};
    // 0 clips to the bounds and 1 to a centred circle; any other value is drawn as a rounded
    // rectangle with `radius`.
    uint64_t shape = 0;
    double radius = 0.0;
    GdkRGBA colour{0, 0, 0, 0};
    bool contain = false;
};

using ImageWidget = qev_gtk::WidgetWithState<ImageState>;

ImageState& state_of(GtkWidget* widget) {
    return ImageWidget::state_of(widget);
}

// Pushes exactly one clip on either path, which the caller must match with one pop.
void push_shape_clip(GtkSnapshot* snapshot, const ImageState& state, float w, float h) {
    graphene_rect_t bounds;
    graphene_rect_init(&bounds, 0, 0, w, h);
    if (state.shape == 0) {
        gtk_snapshot_push_clip(snapshot, &bounds);
        return;
    }
    GskRoundedRect clip;
    if (state.shape == 1) {
        // The shorter side is the diameter: at 200 by 100 the square is 100 wide, starts at (50,
        // 0) and gets corners of radius 50.
        const float s = std::min(w, h);
        graphene_rect_t square;
        graphene_rect_init(&square, (w - s) / 2, (h - s) / 2, s, s);
        gsk_rounded_rect_init_from_rect(&clip, &square, s / 2);
    } else {
        gsk_rounded_rect_init_from_rect(&clip, &bounds, static_cast<float>(state.radius));
    }
    gtk_snapshot_push_rounded_clip(snapshot, &clip);
}

void image_snapshot(GtkWidget* widget, GtkSnapshot* snapshot) {
    qev_gtk::ffi_guard_void([&] {
        const int width = gtk_widget_get_width(widget);
        const int height = gtk_widget_get_height(widget);
        // Returning before the clip is pushed keeps the snapshot balanced and leaves it without a
        // node.
        if (width < 1 || height < 1) return;
        const ImageState& state = state_of(widget);
        const float w = static_cast<float>(width);
        const float h = static_cast<float>(height);
        push_shape_clip(snapshot, state, w, h);
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, 0, 0, w, h);
        gtk_snapshot_append_color(snapshot, &state.colour, &bounds);
        {
            auto texture = state_of(widget).texture.borrow();
            if (*texture) {
                // The lower limit of 1 keeps the scale below from dividing by zero.
                const float tw =
                    static_cast<float>(std::max(gdk_texture_get_width(texture->get()), 1));
                const float th =
                    static_cast<float>(std::max(gdk_texture_get_height(texture->get()), 1));
                // The smaller ratio fits the whole image, the larger one fills the bounds. A 400
                // by 200 texture in 100 by 100 gives 0.25 for contain, so 100 by 50 at (0, 25),
                // and 0.5 for cover, so 200 by 100 at (-50, 0), where the clip cuts the sides.
                const float k = state.contain ? std::min(w / tw, h / th) : std::max(w / tw, h / th);
                graphene_rect_t placed;
                graphene_rect_init(&placed, (w - tw * k) / 2, (h - th * k) / 2, tw * k, th * k);
                gtk_snapshot_append_texture(snapshot, texture->get(), &placed);
            }
        }
        gtk_snapshot_pop(snapshot);
    });
}

void image_class_init(GtkWidgetClass* klass) {
    klass->snapshot = &image_snapshot;
}

GType register_image_type() {
    return ImageWidget::register_type("QevRemoteImage", &image_class_init);
}

// Missing or empty data becomes a zero-length GBytes with a valid start pointer, so it takes the
// same path as undecodable bytes: the loader returns null, the error is freed and the result is an
// empty reference.
TextureRef decode(const qev_spec::ImageData& data) {
    static const uint8_t empty = 0;
    const uint8_t* start = data && !data->empty() ? data->data() : &empty;
    const gsize size = data ? data->size() : 0;
    GBytes* raw = g_bytes_new(start, size);
    GError* error = nullptr;
    GdkTexture* texture = gdk_texture_new_from_bytes(raw, &error);
    g_bytes_unref(raw);
    if (error != nullptr) g_error_free(error);
    return TextureRef::adopt(texture);
}

}  // namespace

GType remote_image_get_type() {
    // GObject accepts a type name only once per process, so the registration runs in a static
    // initializer.
    static const GType type = register_image_type();
    return type;
}

bool is_remote_image(GtkWidget* widget) noexcept {
    return widget != nullptr && G_TYPE_CHECK_INSTANCE_TYPE(widget, remote_image_get_type());
}

GtkWidget* create_widget(const RemoteImageProps& props) {
    GtkWidget* widget = GTK_WIDGET(g_object_new(remote_image_get_type(), nullptr));
    ImageState& state = state_of(widget);
    state.shape = props.shape;
    state.radius = props.radius;
    state.colour = GdkRGBA{
        static_cast<float>(props.placeholder.red), static_cast<float>(props.placeholder.green),
        static_cast<float>(props.placeholder.blue), static_cast<float>(props.placeholder.alpha)};
    state.contain = props.contain;
    set_bytes(widget, props.bytes);
    return widget;
}

void set_bytes(GtkWidget* widget, const ImageBytes& bytes) {
    // The check must come before state_of, which would otherwise read another widget's memory as
    // an ImageState.
    if (!is_remote_image(widget)) qev::panic("qev renderer: the widget is not a QevRemoteImage");
    // Decoding happens before the borrow, so the cell is held only for the swap.
    TextureRef texture = bytes ? decode(*bytes) : TextureRef();
    {
        auto slot = state_of(widget).texture.borrow_mut();
        std::swap(*slot, texture);
    }
    // The old texture is released here, outside the borrow.
    texture.reset();
    gtk_widget_queue_draw(widget);
}

}  // namespace qev_piece_remote_image
