// Tree operations: the small public calls through which pieces, effects, shell
// services, toolkit callbacks and automation reach the installed native tree.
//
// Each operation borrows the tree for one native tree operation (or the fixed
// short sequence named beside it), releases it, and then runs the event pump
// when an event was queued meanwhile, before it returns its result. Node ids
// and results pass unchanged.
//
// Failures. Without an installed tree every operation throws "qev: no tree
// installed on this thread", and a call from inside a native tree operation is
// a borrow conflict; both are programming errors. The exceptions are the
// tolerant forms (marked "tolerant"), which answer none (or false, or an
// unknown appearance) when the tree is borrowed or absent, and `focused_node`,
// which never touches the tree. Results that mean "nothing found" keep their
// meaning: version 0 for a missing node, an unavailable capability, an
// unknown appearance, none for a missing model or element id.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "qev/any_value.hpp"
#include "qev/shared_fn.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/native_tree.hpp"

namespace qev_core::tree {

// ---- Node structure and roots ----

void attach(NodeId parent, NodeId child);
// Replaces the node's children with the list, which is taken over.
void set_children(NodeId node, std::vector<NodeId> children);
void detach_native(NodeId child);
// Detaches and lays the removal out at once, in one borrow.
void detach_and_relayout(NodeId child);
// Detaches a window's root node and drops its root entry, in one borrow.
void detach_root(NodeId root);
void remove_root(NodeId root);
void add_root(NodeId root, double width, double height);
// The first root's node.
NodeId root_node();
OpenWindowResult open_window(qev::AnyValue settings, double width, double height, bool fixed_size);
// The first root's size (the main window was resized).
Size set_root_size(double width, double height);
Size set_size_of_root(NodeId root, double width, double height);
// Resizes a root's view and lays the new size out at once, in one borrow.
Size resize_root_view(NodeId root, double width, double height);
// The windows' names for the two resizes that lay out at once: the first
// through the root's view, the second through the root's size entry.
Size resize_root_now(NodeId root, double width, double height);
Size set_root_size_now(NodeId root, double width, double height);
void close_native_window(NodeId root);
void present_window(NodeId root);
void set_window_title(NodeId root, const std::string& title);
bool toggle_pane(NodeId node);

// ---- Queries ----

bool is_live(NodeId node);
std::size_t child_count(NodeId node);
NodeId first_child(NodeId node);
// Empty for a node that is not live.
std::string node_kind(NodeId node);
// The live node that carries the element id; version 0 when none does.
NodeId find_by_id(std::string_view element_id);
// The first element id of the list; an empty list is a programming error.
NodeId find_by_id(std::span<const std::string> element_ids);
// Tolerant: none also when the tree is busy.
std::optional<std::string> element_id_of(NodeId node);
std::optional<AccessibilityInfo> accessibility(NodeId node);
std::optional<Rect> node_frame(NodeId node);
// The node's value as automation probes it (text, number, checked, focused);
// none for a node that is not live.
std::optional<ValueSnapshot> node_value(NodeId node);
// The live nodes, collected for the caller.
std::vector<NodeAudit> nodes();

inline constexpr uint8_t kLastCapabilityIndex = 46;
// The toolkit's answer for the numbered capability; indexes above the last
// one answer unavailable without asking the toolkit.
Capability native_capability(uint8_t index);
// The same query for a named capability.
inline Capability native_capability(NativeCapability capability) {
    return native_capability(std::to_underlying(capability));
}
// The same query for one fixed index, for callers that probe one capability.
template <NativeCapability C>
Capability native_capability_at() {
    static_assert(std::to_underlying(C) <= kLastCapabilityIndex, "no such capability index");
    return native_capability(std::to_underlying(C));
}

Appearance is_dark();
// Tolerant: unknown when the tree is unavailable.
Appearance try_is_dark();
bool lifecycle_support(uint8_t phase);
// `focused_node` (declared with the pump) reads the core state, not the tree.

// ---- Properties, focus, visibility and native services ----

// Hands the boxed props update to the node; the type identity travels in the
// box and the toolkit downcasts by it.
void set_native_prop(NodeId node, qev::AnyValue value, Relayout relayout = Relayout::No);
template <class Update>
requires(!std::is_same_v<std::decay_t<Update>, qev::AnyValue>) void set_native_prop(NodeId node,
                                                                                    Update value) {
    set_native_prop(node, qev::AnyValue::of(std::move(value)));
}
// Hands the update over, then requests layout and flushes, in one borrow.
void set_native_prop_and_relayout(NodeId node, qev::AnyValue value);
template <class Update>
requires(!std::is_same_v<std::decay_t<Update>, qev::AnyValue>) void set_native_prop_and_relayout(
    NodeId node, Update value) {
    set_native_prop_and_relayout(node, qev::AnyValue::of(std::move(value)));
}

// Pushes the text as a text field's or text area's text property; other
// kinds: nothing. Callers that stand in for typing post TextChanged after.
void set_text(NodeId node, std::string text);
// None clears the selection.
void set_selected_index(NodeId node, std::optional<int64_t> index);
// Sets the node's element id (what `find_by_id` finds).
void set_accessibility(NodeId node, std::string element_id);
void update_accessibility(NodeId node, const AccessibilityInfo& update);
void enable_gesture(NodeId node, GestureKind kind);
// The tap shorthand of `enable_gesture`.
inline void install_gestures(NodeId node) {
    enable_gesture(node, GestureKind::Tap);
}
void focus_node(NodeId node, bool focus = true);
bool reveal(NodeId node, const ScrollTarget& target, ScrollMotion animate = ScrollMotion::Jump);
bool scroll_reveal(NodeId node, ScrollMotion animate = ScrollMotion::Jump);
void set_colour_scheme(ColourScheme scheme);
// Appends the handler to the node's handler list; handlers run in
// registration order. Pieces register through `on_node_event`, which scopes
// the handler to its owner.
void add_node_handler(NodeId node, NodeHandler handler);
void open_uri(const std::string& uri);
void notify_native_str(std::string text);
void complete_pending(uint64_t id);
SnapshotResult snapshot_window();
// The whole main window, its header bar included.
SnapshotResult snapshot_root();
SnapshotResult snapshot(NodeId node);
// True when no frame is awaited or the awaited frame has been painted.
bool request_frame();
// Whether the toolkit handled a back request natively (never, on this system).
bool native_back();

// ---- Layout ----

// Requests layout and flushes, in one borrow.
void relayout_now();
void flush_layout();
// Invalidates the node, requests layout and flushes, in one borrow.
void invalidate_now(NodeId node);

// ---- Lists and outlines ----

// Tolerant: none while the toolkit is installing a row model (tree busy).
std::optional<RowCellResult> list_cell(NodeId list, uint64_t key, const WidgetRef& row_widget);
std::optional<RowCellResult> outline_cell(NodeId outline, uint64_t key,
                                          const WidgetRef& row_widget);
void bind_list_row(NodeId list, uint64_t key, NodeId cell, OwnerKey owner,
                   std::shared_ptr<RowState> state);
void bind_outline_row(NodeId outline, uint64_t key, NodeId cell, OwnerKey owner,
                      std::shared_ptr<RowState> state);
void lay_out_list_row(NodeId list, uint64_t key);
void lay_out_outline_row(NodeId outline, uint64_t key);
// Tolerant: false when the call could not be made.
bool set_list_row_width(NodeId list, uint64_t key, double width);
bool set_outline_row_width(NodeId outline, uint64_t key, double width);
bool unbind_list_row(NodeId list, uint64_t key);
// Row widgets a list keeps show other keys: each widget's row is pointed at
// its new key where it is (see `CorePasses::retarget_list_rows`); nothing
// when the tree is busy.
std::optional<std::vector<std::shared_ptr<RowState>>> retarget_list_rows(
    NodeId list, const std::vector<std::pair<WidgetKey, uint64_t>>& keys);
bool unbind_outline_row(NodeId outline, uint64_t key);
void refresh_list(NodeId list);
void scroll_list_to_end(NodeId list);
void scroll_list_to_row(NodeId list, uint64_t index);
std::shared_ptr<ListRowModel> list_model(NodeId list);
std::shared_ptr<OutlineRowModel> outline_model(NodeId outline);

// ---- Helpers of the shell services and the automation ----

// The node's accessible label: the accessibility label when non-empty, else
// the shown value text when non-empty, else none. Tolerant like
// `element_id_of`: none while the tree is busy or absent, so an event
// observer may call it.
std::optional<std::string> node_text(NodeId node);
// The first root's placed size, or none.
std::optional<Size> root_size();
// y + height of the frame of the node's first child; 0 without one.
double content_bottom(NodeId node);
void install_menu_bar(qev::AnyValue menu);
void install_toolbar(NodeId window, qev::AnyValue items);
void update_toolbar(NodeId window, qev::AnyValue update);

}  // namespace qev_core::tree

namespace qev_core::piece_ops {

using PieceOperation = qev::SharedFn<qev::AnyValue(NodeId node, qev::AnyRef argument)>;
// The operation registered for (kind, name); nothing registers one in this
// system, so every lookup misses.
std::optional<PieceOperation> lookup(std::string_view kind, std::string_view name);

}  // namespace qev_core::piece_ops
