// The native tree's node services, layout requests, and drag, drop and
// secondary-press menus: operations on one node and its native view.
#include "qev/log.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/native_tree.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"
#include "tree/value_snapshot.hpp"

namespace qev_core::tree {

namespace {

constexpr const char* kTarget = "qev_core::tree";

}  // namespace

// ---- Node services ----

bool NativeTree::is_live(NodeId node) const noexcept {
    return lookup(node) != nullptr;
}

Appearance NativeTree::is_dark() {
    return toolkit_->is_dark(*this);
}

void NativeTree::set_colour_scheme(ColourScheme scheme) {
    toolkit_->set_colour_scheme(*this, scheme);
}

// The first handler creates the node's list and later ones are appended, so they keep the order of
// registration and none replaces another. The node is not looked up, so an id without a record is
// accepted too.
void NativeTree::add_handler(NodeId node, NodeHandler handler) {
    handlers_[node].push_back(std::move(handler));
}

// The list is returned as a copy, so a handler that registers another handler while the caller
// walks the result cannot invalidate that walk.
std::vector<NodeHandler> NativeTree::handlers_of(NodeId node) const {
    auto it = handlers_.find(node);
    return it == handlers_.end() ? std::vector<NodeHandler>{} : it->second;
}

void NativeTree::set_element_id(NodeId node, std::string element_id) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    AccessibilityInfo update;
    // This copy must be made before element_id is moved from below, since the record and its
    // accessibility information both need the string.
    update.identifier = element_id;
    r->element_id = std::move(element_id);
    r->accessibility.merge(update);
    if (r->is_native()) {
        // View and record are copied out first because the toolkit receives this tree by mutable
        // reference, and references into the node's record might not survive the call. The toolkit
        // gets the whole merged record, not only the new identifier.
        const WidgetRef view = *r->native_view;
        const AccessibilityInfo record = r->accessibility;
        toolkit_->apply_accessibility(*this, view, record);
    }
}

// Unpacks four bytes and one flag bit, each with its own "leave unchanged" value. For example,
// 0x1FF020301 gives b0 = 1, b1 = 3, b2 = 2, b3 = 0xFF and the flag set: the hint becomes present
// 1, value 3, hint_a becomes 2, hint_b stays and sticky_flag becomes 1. A call that changes
// nothing needs 0xFFFF0000, not 0, because 0 writes zero to hint_a and hint_b.
void NativeTree::set_layout_attributes(NodeId node, uint64_t packed) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    const auto b0 = static_cast<uint8_t>(packed);
    const auto b1 = static_cast<uint8_t>(packed >> 8);
    const auto b2 = static_cast<uint8_t>(packed >> 16);
    const auto b3 = static_cast<uint8_t>(packed >> 24);
    const bool sticky = ((packed >> 32) & 1u) != 0;
    LayoutAttributes& a = r->layout_attributes;
    // These two bytes are stored as a pair: if either is nonzero both are written, and 0 with 0
    // keeps the earlier pair.
    if (b0 != 0 || b1 != 0) {
        a.hint_present = b0;
        a.hint_value = b1;
    }
    if (b2 != 0xFF) a.hint_a = b2;
    if (b3 != 0xFF) a.hint_b = b3;
    // The flag can only be raised here; a clear bit leaves an earlier 1 in place.
    if (sticky) a.sticky_flag = 1;
}

// The update is merged into the stored record even when the node has no native view, so
// accessibility_of still reports it. The toolkit is called only for a native node.
void NativeTree::update_accessibility(NodeId node, const AccessibilityInfo& update) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    r->accessibility.merge(update);
    if (r->is_native()) {
        const WidgetRef view = *r->native_view;
        const AccessibilityInfo record = r->accessibility;
        toolkit_->apply_accessibility(*this, view, record);
    }
}

void NativeTree::enable_gesture(NodeId node, GestureKind kind) {
    // Each kind takes one bit of an 8-bit mask, so kind 3 sets 0x08 and only values 0 to 7 fit.
    // The bit is recorded even if no native view is found below.
    if (NodeRecord* r = lookup(node)) r->gestures |= static_cast<uint8_t>(1u << uint8_t(kind));
    const std::optional<NodeId> found = search_native_chain(node);
    if (!found) {
        QEV_WARN(kTarget,
                 "enable_gesture({}) found no native view under the target node — the gesture "
                 "will not fire natively (attach it to a piece with a native handle)",
                 gesture_kind_name(kind));
        return;
    }
    // This dereference has no check of its own: it relies on search_native_chain naming a live
    // node that has a native view.
    const WidgetRef view = *lookup(*found)->native_view;
    // The gesture is installed on the view that was found but carries the packed id of the
    // requested node, which may be a different one.
    toolkit_->install_gestures(*this, view, node.pack(), kind);
}

void NativeTree::focus(NodeId node, bool focus) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->focus_widget(*this, view, node.pack(), focus);
}

void NativeTree::set_focusable(NodeId node) {
    if (!search_native_chain(node)) {
        QEV_WARN(kTarget,
                 "set_focusable found no native view under the target node — the piece will not "
                 "join the focus order");
    }
}

void NativeTree::set_focused(NodeId node, bool focused) {
    if (NodeRecord* r = lookup(node)) r->value.focused = focused;
    CoreState& cs = core_state();
    // A loss clears the shared focus only if this node still holds it. If focus moves from A to B
    // and B's gain is reported first, A's later loss finds B in focused_node and leaves it there.
    if (focused) {
        cs.focused_node = node;
    } else if (cs.focused_node == node) {
        cs.focused_node = NodeId{};
    }
}

void NativeTree::set_selected_index(NodeId node, std::optional<int64_t> index) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    // No selection is stored as -1, and number mirrors it as -1.0; index 2 gives 2 and 2.0.
    r->value.selected = index.value_or(-1);
    r->value.number = static_cast<double>(r->value.selected);
}

// Changes only the recorded value that node_value returns; the toolkit is not called.
void NativeTree::set_value_text(NodeId node, std::string text, double number) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    r->value.text = std::move(text);
    r->value.number = number;
}

void NativeTree::set_menu_bar(qev::AnyValue entries) {
    toolkit_->install_menu_bar(*this, std::move(entries));
}

void NativeTree::context_menu(NodeId node, qev::AnyValue entries) {
    std::optional<NodeId> target;
    // A native node takes the menu itself; otherwise the first native view listed under it does,
    // and with none the entries are dropped with a warning.
    if (const NodeRecord* r = lookup(node); r != nullptr && r->is_native()) {
        target = node;
    } else {
        std::vector<NodeId> natives = native_views_under(node);
        if (!natives.empty()) target = natives.front();
    }
    if (!target) {
        QEV_WARN(kTarget, "context_menu on a subtree with no native view — menu dropped");
        return;
    }
    const WidgetRef view = *lookup(*target)->native_view;
    // The packed id is that of the node whose view takes the menu, so it differs from the
    // requested node when a view under it stands in.
    toolkit_->context_menu(*this, view, target->pack(), std::move(entries));
}

void NativeTree::set_toolbar(NodeId node, qev::AnyValue items) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->install_toolbar(*this, view, std::move(items));
}

void NativeTree::update_toolbar(NodeId node, qev::AnyValue update) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->update_toolbar_state(*this, view, std::move(update));
}

bool NativeTree::scroll_to(NodeId node, const ScrollTarget& target, ScrollMotion animate) {
    return passes_->scroll_to(*this, node, target, animate);
}

bool NativeTree::scroll_reveal(NodeId node, ScrollMotion animate) {
    return passes_->scroll_reveal(*this, node, animate);
}

void NativeTree::set_props(NodeId node, qev::AnyValue update, Relayout relayout) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    // The value is mirrored before the native test, so a node without a view also keeps its
    // recorded value up to date.
    mirror_value_update(r->value, update.ref());
    if (r->is_native()) {
        const WidgetRef view = *r->native_view;
        const std::string name = r->kind;
        const qev_spec::NodeKind kind{r->piece_kind, name};
        toolkit_->apply_props(*this, view, kind, update.ref(), animation_in_force(node));
    }
    // This only invalidates the chain; the layout itself waits for a flush.
    if (relayout == Relayout::Yes) invalidate_chain(node);
}

void NativeTree::set_drawing(NodeId node, qev::AnyValue commands) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    // A node with no recorded frame is drawn with a width and height of 0.
    const Rect frame = r->frame.value_or(Rect{});
    toolkit_->set_canvas_drawing(*this, view, std::move(commands), frame.width, frame.height);
}

void NativeTree::set_animation(NodeId node, std::optional<AnimationSetting> setting) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    const bool had = r->animation.has_value();
    r->animation = setting;
    // The counter follows changes between having and not having a setting. Replacing one setting
    // with another leaves it alone, and clearing a node that had none does not lower it.
    if (!had && setting) ++animation_overrides_;
    if (had && !setting && animation_overrides_ > 0) --animation_overrides_;
}

void NativeTree::fade(NodeId node, double opacity) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->fade(*this, view, animation_in_force(node), opacity);
}

void NativeTree::animate_frame(NodeId node, const ChildTransform& target) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    const Rect frame = r->frame.value_or(Rect{});
    toolkit_->animate_move(*this, view, target, animation_in_force(node), frame.width,
                           frame.height);
}

void NativeTree::selectable(NodeId node, bool on) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    std::optional<WidgetRef> rebuilt = toolkit_->set_selectable(*this, view, on);
    // An empty answer or a null widget means there is no replacement, and the current view stays
    // in the record.
    if (!rebuilt || !*rebuilt) return;
    // The record is looked up again because the toolkit call had mutable access to the tree, so
    // the earlier pointer may be stale or the node gone.
    NodeRecord* again = lookup(node);
    if (again == nullptr) return;
    if (again->tweaked) {
        QEV_WARN(kTarget,
                 "`.selectable()` rebuilt this widget as a different native class, discarding an "
                 "earlier tweak's changes — apply `.selectable()` BEFORE the tweak so it runs "
                 "against the widget that ships (docs/tweaks.md).");
    }
    again->native_view = std::move(*rebuilt);
}

void NativeTree::set_cursor(NodeId node, Cursor cursor) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->set_cursor(*this, view, cursor);
}

// The mark is read by selectable, which warns when a rebuilt widget replaces a tweaked one.
void NativeTree::mark_tweaked(NodeId node) {
    if (NodeRecord* r = lookup(node)) r->tweaked = true;
}

// ---- Layout ----

void NativeTree::invalidate(NodeId node) {
    invalidate_chain(node);
}

void NativeTree::flush() {
    passes_->flush(*this);
}

Size NativeTree::set_root_size(double width, double height) {
    return passes_->set_root_size(*this, width, height);
}

// ---- Transfer and menus ----

void NativeTree::make_drag_source(NodeId node, qev::AnyValue payload_provider) {
    // A dead or non-native node is ignored without a warning, and no view under it is tried,
    // unlike in context_menu.
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->add_drag_source(*this, view, std::move(payload_provider));
}

void NativeTree::make_drop_target(NodeId node, qev::AnyValue drop_settings) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->add_drop_target(*this, view, std::move(drop_settings));
}

void NativeTree::secondary_menu(NodeId node, qev::AnyValue menu_provider) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    toolkit_->secondary_press_menu(*this, view, node.pack(), std::move(menu_provider));
}

}  // namespace qev_core::tree
