// The node arena and the native tree operations that are the tree's own work.
#include "qev_core/tree/native_tree.hpp"

#include <algorithm>
#include <unordered_map>

#include "qev/log.hpp"
#include "qev/overloaded.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"
#include "tree/deferred_disposal.hpp"

namespace qev_core::tree {
namespace {

constexpr const char* kTarget = "qev_core::tree";
// The node itself and at most 15 single-child descendants.
constexpr int kNativeChainLimit = 16;

using qev::Overloaded;

void rederive_choice_text(ValueSnapshot& v) {
    const int64_t k = std::max<int64_t>(v.selected, 0);
    v.text = static_cast<uint64_t>(k) < v.options.size() ? v.options[static_cast<size_t>(k)]
                                                         : std::string();
}

// Fills a new node's value snapshot from the props of its kind, by the rules
// of the matching updates; props of another type, and kinds whose props
// carry no value, leave the snapshot as it is.
void seed_value(std::optional<qev_spec::PieceKind> kind, qev::AnyRef props, ValueSnapshot& v) {
    using qev_spec::PieceKind;
    if (!kind) return;
    switch (*kind) {
        case PieceKind::Label:
            if (const auto* p = props.get_if<qev_spec::LabelProps>()) v.text = p->text;
            break;
        case PieceKind::Button:
            if (const auto* p = props.get_if<qev_spec::ButtonProps>()) v.text = p->label;
            break;
        case PieceKind::TextField:
            if (const auto* p = props.get_if<qev_spec::TextFieldProps>()) v.text = p->text;
            break;
        case PieceKind::TextArea:
            if (const auto* p = props.get_if<qev_spec::TextAreaProps>()) v.text = p->text;
            break;
        case PieceKind::Picker:
            if (const auto* p = props.get_if<qev_spec::PickerProps>()) {
                v.options = p->options;
                v.selected = p->selected;
                v.number = static_cast<double>(p->selected);
                rederive_choice_text(v);
            }
            break;
        case PieceKind::Slider:
            if (const auto* p = props.get_if<qev_spec::SliderProps>()) v.number = p->value;
            break;
        case PieceKind::Toggle:
            if (const auto* p = props.get_if<qev_spec::ToggleProps>()) v.on = p->on ? 1 : 0;
            break;
        case PieceKind::Progress:
            if (const auto* p = props.get_if<qev_spec::ProgressProps>()) {
                v.on = p->value ? 0 : 1;
                v.number = p->value.value_or(0.0);
            }
            break;
        case PieceKind::NavMenu:
            if (const auto* p = props.get_if<qev_spec::NavMenuProps>()) {
                v.selected = p->selected ? static_cast<int64_t>(*p->selected) : -1;
                v.number = static_cast<double>(v.selected);
            }
            break;
        default:
            break;
    }
}

}  // namespace

void AccessibilityInfo::merge(const AccessibilityInfo& u) {
    if (u.label) label = u.label;
    if (u.description) description = u.description;
    if (u.value_text) value_text = u.value_text;
    if (u.identifier) identifier = u.identifier;
    if (u.role) role = u.role;
    hidden |= u.hidden;
    reserved_flag |= u.reserved_flag;
}

const char* gesture_kind_name(GestureKind kind) noexcept {
    switch (kind) {
        case GestureKind::Tap:
            return "Tap";
        case GestureKind::LongPress:
            return "LongPress";
        case GestureKind::Drag:
            return "Drag";
        case GestureKind::Hover:
            return "Hover";
        case GestureKind::Pinch:
            return "Pinch";
        case GestureKind::Pan:
            return "Pan";
    }
    return "Tap";
}

// ---- Construction ----

NativeTree::NativeTree(std::unique_ptr<Toolkit> toolkit, FirstRoot root,
                       std::unique_ptr<TreePasses> passes)
    : toolkit_(std::move(toolkit)), passes_(std::move(passes)) {
    if (!toolkit_) qev::panic("qev: a native tree needs a toolkit");
    if (!passes_) passes_ = std::make_unique<BasicTreePasses>();
    NodeRecord r;
    r.set_kind(qev_spec::piece_kind_name(qev_spec::PieceKind::Container));
    r.layout = std::move(root.layout);
    r.owner = root.owner;
    r.layout_boundary = true;
    r.value.enabled = 0;
    if (root.content) r.native_view = std::move(root.content);
    const NodeId first = insert(std::move(r));
    roots_.push_back(RootEntry{first, root.width, root.height});
}

NativeTree::~NativeTree() = default;

void NativeTree::set_passes(std::unique_ptr<TreePasses> passes) {
    if (passes) passes_ = std::move(passes);
}

// ---- Arena helpers ----

NodeRecord* NativeTree::lookup(NodeId node) noexcept {
    return arena_.get(qev::SlotKey{node.version, node.index});
}
const NodeRecord* NativeTree::lookup(NodeId node) const noexcept {
    return arena_.get(qev::SlotKey{node.version, node.index});
}

NodeId NativeTree::insert(NodeRecord record) {
    const qev::SlotKey key = arena_.insert(std::move(record));
    return NodeId{key.version, key.index};
}

std::optional<NodeRecord> NativeTree::remove_record(NodeId node) {
    return arena_.remove(qev::SlotKey{node.version, node.index});
}

const NodeRecord& NativeTree::require_live(NodeId node, const char* expectation) const {
    const NodeRecord* r = lookup(node);
    if (r == nullptr) qev::panic(expectation);
    return *r;
}

void NativeTree::remove_subtree(NodeId root) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        auto release_rows = [&](auto& models) {
            auto it = models.find(id);
            if (it == models.end()) return;
            auto entry = std::move(it->second);
            models.erase(it);
            for (RowEntry& row : entry.rows) {
                // Disposal runs the owner's cleanups, which may use the tree:
                // it happens once the tree has been released.
                defer_owner_disposal(row.owner);
                stack.push_back(row.cell);
                row.state.reset();
            }
        };
        release_rows(list_models_);
        release_rows(outline_models_);

        std::optional<NodeRecord> record = remove_record(id);
        handlers_.erase(id);
        if (!record) continue;
        // A list cell owns the owner the row tables made with it; it goes
        // with the cell, once the tree has been released.
        if (record->is(qev_spec::PieceKind::ListCell)) defer_owner_disposal(record->owner);
        if (record->animation && animation_overrides_ > 0) --animation_overrides_;
        if (record->native_view) {
            if (!record->is(qev_spec::PieceKind::ListCell)) {
                pending_removals_.push_back(
                    PendingRemoval{record->kind, std::move(*record->native_view)});
            }
            record->native_view.reset();  // a list cell's widget belongs to the list widget
        }
        for (auto it = record->children.rbegin(); it != record->children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
}

void NativeTree::invalidate_chain(NodeId node) {
    NodeId current = node;
    while (NodeRecord* r = lookup(current)) {
        r->needs_layout = true;
        r->measure_cache.clear();
        if (r->layout_boundary) break;
        if (r->parent.index == 0xFFFFFFFFu || r->parent == current) break;
        current = r->parent;
    }
    needs_layout_ = true;
}

void NativeTree::invalidate_subtree(NodeId node) {
    std::vector<NodeId> stack{node};
    while (!stack.empty()) {
        NodeRecord* r = lookup(stack.back());
        stack.pop_back();
        if (r == nullptr) continue;
        r->needs_layout = true;
        r->measure_cache.clear();
        stack.insert(stack.end(), r->children.begin(), r->children.end());
    }
}

NodeId NativeTree::nearest_native_ancestor(NodeId start) const {
    NodeId current = start;
    NodeId answer{};
    for (;;) {
        const NodeRecord* r = lookup(current);
        if (r == nullptr) {
            answer = first_root();
            break;
        }
        if (r->is_native()) {
            answer = current;
            break;
        }
        if (r->parent == current) {
            answer = first_root();
            break;
        }
        current = r->parent;
    }
    const NodeRecord* a = lookup(answer);
    if (a == nullptr || !a->is_native()) qev::panic("native ancestor");
    return answer;
}

void NativeTree::collect_native_views(NodeId node, std::vector<NodeId>& out) const {
    const NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    for (NodeId child : r->children) {
        const NodeRecord* c = lookup(child);
        if (c == nullptr) continue;
        if (c->is_native()) {
            out.push_back(child);
        } else {
            collect_native_views(child, out);
        }
    }
}

std::vector<NodeId> NativeTree::native_views_under(NodeId node) const {
    std::vector<NodeId> out;
    collect_native_views(node, out);
    return out;
}

namespace {
bool subtree_contains(const NativeTree& tree, NodeId root, NodeId target) {
    std::vector<NodeId> stack{root};
    while (!stack.empty()) {
        const NodeRecord* r = tree.lookup(stack.back());
        stack.pop_back();
        if (r == nullptr) continue;
        for (NodeId c : r->children) {
            if (c == target) return true;
            stack.push_back(c);
        }
    }
    return false;
}
}  // namespace

bool NativeTree::count_before_in_subtree(NodeId node, NodeId target, std::size_t& count) const {
    const NodeRecord* r = lookup(node);
    if (r == nullptr) return false;
    for (NodeId child : r->children) {
        if (child == target) return true;
        const NodeRecord* c = lookup(child);
        if (c == nullptr) continue;
        if (subtree_contains(*this, child, target))
            return count_before_in_subtree(child, target, count);
        count += c->is_native() ? 1 : native_views_under(child).size();
    }
    return false;
}

std::size_t NativeTree::native_index_before(NodeId ancestor, NodeId target) const {
    std::size_t count = 0;
    count_before_in_subtree(ancestor, target, count);
    return count;
}

void NativeTree::hide_element_ids(NodeId node) {
    std::vector<NodeId> stack{node};
    while (!stack.empty()) {
        NodeRecord* r = lookup(stack.back());
        stack.pop_back();
        if (r == nullptr) continue;
        if (r->element_id) {
            r->stashed_element_id = std::move(r->element_id);
            r->element_id.reset();
        }
        stack.insert(stack.end(), r->children.begin(), r->children.end());
    }
}

void NativeTree::restore_element_ids(NodeId node) {
    std::vector<NodeId> stack{node};
    while (!stack.empty()) {
        NodeRecord* r = lookup(stack.back());
        stack.pop_back();
        if (r == nullptr) continue;
        if (r->stashed_element_id) {
            if (!r->element_id) r->element_id = std::move(r->stashed_element_id);
            r->stashed_element_id.reset();
        }
        stack.insert(stack.end(), r->children.begin(), r->children.end());
    }
}

std::optional<AnimationSetting> NativeTree::animation_in_force(NodeId node) const {
    if (std::optional<AnimationSetting> thread_wide = current_animation()) return thread_wide;
    if (animation_overrides_ == 0) return std::nullopt;
    NodeId current = node;
    while (const NodeRecord* r = lookup(current)) {
        if (r->animation) return r->animation;
        if (r->parent == current) break;
        current = r->parent;
    }
    return std::nullopt;
}

std::optional<NodeId> NativeTree::search_native_chain(NodeId node) const {
    NodeId current = node;
    for (int tested = 0; tested < kNativeChainLimit; ++tested) {
        const NodeRecord* r = lookup(current);
        if (r == nullptr) return std::nullopt;
        if (r->is_native()) return current;
        if (r->children.size() != 1) return std::nullopt;
        current = r->children.front();
    }
    return std::nullopt;
}

// ---- Building and linking ----

void NativeTree::apply_value_update(NodeRecord& record, qev::AnyRef update) {
    ValueSnapshot& v = record.value;
    if (auto* u = update.get_if<qev_spec::LabelUpdate>()) {
        if (auto* t = std::get_if<qev_spec::label_update::Text>(u)) v.text = t->text;
        if (auto* t = std::get_if<qev_spec::label_update::Runs>(u)) v.text = t->text;
    } else if (auto* u = update.get_if<qev_spec::ButtonUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::button_update::Label& x) { v.text = x.text; },
                       [&](const qev_spec::button_update::Content& x) { v.text = x.label; },
                       [&](const qev_spec::button_update::Enabled& x) { v.enabled = x.enabled; },
                       [&](const qev_spec::button_update::Style&) {}},
            *u);
    } else if (auto* u = update.get_if<qev_spec::ToggleUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::toggle_update::On& x) { v.on = x.on; },
                       [&](const qev_spec::toggle_update::Enabled& x) { v.enabled = x.enabled; }},
            *u);
    } else if (auto* u = update.get_if<qev_spec::SliderUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::slider_update::Value& x) { v.number = x.value; },
                       [&](const qev_spec::slider_update::Enabled& x) { v.enabled = x.enabled; }},
            *u);
    } else if (auto* u = update.get_if<qev_spec::TextFieldUpdate>()) {
        std::visit(Overloaded{[&](const qev_spec::text_field_update::Text& x) { v.text = x.text; },
                              [&](const qev_spec::text_field_update::Placeholder&) {},
                              [&](const qev_spec::text_field_update::Enabled& x) {
                                  v.enabled = x.enabled;
                              }},
                   *u);
    } else if (auto* u = update.get_if<qev_spec::TextAreaUpdate>()) {
        if (auto* t = std::get_if<qev_spec::text_area_update::Text>(u)) v.text = t->text;
    } else if (auto* u = update.get_if<qev_spec::PickerUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::picker_update::Options& x) { v.options = x.options; },
                       [&](const qev_spec::picker_update::Selected& x) {
                           v.selected = x.index;
                           v.number = static_cast<double>(x.index);
                       }},
            *u);
        rederive_choice_text(v);
    } else if (auto* u = update.get_if<qev_spec::ProgressUpdate>()) {
        std::visit(Overloaded{[&](const qev_spec::progress_update::Indeterminate&) {
                                  v.on = 1;
                                  v.number = 0;
                              },
                              [&](const qev_spec::progress_update::Value& x) {
                                  v.on = 0;
                                  v.number = x.value;
                              }},
                   *u);
    } else if (auto* u = update.get_if<qev_spec::NavMenuUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::nav_menu_update::Rows& x) {
                           v.selected = x.selected.value_or(-1);
                       },
                       [&](const qev_spec::nav_menu_update::Select& x) { v.selected = x.index; }},
            *u);
        v.number = static_cast<double>(v.selected);
    }
}

NodeId NativeTree::create_node(std::string_view kind, qev::AnyRef props, LayoutHandle layout,
                               LayoutAttributes attributes, Realise realise,
                               LayoutBoundary boundary, OwnerKey owner) {
    NodeRecord r;
    r.set_kind(kind);
    r.layout = std::move(layout);
    r.owner = owner;
    r.layout_attributes = attributes;
    r.layout_boundary = boundary == LayoutBoundary::Yes;
    if (props.has_value()) seed_value(r.piece_kind, props, r.value);
    const qev_spec::NodeKind node_kind{r.piece_kind, kind};
    const NodeId id = insert(std::move(r));
    if (realise == Realise::Yes) {
        std::optional<WidgetRef> widget = toolkit_->build_widget(*this, node_kind, props, id.pack());
        if (NodeRecord* rec = lookup(id); rec != nullptr && widget && *widget) {
            rec->native_view = std::move(*widget);
        }
    }
    return id;
}

void NativeTree::attach(NodeId parent, NodeId child) {
    const NodeRecord* p = lookup(parent);
    attach_at(parent, child, p ? p->children.size() : 0);
}

void NativeTree::attach_at(NodeId parent, NodeId child, std::size_t position) {
    NodeRecord* p = lookup(parent);
    if (p == nullptr) qev::panic("attach to missing parent");
    p->children.insert(
        p->children.begin() + static_cast<std::ptrdiff_t>(std::min(position, p->children.size())),
        child);
    NodeRecord* c = lookup(child);
    if (c == nullptr) qev::panic("attach missing child");
    c->parent = parent;

    const NodeId container = nearest_native_ancestor(parent);
    std::vector<NodeId> natives =
        c->is_native() ? std::vector<NodeId>{child} : native_views_under(child);
    for (NodeId n : natives) {
        const std::size_t index = native_index_before(container, n);
        const WidgetRef container_view = *lookup(container)->native_view;
        const NodeRecord& nr = require_live(n, "a collected native view is gone");
        if (!nr.is_native()) qev::panic("a node collected as native has no native view");
        const WidgetRef child_view = *nr.native_view;
        toolkit_->attach_child(*this, container_view, child_view, index);
    }
    invalidate_chain(parent);
}

void NativeTree::set_children(NodeId node, std::vector<NodeId> children) {
    if (NodeRecord* r = lookup(node)) {
        if (r->children == children) return;
        r->children = std::move(children);
    }
    const NodeId container = nearest_native_ancestor(node);
    for (NodeId n : native_views_under(container)) {
        const NodeRecord& nr = require_live(n, "a collected native view is gone");
        if (!nr.is_native()) qev::panic("a node collected as native has no native view");
    }
    invalidate_chain(node);
}

void NativeTree::detach(NodeId child) {
    const NodeRecord* c = lookup(child);
    const NodeId parent = c ? c->parent : NodeId{};
    if (NodeRecord* p = lookup(parent)) {
        std::erase(p->children, child);
    }
    // The container: the nearest native node from the parent up, else the
    // first root when it has a widget, else none.
    std::optional<NodeId> container;
    for (NodeId current = parent;;) {
        const NodeRecord* r = lookup(current);
        if (r == nullptr || r->parent == current) {
            const NodeId root = first_root();
            const NodeRecord* rr = lookup(root);
            if (rr != nullptr && rr->is_native()) container = root;
            break;
        }
        if (r->is_native()) {
            container = current;
            break;
        }
        current = r->parent;
    }
    std::vector<NodeId> natives;
    if (c != nullptr)
        natives = c->is_native() ? std::vector<NodeId>{child} : native_views_under(child);
    if (container) {
        const WidgetRef container_view = *lookup(*container)->native_view;
        for (NodeId n : natives) {
            const NodeRecord& nr = require_live(n, "a collected native view is gone");
            if (!nr.is_native()) qev::panic("a node collected as native has no native view");
            const WidgetRef view = *nr.native_view;
            toolkit_->detach_child(*this, container_view, view);
        }
    }
    const bool was_live = c != nullptr;
    remove_subtree(child);
    if (was_live && parent.index != 0xFFFFFFFFu) invalidate_chain(parent);
    needs_layout_ = true;
}

// ---- Node services ----

bool NativeTree::is_live(NodeId node) const noexcept {
    return lookup(node) != nullptr;
}

Appearance NativeTree::is_dark() {
    return toolkit_->is_dark(*this);
}

void NativeTree::set_color_scheme(ColorScheme scheme) {
    toolkit_->set_color_scheme(*this, scheme);
}

void NativeTree::add_handler(NodeId node, NodeHandler handler) {
    handlers_[node].push_back(std::move(handler));
}

std::vector<NodeHandler> NativeTree::handlers_of(NodeId node) const {
    auto it = handlers_.find(node);
    return it == handlers_.end() ? std::vector<NodeHandler>{} : it->second;
}

void NativeTree::set_element_id(NodeId node, std::string element_id) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    AccessibilityInfo update;
    update.identifier = element_id;
    r->element_id = std::move(element_id);
    r->accessibility.merge(update);
    if (r->is_native()) {
        const WidgetRef view = *r->native_view;
        const AccessibilityInfo record = r->accessibility;
        toolkit_->apply_accessibility(*this, view, record);
    }
}

void NativeTree::set_layout_attributes(NodeId node, uint64_t packed) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    const auto b0 = static_cast<uint8_t>(packed);
    const auto b1 = static_cast<uint8_t>(packed >> 8);
    const auto b2 = static_cast<uint8_t>(packed >> 16);
    const auto b3 = static_cast<uint8_t>(packed >> 24);
    const bool sticky = ((packed >> 32) & 1u) != 0;
    LayoutAttributes& a = r->layout_attributes;
    if (b0 != 0 || b1 != 0) {
        a.hint_present = b0;
        a.hint_value = b1;
    }
    if (b2 != 0xFF) a.hint_a = b2;
    if (b3 != 0xFF) a.hint_b = b3;
    if (sticky) a.sticky_flag = 1;
}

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
    const std::optional<NodeId> found = search_native_chain(node);
    if (!found) {
        QEV_WARN(kTarget,
                 "enable_gesture({}) found no native view under the target node — the gesture "
                 "will not fire natively (attach it to a piece with a native handle)",
                 gesture_kind_name(kind));
        return;
    }
    const WidgetRef view = *lookup(*found)->native_view;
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
    if (focused) {
        cs.focused_node = node;
    } else if (cs.focused_node == node) {
        cs.focused_node = NodeId{};
    }
}

void NativeTree::set_selected_index(NodeId node, std::optional<int64_t> index) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    r->value.selected = index.value_or(-1);
    r->value.number = static_cast<double>(r->value.selected);
}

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
    apply_value_update(*r, update.ref());
    if (r->is_native()) {
        const WidgetRef view = *r->native_view;
        const std::string name = r->kind;
        const qev_spec::NodeKind kind{r->piece_kind, name};
        toolkit_->apply_props(*this, view, kind, update.ref(), animation_in_force(node));
    }
    if (relayout == Relayout::Yes) invalidate_chain(node);
}

void NativeTree::set_drawing(NodeId node, qev::AnyValue commands) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return;
    const WidgetRef view = *r->native_view;
    const Rect frame = r->frame.value_or(Rect{});
    toolkit_->set_canvas_drawing(*this, view, std::move(commands), frame.width, frame.height);
}

void NativeTree::set_animation(NodeId node, std::optional<AnimationSetting> setting) {
    NodeRecord* r = lookup(node);
    if (r == nullptr) return;
    const bool had = r->animation.has_value();
    r->animation = setting;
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
    if (!rebuilt || !*rebuilt) return;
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

// ---- Reads ----

std::size_t NativeTree::child_count(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->children.size() : 0;
}

NodeId NativeTree::first_child(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r && !r->children.empty() ? r->children.front() : NodeId{};
}

std::optional<qev_spec::PieceKind> NativeTree::node_piece_kind(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->piece_kind : std::nullopt;
}

std::string NativeTree::node_kind(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->kind : std::string();
}

std::optional<std::string> NativeTree::element_id_of(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->element_id : std::nullopt;
}

std::optional<WidgetRef> NativeTree::native_view_of(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r && r->is_native() ? r->native_view : std::nullopt;
}

std::optional<Rect> NativeTree::node_frame(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? r->frame : std::nullopt;
}

std::optional<ValueSnapshot> NativeTree::node_value(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? std::optional<ValueSnapshot>(r->value) : std::nullopt;
}

std::optional<AccessibilityInfo> NativeTree::accessibility_of(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r ? std::optional<AccessibilityInfo>(r->accessibility) : std::nullopt;
}

std::optional<AccessibilityInfo> NativeTree::empty_accessibility(NodeId node) const {
    const NodeRecord* r = lookup(node);
    return r && r->is_native() ? std::optional<AccessibilityInfo>(AccessibilityInfo{})
                               : std::nullopt;
}

std::vector<NodeAudit> NativeTree::nodes() {
    std::vector<NodeAudit> out;
    for_each_node([&](NodeId, const NodeRecord& r) {
        if (!r.element_id || !r.is_native()) return;
        NodeAudit audit{*r.element_id, r.kind, r.accessibility};
        if (auto native = toolkit_->inspect_accessibility(*this, *r.native_view)) {
            audit.native = std::move(*native);
            audit.inspected = true;
        }
        out.push_back(std::move(audit));
    });
    return out;
}

NodeId NativeTree::find_by_id(std::string_view element_id) const {
    NodeId found{};
    for_each_node([&](NodeId id, const NodeRecord& r) {
        if (found.is_none() && r.element_id && *r.element_id == element_id) found = id;
    });
    return found;
}

// ---- Windows, snapshots and platform services ----

bool NativeTree::toggle_pane(NodeId node) {
    const NodeRecord* r = lookup(node);
    if (r == nullptr || !r->is_native()) return false;
    const WidgetRef view = *r->native_view;
    return toolkit_->toggle_sidebar(*this, view);
}

SnapshotResult NativeTree::snapshot_window() {
    return toolkit_->snapshot_window_png(*this);
}
SnapshotResult NativeTree::snapshot_root() {
    return toolkit_->snapshot_root_png(*this);
}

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
        if (e.node == node) return;
    }
    roots_.push_back(RootEntry{node, width, height});
    needs_layout_ = true;
}

void NativeTree::drop_root_entry(NodeId node) {
    std::erase_if(roots_, [&](const RootEntry& e) { return e.node == node; });
}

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

// ---- Rows ----

void NativeTree::set_list_model(NodeId list, std::shared_ptr<ListRowModel> model) {
    passes_->set_list_model(*this, list, std::move(model));
}
RowCellResult NativeTree::list_cell(NodeId list, uint64_t key, const WidgetRef& row_widget) {
    return passes_->list_cell(*this, list, key, row_widget);
}
void NativeTree::bind_list_row(NodeId list, uint64_t key, NodeId cell, OwnerKey owner,
                               std::shared_ptr<RowState> state) {
    passes_->bind_list_row(*this, list, key, cell, owner, std::move(state));
}
void NativeTree::lay_out_list_row(NodeId list, uint64_t key) {
    passes_->lay_out_list_row(*this, list, key);
}
void NativeTree::set_list_row_width(NodeId list, uint64_t key, double width) {
    passes_->set_list_row_width(*this, list, key, width);
}
std::vector<uint64_t> NativeTree::list_rows(NodeId list) const {
    std::vector<uint64_t> keys;
    if (auto it = list_models_.find(list); it != list_models_.end()) {
        for (const RowEntry& r : it->second.rows) keys.push_back(r.key);
    }
    return keys;
}
void NativeTree::unbind_list_row(NodeId list, uint64_t key) {
    passes_->unbind_list_row(*this, list, key);
}
std::vector<std::shared_ptr<RowState>> NativeTree::retarget_list_rows(
    NodeId list, const std::vector<std::pair<WidgetKey, uint64_t>>& keys) {
    return passes_->retarget_list_rows(*this, list, keys);
}
void NativeTree::refresh_list(NodeId list) {
    passes_->refresh_list(*this, list);
}
void NativeTree::refresh_list_rows(NodeId list,
                                   std::vector<qev_spec::list_update::RowRecord> records) {
    passes_->refresh_list_rows(*this, list, std::move(records));
}
void NativeTree::scroll_list_to_end(NodeId list) {
    passes_->scroll_list_to_end(*this, list);
}
void NativeTree::scroll_list_to_row(NodeId list, uint64_t index) {
    passes_->scroll_list_to_row(*this, list, index);
}
void NativeTree::set_list_values(NodeId list, std::vector<uint64_t> values) {
    passes_->set_list_values(*this, list, std::move(values));
}
std::shared_ptr<ListRowModel> NativeTree::list_model(NodeId list) const {
    auto it = list_models_.find(list);
    return it == list_models_.end() ? nullptr : it->second.model;
}
void NativeTree::set_outline_model(NodeId outline, std::shared_ptr<OutlineRowModel> model) {
    passes_->set_outline_model(*this, outline, std::move(model));
}
RowCellResult NativeTree::outline_cell(NodeId outline, uint64_t key, const WidgetRef& row_widget) {
    return passes_->outline_cell(*this, outline, key, row_widget);
}
void NativeTree::bind_outline_row(NodeId outline, uint64_t key, NodeId cell, OwnerKey owner,
                                  std::shared_ptr<RowState> state) {
    passes_->bind_outline_row(*this, outline, key, cell, owner, std::move(state));
}
void NativeTree::lay_out_outline_row(NodeId outline, uint64_t key) {
    passes_->lay_out_outline_row(*this, outline, key);
}
void NativeTree::set_outline_row_width(NodeId outline, uint64_t key, double width) {
    passes_->set_outline_row_width(*this, outline, key, width);
}
void NativeTree::unbind_outline_row(NodeId outline, uint64_t key) {
    passes_->unbind_outline_row(*this, outline, key);
}
void NativeTree::refresh_outline(NodeId outline) {
    passes_->refresh_outline(*this, outline);
}
void NativeTree::set_outline_row_expanded(NodeId outline, uint64_t key, bool expanded) {
    passes_->set_outline_row_expanded(*this, outline, key, expanded);
}
void NativeTree::set_outline_rows(NodeId outline, std::vector<uint64_t> selected_keys) {
    passes_->set_outline_rows(*this, outline, std::move(selected_keys));
}
void NativeTree::scroll_outline_to(NodeId outline, uint64_t row_key) {
    passes_->scroll_outline_to(*this, outline, row_key);
}
std::shared_ptr<OutlineRowModel> NativeTree::outline_model(NodeId outline) const {
    auto it = outline_models_.find(outline);
    return it == outline_models_.end() ? nullptr : it->second.model;
}

// ---- Transfer and menus ----

void NativeTree::make_drag_source(NodeId node, qev::AnyValue payload_provider) {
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
