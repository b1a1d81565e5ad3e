// The native tree's windows, snapshots and platform services: the roots, and
// the operations the tree hands to the toolkit or its passes unchanged.
#include "qev/panic.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

// ---- Windows, snapshots and platform services ----

bool NativeTree::toggle_pane(NodeId node) {
    const NodeRecord* r = lookup(node);
    // False therefore also covers a dead node and one without a native view, not only a refusal by
    // the toolkit.
    if (r == nullptr || !r->is_native()) return false;
    const WidgetRef view = *r->native_view;
    return toolkit_->toggle_sidebar(*this, view);
}

// Window and root snapshots go straight to the toolkit, while snapshot of a single node goes
// through the passes.
SnapshotResult NativeTree::snapshot_window() {
    return toolkit_->snapshot_window_png(*this);
}
SnapshotResult NativeTree::snapshot_root() {
    return toolkit_->snapshot_root_png(*this);
}

// The bytes are taken by value and moved on, so a caller that passes a temporary or moves its
// buffer pays for no copy.
void NativeTree::image_pixels(uint64_t request, uint64_t image_key, std::vector<uint8_t> bytes) {
    toolkit_->texture_pixels(*this, request, image_key, std::move(bytes));
}

qev::AnyValue NativeTree::widget_record(uint64_t image_key) {
    return toolkit_->widget_record(*this, image_key);
}

void NativeTree::encode_image(uint64_t request, uint64_t image_key, const EncodeRequest& how) {
    toolkit_->encode_image(*this, request, image_key, how);
}

std::vector<uint8_t> NativeTree::native_byte_list() {
    return toolkit_->phase_list(*this);
}

void NativeTree::forget_widget(uint64_t image_key) {
    toolkit_->forget_widget(*this, image_key);
}

std::vector<FontFamily> NativeTree::font_families() {
    return toolkit_->font_families(*this);
}

TextMetrics NativeTree::measure_text(const std::string& text, const FontSpec& font,
                                     double size_points) {
    return toolkit_->measure_text(*this, text, font, size_points);
}

bool NativeTree::request_frame() {
    return toolkit_->request_frame(*this);
}

NodeId NativeTree::first_root() const {
    // front() on an empty vector is undefined, so a missing root stops here with a clear message.
    // Callers must add a root first.
    if (roots_.empty()) qev::panic("qev: the native tree has no root");
    return roots_.front().node;
}

OpenWindowResult NativeTree::open_window(qev::AnyValue settings, double width, double height,
                                         bool fixed_size) {
    return passes_->open_window(*this, std::move(settings), width, height, fixed_size);
}

bool NativeTree::adopt_root(NodeId node, const WidgetRef& widget, double width, double height) {
    return passes_->adopt_root(*this, node, widget, width, height);
}

void NativeTree::remove_root(NodeId node) {
    passes_->remove_root(*this, node);
}

Size NativeTree::set_size_of_root(NodeId node, double width, double height) {
    return passes_->set_size_of_root(*this, node, width, height);
}

Size NativeTree::resize_root_view(NodeId node, double width, double height) {
    return passes_->resize_root_view(*this, node, width, height);
}

void NativeTree::add_root(NodeId node, double width, double height) {
    for (const RootEntry& e : roots_) {
        // A node already registered keeps its old entry, and the new size is ignored: adding it at
        // 800 by 600 and again at 1024 by 768 leaves 800 by 600 and requests no further layout.
        if (e.node == node) return;
    }
    // New roots go to the end, so first_root keeps returning the earliest one still registered.
    roots_.push_back(RootEntry{node, width, height});
    needs_layout_ = true;
}

void NativeTree::drop_root_entry(NodeId node) {
    // The remaining roots keep their order; dropping the first makes the next one the answer of
    // first_root. An unknown node changes nothing, and the node's record is not touched.
    std::erase_if(roots_, [&](const RootEntry& e) { return e.node == node; });
}

// Asks the toolkit to close the native window and leaves the root entry alone; drop_root_entry is
// the separate step that takes it out of roots_.
void NativeTree::close_window(NodeId node) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->close_window(*this, view);
}

void NativeTree::present_window(NodeId node) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->present_window(*this, view);
}

// As with the other window calls, a dead or non-native node is ignored silently, so the caller
// gets no sign that the title was not applied.
void NativeTree::set_window_title(NodeId node, const std::string& title) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->set_window_title(*this, view, title);
}

SnapshotResult NativeTree::snapshot(NodeId node) {
    return passes_->snapshot(*this, node);
}

Capability NativeTree::capability(uint8_t index) {
    return passes_->capability(*this, index);
}

bool NativeTree::lifecycle_supported(uint8_t phase) const noexcept {
    // Only 4, 5 and 6 are refused. There is no upper bound, so a value such as 200 also answers
    // true.
    return phase != 4 && phase != 5 && phase != 6;
}

void NativeTree::alert(uint64_t request, qev::AnyValue present_request) {
    toolkit_->alert(*this, request, std::move(present_request));
}

void NativeTree::complete_pending(uint64_t id) {
    toolkit_->complete_pending(*this, id);
}

void NativeTree::open_uri(const std::string& uri) {
    toolkit_->open_uri(*this, uri);
}

}  // namespace qev_core::tree
