// Tree operations: one accessor around one native tree operation or a fixed
// short sequence of them.
#include "qev_core/tree/tree_ops.hpp"

#include <unordered_map>

#include "qev/panic.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_core::tree {

// ---- Node structure and roots ----

void attach(NodeId parent, NodeId child) {
    // The callback captures by reference, which is sound because with_tree runs it before this
    // function returns; the same holds for the other wrappers here.
    with_tree([&](NativeTree& t) { t.attach(parent, child); });
}

// The vector is moved inside the callback, so the callback may run only once per call.
void set_children(NodeId node, std::vector<NodeId> children) {
    with_tree([&](NativeTree& t) { t.set_children(node, std::move(children)); });
}

void detach_native(NodeId child) {
    with_tree([&](NativeTree& t) { t.detach(child); });
}

// The order matters: the child must be gone before the flush, or the layout would still count it,
// and request_layout comes first so that the flush has a request to act on.
void detach_and_relayout(NodeId child) {
    with_tree([&](NativeTree& t) {
        t.detach(child);
        t.request_layout();
        t.flush();
    });
}

// Detaching alone would leave the node in the root table, where first_root could still return it,
// so its entry is dropped in the same accessor call.
void detach_root(NodeId root) {
    with_tree([&](NativeTree& t) {
        t.detach(root);
        t.drop_root_entry(root);
    });
}

// This goes through the passes' own root removal, whereas detach_root runs its two steps directly
// on the tree.
void remove_root(NodeId root) {
    with_tree([&](NativeTree& t) { t.remove_root(root); });
}

void add_root(NodeId root, double width, double height) {
    with_tree([&](NativeTree& t) { t.add_root(root, width, height); });
}

// Panics when the tree has no root, so it cannot be used to test whether one exists.
NodeId root_node() {
    return with_tree([](NativeTree& t) { return t.first_root(); });
}

OpenWindowResult open_window(qev::AnyValue settings, double width, double height, bool fixed_size) {
    return with_tree([&](NativeTree& t) {
        return t.open_window(std::move(settings), width, height, fixed_size);
    });
}

// Takes no node, unlike set_size_of_root, which names the root to size.
Size set_root_size(double width, double height) {
    return with_tree([&](NativeTree& t) { return t.set_root_size(width, height); });
}

Size set_size_of_root(NodeId root, double width, double height) {
    return with_tree([&](NativeTree& t) { return t.set_size_of_root(root, width, height); });
}

Size resize_root_view(NodeId root, double width, double height) {
    return with_tree([&](NativeTree& t) {
        // The size is taken before the flush, so the caller gets what the resize reported, not a
        // value read back after the layout.
        const Size size = t.resize_root_view(root, width, height);
        t.request_layout();
        t.flush();
        return size;
    });
}

// resize_root_view already requests and flushes a layout, so nothing has to be added here.
Size resize_root_now(NodeId root, double width, double height) {
    return resize_root_view(root, width, height);
}

// set_size_of_root followed by a layout request and a flush in one accessor call; use the plain
// wrapper when no extra layout is wanted. The returned size is the one reported before that flush.
Size set_root_size_now(NodeId root, double width, double height) {
    return with_tree([&](NativeTree& t) {
        const Size size = t.set_size_of_root(root, width, height);
        t.request_layout();
        t.flush();
        return size;
    });
}

void close_native_window(NodeId root) {
    with_tree([&](NativeTree& t) { t.close_window(root); });
}

void present_window(NodeId root) {
    with_tree([&](NativeTree& t) { t.present_window(root); });
}

void set_window_title(NodeId root, const std::string& title) {
    with_tree([&](NativeTree& t) { t.set_window_title(root, title); });
}

bool toggle_pane(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.toggle_pane(node); });
}

// ---- Queries ----

bool is_live(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.is_live(node); });
}

// Returns 0 for a dead node as well as for one without children.
std::size_t child_count(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.child_count(node); });
}

NodeId first_child(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.first_child(node); });
}

std::string node_kind(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.node_kind(node); });
}

// The view is used only during the call, so the caller's string need not live any longer. The none
// id means that no node matched.
NodeId find_by_id(std::string_view element_id) {
    return with_tree([&](NativeTree& t) { return t.find_by_id(element_id); });
}

NodeId find_by_id(std::span<const std::string> element_ids) {
    // The check must come before front(), which is undefined on an empty span.
    if (element_ids.empty()) qev::panic("qev: find_by_id needs at least one element id");
    return find_by_id(std::string_view(element_ids.front()));
}

std::optional<std::string> element_id_of(NodeId node) {
    // There are two levels of optional: the outer is empty when the tree could not be reached, the
    // inner when the node is dead or has no id. Both are flattened to nullopt, so callers cannot
    // tell them apart.
    std::optional<std::optional<std::string>> answer =
        try_with_tree([&](NativeTree& t) { return t.element_id_of(node); });
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

std::optional<AccessibilityInfo> accessibility(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.accessibility_of(node); });
}

std::optional<Rect> node_frame(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.node_frame(node); });
}

std::optional<ValueSnapshot> node_value(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.node_value(node); });
}

std::vector<NodeAudit> nodes() {
    return with_tree([](NativeTree& t) { return t.nodes(); });
}

Capability native_capability(uint8_t index) {
    return with_tree([&](NativeTree& t) {
        // An index above the last known capability is answered here and does not reach the passes;
        // kLastCapabilityIndex itself is still passed on.
        return index > kLastCapabilityIndex ? Capability::Unavailable : t.capability(index);
    });
}

Appearance is_dark() {
    return with_tree([](NativeTree& t) { return t.is_dark(); });
}

// For callers that may run while the tree cannot be reached: they get Unknown, where is_dark has
// no such fallback.
Appearance try_is_dark() {
    return try_with_tree([](NativeTree& t) { return t.is_dark(); }).value_or(Appearance::Unknown);
}

bool lifecycle_support(uint8_t phase) {
    return with_tree([&](NativeTree& t) { return t.lifecycle_supported(phase); });
}

// ---- Properties, focus, visibility and native services ----

void set_native_prop(NodeId node, qev::AnyValue value, Relayout relayout) {
    with_tree([&](NativeTree& t) { t.set_props(node, std::move(value), relayout); });
}

// Relayout::Yes invalidates the node's chain, and the request and flush then run the layout before
// the call returns. set_native_prop leaves that flush to the caller.
void set_native_prop_and_relayout(NodeId node, qev::AnyValue value) {
    with_tree([&](NativeTree& t) {
        t.set_props(node, std::move(value), Relayout::Yes);
        t.request_layout();
        t.flush();
    });
}

void set_text(NodeId node, std::string text) {
    with_tree([&](NativeTree& t) {
        // The piece kind selects the update type, since text areas and text fields take different
        // ones. A dead node or one without a piece kind compares unequal to both, so the call does
        // nothing. At most one branch runs, so text is moved at most once.
        const std::optional<qev_spec::PieceKind> kind = t.node_piece_kind(node);
        if (kind == qev_spec::PieceKind::TextArea) {
            t.set_props(node,
                        qev::AnyValue::of(qev_spec::TextAreaUpdate(
                            qev_spec::text_area_update::Text{std::move(text)})),
                        Relayout::No);
        } else if (kind == qev_spec::PieceKind::TextField) {
            t.set_props(node,
                        qev::AnyValue::of(qev_spec::TextFieldUpdate(
                            qev_spec::text_field_update::Text{std::move(text), false})),
                        Relayout::No);
        }
    });
}

void set_selected_index(NodeId node, std::optional<int64_t> index) {
    with_tree([&](NativeTree& t) { t.set_selected_index(node, index); });
}

// Despite the broad name, this sets the element id and merges it in as the accessibility
// identifier; other accessibility fields go through update_accessibility.
void set_accessibility(NodeId node, std::string element_id) {
    with_tree([&](NativeTree& t) { t.set_element_id(node, std::move(element_id)); });
}

void update_accessibility(NodeId node, const AccessibilityInfo& update) {
    with_tree([&](NativeTree& t) { t.update_accessibility(node, update); });
}

void enable_gesture(NodeId node, GestureKind kind) {
    with_tree([&](NativeTree& t) { t.enable_gesture(node, kind); });
}

// Passing false for focus is forwarded to the toolkit too, and a node without a native view is
// ignored.
void focus_node(NodeId node, bool focus) {
    with_tree([&](NativeTree& t) { t.focus(node, focus); });
}

bool reveal(NodeId node, const ScrollTarget& target, ScrollMotion animate) {
    return with_tree([&](NativeTree& t) { return t.scroll_to(node, target, animate); });
}

bool scroll_reveal(NodeId node, ScrollMotion animate) {
    return with_tree([&](NativeTree& t) { return t.scroll_reveal(node, animate); });
}

void set_colour_scheme(ColourScheme scheme) {
    with_tree([&](NativeTree& t) { t.set_colour_scheme(scheme); });
}

// Handlers accumulate, so calling this twice with the same handler registers it twice.
void add_node_handler(NodeId node, NodeHandler handler) {
    with_tree([&](NativeTree& t) { t.add_handler(node, std::move(handler)); });
}

void open_uri(const std::string& uri) {
    with_tree([&](NativeTree& t) { t.open_uri(uri); });
}

void notify_native_str(std::string text) {
    with_tree([&](NativeTree& t) { t.notify_str(std::move(text)); });
}

void complete_pending(uint64_t id) {
    with_tree([&](NativeTree& t) { t.complete_pending(id); });
}

SnapshotResult snapshot_window() {
    return with_tree([](NativeTree& t) { return t.snapshot_window(); });
}

SnapshotResult snapshot_root() {
    return with_tree([](NativeTree& t) { return t.snapshot_root(); });
}

SnapshotResult snapshot(NodeId node) {
    return with_tree([&](NativeTree& t) { return t.snapshot(node); });
}

bool request_frame() {
    return with_tree([](NativeTree& t) { return t.request_frame(); });
}

bool native_back() {
    return with_tree([](NativeTree& t) { return t.native_back(); });
}

// ---- Layout ----

void relayout_now() {
    // Requests a layout first, while flush_layout only runs the flush and adds no request of its
    // own.
    with_tree([](NativeTree& t) {
        t.request_layout();
        t.flush();
    });
}

void flush_layout() {
    with_tree([](NativeTree& t) { t.flush(); });
}

// The chain is invalidated before the flush so that the layout takes this node's change into
// account.
void invalidate_now(NodeId node) {
    with_tree([&](NativeTree& t) {
        t.invalidate(node);
        t.request_layout();
        t.flush();
    });
}

// ---- Lists and outlines ----

std::optional<RowCellResult> list_cell(NodeId list, uint64_t key, const WidgetRef& row_widget) {
    // An empty optional means that the tree could not be reached and no cell was looked for; it is
    // not an answer about the row.
    return try_with_tree([&](NativeTree& t) { return t.list_cell(list, key, row_widget); });
}

std::optional<RowCellResult> outline_cell(NodeId outline, uint64_t key,
                                          const WidgetRef& row_widget) {
    return try_with_tree([&](NativeTree& t) { return t.outline_cell(outline, key, row_widget); });
}

void bind_list_row(NodeId list, uint64_t key, NodeId cell, OwnerKey owner,
                   std::shared_ptr<RowState> state) {
    with_tree([&](NativeTree& t) { t.bind_list_row(list, key, cell, owner, std::move(state)); });
}

void bind_outline_row(NodeId outline, uint64_t key, NodeId cell, OwnerKey owner,
                      std::shared_ptr<RowState> state) {
    with_tree(
        [&](NativeTree& t) { t.bind_outline_row(outline, key, cell, owner, std::move(state)); });
}

void lay_out_list_row(NodeId list, uint64_t key) {
    with_tree([&](NativeTree& t) { t.lay_out_list_row(list, key); });
}

void lay_out_outline_row(NodeId outline, uint64_t key) {
    with_tree([&](NativeTree& t) { t.lay_out_outline_row(outline, key); });
}

// The callback returns nothing, so the result says only whether it ran. True does not prove that
// the row exists or that its width changed.
bool set_list_row_width(NodeId list, uint64_t key, double width) {
    return try_with_tree([&](NativeTree& t) { t.set_list_row_width(list, key, width); });
}

bool set_outline_row_width(NodeId outline, uint64_t key, double width) {
    return try_with_tree([&](NativeTree& t) { t.set_outline_row_width(outline, key, width); });
}

// A false result means that the unbinding did not take place, so the row may still be bound.
bool unbind_list_row(NodeId list, uint64_t key) {
    return try_with_tree([&](NativeTree& t) { t.unbind_list_row(list, key); });
}

// An empty optional means that nothing was retargeted because the tree was out of reach, whereas
// an empty vector is a real answer with no states in it.
std::optional<std::vector<std::shared_ptr<RowState>>> retarget_list_rows(
    NodeId list, const std::vector<std::pair<WidgetKey, uint64_t>>& keys) {
    return try_with_tree([&](NativeTree& t) { return t.retarget_list_rows(list, keys); });
}

bool unbind_outline_row(NodeId outline, uint64_t key) {
    return try_with_tree([&](NativeTree& t) { t.unbind_outline_row(outline, key); });
}

void refresh_list(NodeId list) {
    with_tree([&](NativeTree& t) { t.refresh_list(list); });
}

void scroll_list_to_end(NodeId list) {
    with_tree([&](NativeTree& t) { t.scroll_list_to_end(list); });
}

void scroll_list_to_row(NodeId list, uint64_t index) {
    with_tree([&](NativeTree& t) { t.scroll_list_to_row(list, index); });
}

// Returns null for a list without an entry, so check the pointer before use.
std::shared_ptr<ListRowModel> list_model(NodeId list) {
    return with_tree([&](NativeTree& t) { return t.list_model(list); });
}

std::shared_ptr<OutlineRowModel> outline_model(NodeId outline) {
    return with_tree([&](NativeTree& t) { return t.outline_model(outline); });
}

// ---- Helpers of the shell services and the automation ----

std::optional<std::string> node_text(NodeId node) {
    std::optional<std::optional<std::string>> answer =
        try_with_tree([&](NativeTree& t) -> std::optional<std::string> {
            // A label that is not empty wins over the value's text. A label "Close" with text "x"
            // gives "Close"; an empty label with text "Save" falls through to "Save".
            if (auto a = t.accessibility_of(node); a && a->label && !a->label->empty()) {
                return a->label;
            }
            if (auto v = t.node_value(node); v && !v->text.empty()) return v->text;
            return std::nullopt;
        });
    // As in element_id_of, an unreachable tree and a node without text both end up as nullopt.
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

std::optional<Size> root_size() {
    return with_tree([](NativeTree& t) -> std::optional<Size> {
        // nullopt means that the root has no recorded frame; a tree without a root panics in
        // first_root instead.
        if (auto frame = t.node_frame(t.first_root())) return frame->size();
        return std::nullopt;
    });
}

double content_bottom(NodeId node) {
    return with_tree([&](NativeTree& t) {
        const NodeId child = t.first_child(node);
        // The literal is 0.0 rather than 0 because the lambda's returns must all deduce to the
        // same type.
        if (child.is_none()) return 0.0;
        const std::optional<Rect> frame = t.node_frame(child);
        // Only the first child is measured: a child at y = 12 with height 300 gives 312. Without a
        // recorded frame the answer is 0, the same as for a node with no child.
        return frame ? frame->y + frame->height : 0.0;
    });
}

void install_menu_bar(qev::AnyValue menu) {
    with_tree([&](NativeTree& t) { t.set_menu_bar(std::move(menu)); });
}

// The items are lost without a warning if the window node is dead or has no native view.
void install_toolbar(NodeId window, qev::AnyValue items) {
    with_tree([&](NativeTree& t) { t.set_toolbar(window, std::move(items)); });
}

void update_toolbar(NodeId window, qev::AnyValue update) {
    with_tree([&](NativeTree& t) { t.update_toolbar(window, std::move(update)); });
}

}  // namespace qev_core::tree

namespace qev_core::piece_ops {

std::optional<PieceOperation> lookup(std::string_view kind, std::string_view name) {
    thread_local qev::BorrowCell<std::unordered_map<std::string, PieceOperation>> registry(
        "the piece-operation registry");
    auto map = registry.borrow();
    std::string key(kind);
    // The zero character keeps the two parts apart: without it, kind "ab" with name "c" and kind
    // "a" with name "bc" would form the same key "abc".
    key.push_back('\0');
    key.append(name);
    auto it = map->find(key);
    if (it == map->end()) return std::nullopt;
    return it->second;
}

}  // namespace qev_core::piece_ops
