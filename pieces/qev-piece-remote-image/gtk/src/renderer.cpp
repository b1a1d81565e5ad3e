// The renderer entry of "qev.piece.remote_image" on GTK.
#include "qev_piece_remote_image/renderer.hpp"

#include "qev/panic.hpp"
#include "qev_gtk/object_ref.hpp"

namespace qev_piece_remote_image {
namespace {

// Adapts the toolkit's untyped renderer calls to the widget functions. Creation and update each
// unpack their value to the one type they expect, and measuring needs neither widget nor bytes.
// Wrong props at creation panic, because there is no widget to fall back on.
qev_spec::WidgetRef create(qev_spec::ToolkitBackend&, qev::AnyRef props, uint64_t /*node*/) {
    const RemoteImageProps* image = props.get_if<RemoteImageProps>();
    if (image == nullptr) qev::panic("qev renderer: props are not RemoteImageProps");
    return qev_gtk::widget_ref(create_widget(*image));
}

void update(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef& widget, qev::AnyRef value) {
    const ImageBytes* bytes = value.get_if<ImageBytes>();
    GtkWidget* w = qev_gtk::as_widget(widget);
    // An update of another type, or for another widget, is ignored; set_bytes would panic on a
    // foreign widget.
    if (bytes != nullptr && is_remote_image(w)) set_bytes(w, *bytes);
}

// What the node is offered; an open side is 0.
qev_spec::RendererSize measure(qev_spec::ToolkitBackend&, const qev_spec::WidgetRef&,
                               qev_spec::RendererProposal proposal) {
    return {proposal.width.value_or(0.0), proposal.height.value_or(0.0)};
}

}  // namespace

qev_spec::Renderer renderer() {
    return qev_spec::Renderer{
        .kind = kRemoteImageKind, .create = &create, .update = &update, .measure = &measure};
}

}  // namespace qev_piece_remote_image
