// The node arena and the tree's structure: construction, the arena helpers
// the operations and passes share, and building and linking nodes. Node
// services, reads, windows and rows are in native_tree_*.cpp, value
// snapshots in value_snapshot.cpp.
#include "qev_core/tree/native_tree.hpp"

#include <algorithm>
#include <unordered_map>

#include "qev/panic.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"
#include "tree/deferred_disposal.hpp"
#include "tree/value_snapshot.hpp"

namespace qev_core::tree {
namespace {

// The node itself and at most 15 single-child descendants.
constexpr int kNativeChainLimit = 16;
// The children-list entries a search for a widget's predecessor may visit
// before it leaves the answer to the full count.
constexpr std::size_t kPredecessorBudget = 64;

}  // namespace

// A field set in the update replaces the old one and an unset field keeps it. The two flags are
// combined with OR, so merging can turn them on but not off: hidden=true merged with hidden=false
// stays hidden.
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
    // Reached only by a value that no case names, which a cast from an integer can produce.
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
    // As a layout boundary the root is where invalidate_chain stops at the latest on an unbroken
    // path.
    r.layout_boundary = true;
    r.value.enabled = 0;
    // The content widget is optional, but as long as the root has none, nearest_native_ancestor
    // panics whenever it has to fall back on the root.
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

// Removes a node with everything below it, using an explicit stack so that deep trees do not
// recurse. Besides the children it follows the cells in the list and outline row tables. Owners
// and widgets are only handed to waiting lists here, since cleanups must not run while the tree is
// held.
void NativeTree::remove_subtree(NodeId root) {
    // Makes the index remembered in last_attach_ unusable, because removing widgets shifts the
    // ones after them.
    ++removals_;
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
        // An id can come up twice, for instance as a row's cell and as a child; the second time
        // its record is gone and there is nothing left to do.
        if (!record) continue;
        // A list cell owns the owner the row tables made with it; it goes
        // with the cell, once the tree has been released.
        if (record->is(qev_spec::PieceKind::ListCell)) defer_owner_disposal(record->owner);
        // The counter lets animation_in_force skip its walk when no node has an override, so it
        // has to drop with each record that had one.
        if (record->animation && animation_overrides_ > 0) --animation_overrides_;
        if (record->native_view) {
            if (!record->is(qev_spec::PieceKind::ListCell)) {
                pending_removals_.push_back(
                    PendingRemoval{record->kind, std::move(*record->native_view)});
            }
            record->native_view.reset();  // a list cell's widget belongs to the list widget
        }
        // Pushed in reverse so that they are popped in order: for children a, b the stack yields a
        // and its subtree before b.
        for (auto it = record->children.rbegin(); it != record->children.rend(); ++it) {
            stack.push_back(*it);
        }
    }
}

// Marks the node and its ancestors up to and including the nearest layout boundary. For leaf, row,
// boundary, root, the first three lose their cached measurements and the root keeps its own. A
// parent index of 0xFFFFFFFF or a node that is its own parent also ends the walk. The tree-wide
// flag is set even when the node is gone.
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

// Works downwards and ignores layout boundaries. It leaves the ancestors and needs_layout_
// untouched, so a caller that wants a layout pass must ask for it separately.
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

// The start node counts as its own ancestor here, so a native start is the answer at once. A
// broken or finished parent chain falls back on the first root, and the panic guarantees callers
// that the result has a widget to dereference.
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

// Collects the topmost widgets below the node in child order, without the node itself. The search
// stops at each widget, because those further down belong to that widget. With children A (native,
// holding C) and P (plain, holding B), the result is A, B.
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
// Searches by the children lists, not the parent links, and does not test the root itself; the
// caller has already compared it with the target.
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

// Adds to count the widgets that come before the target in child order, so the caller starts it at
// zero. Only the child whose subtree holds the target is entered; earlier siblings add one if
// native, else the number of topmost widgets under them. When the target is not found, count has
// taken in all of those under the node.
bool NativeTree::count_before_in_subtree(NodeId node, NodeId target, std::size_t& count) const {
    const NodeRecord* r = lookup(node);
    if (r == nullptr) return false;
    for (NodeId child : r->children) {
        ++sibling_visits_;
        if (child == target) return true;
        const NodeRecord* c = lookup(child);
        if (c == nullptr) continue;
        if (subtree_contains(*this, child, target))
            return count_before_in_subtree(child, target, count);
        count += c->is_native() ? 1 : native_views_under(child).size();
    }
    return false;
}

// Finds the last topmost widget below the node by scanning from the end. None means the subtree
// was searched and has no widget; Unknown means the shared budget ran out, and callers must pass
// it up rather than treat it as None.
NativeTree::NativePredecessor NativeTree::last_native_in(NodeId node, std::size_t& budget) const {
    using Kind = NativePredecessor::Kind;
    const NodeRecord* r = lookup(node);
    if (r == nullptr) return {Kind::None, {}};
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) {
        ++sibling_visits_;
        // Zero is tested first because decrementing an unsigned zero would wrap round to a huge
        // budget.
        if (budget == 0 || --budget == 0) return {Kind::Unknown, {}};
        const NodeRecord* c = lookup(*it);
        if (c == nullptr) continue;
        if (c->is_native()) return {Kind::Native, *it};
        const NativePredecessor inner = last_native_in(*it, budget);
        if (inner.kind != Kind::None) return inner;
    }
    return {Kind::None, {}};
}

// Finds the widget directly before the target inside the container. It climbs from the target and
// at each level looks through the earlier siblings, nearest first, so the first widget met is the
// answer. Reaching the container without one gives None: the target comes first.
NativeTree::NativePredecessor NativeTree::native_predecessor(NodeId container,
                                                             NodeId target) const {
    using Kind = NativePredecessor::Kind;
    // One budget covers all levels and the nested searches. Starting at 64, it reaches zero on the
    // 64th entry, which turns the answer into Unknown and leaves the position to
    // native_index_before.
    std::size_t budget = kPredecessorBudget;
    for (NodeId node = target; node != container;) {
        const NodeRecord* r = lookup(node);
        if (r == nullptr || r->parent == node) return {Kind::Unknown, {}};
        const NodeId parent = r->parent;
        const NodeRecord* p = lookup(parent);
        if (p == nullptr) return {Kind::Unknown, {}};
        // A child just attached is found at once from the end.
        auto it = p->children.rbegin();
        for (;; ++it) {
            if (it == p->children.rend() || --budget == 0) return {Kind::Unknown, {}};
            ++sibling_visits_;
            if (*it == node) break;
        }
        for (++it; it != p->children.rend(); ++it) {
            ++sibling_visits_;
            if (--budget == 0) return {Kind::Unknown, {}};
            const NodeRecord* c = lookup(*it);
            if (c == nullptr) continue;
            if (c->is_native()) return {Kind::Native, *it};
            const NativePredecessor inner = last_native_in(*it, budget);
            if (inner.kind != Kind::None) return inner;
        }
        node = parent;
    }
    return {Kind::None, {}};
}

std::size_t NativeTree::native_index_before(NodeId ancestor, NodeId target) const {
    // The path from the target up to the ancestor, by the parent links; at
    // each level only the siblings before the path are counted.
    std::vector<NodeId> path{target};
    // A path without repeats cannot be longer than the number of nodes in the arena, so the size
    // test ends the climb if the parent links form a loop.
    for (NodeId current = target; current != ancestor && path.size() <= arena_.size();) {
        const NodeRecord* r = lookup(current);
        if (r == nullptr || r->parent == current || r->parent.index == 0xFFFFFFFFu) {
            path.clear();
            break;
        }
        current = r->parent;
        path.push_back(current);
    }
    if (!path.empty() && path.back() == ancestor) {
        std::size_t count = 0;
        bool found = true;
        // Walks the path from the ancestor down. If the ancestor holds A (native) and P (plain),
        // and P holds B (native) and the target, the path is target, P, ancestor: the first level
        // counts A, the second B, and the target's index is 2.
        for (std::size_t level = path.size() - 1; level > 0 && found; --level) {
            const NodeRecord* r = lookup(path[level]);
            const NodeId next = path[level - 1];
            found = false;
            for (NodeId child : r->children) {
                ++sibling_visits_;
                if (child == next) {
                    found = true;
                    break;
                }
                const NodeRecord* c = lookup(child);
                if (c == nullptr) continue;
                count += c->is_native() ? 1 : native_views_under(child).size();
            }
        }
        if (found) return count;
    }
    // A parent link that its parent's children do not list: the search of
    // the whole subtree gives the answer.
    std::size_t count = 0;
    // The return value is not needed: if the target is not found, count already covers the widgets
    // under the ancestor, so the index points behind the last one.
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
            // A moved-from optional still holds a value, so the reset is what makes the node read
            // as having no id. A node without an id is skipped, so hiding twice keeps the first
            // stash.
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
            // An id assigned while the node was hidden wins over the stashed one. Either way the
            // stash is emptied, so a second restore changes nothing.
            if (!r->element_id) r->element_id = std::move(r->stashed_element_id);
            r->stashed_element_id.reset();
        }
        stack.insert(stack.end(), r->children.begin(), r->children.end());
    }
}

std::optional<AnimationSetting> NativeTree::animation_in_force(NodeId node) const {
    // The thread-wide setting beats any override in the tree, the node's own included. Only
    // without it does the nearest override count, from the node upwards.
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

// Follows a line of single children down to the first widget. A node with no child or with several
// ends the search, as the widget would not be unambiguous. Sixteen nodes are tested including the
// start, so a widget 15 levels below is found and one 16 levels below is not.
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

NodeId NativeTree::create_node(std::string_view kind, qev::AnyRef props, LayoutHandle layout,
                               LayoutAttributes attributes, Realise realise,
                               LayoutBoundary boundary, OwnerKey owner) {
    NodeRecord r;
    r.set_kind(kind);
    r.layout = std::move(layout);
    r.owner = owner;
    r.layout_attributes = attributes;
    r.layout_boundary = boundary == LayoutBoundary::Yes;
    // The value snapshot is taken while the props are still at hand; the record keeps no reference
    // to them.
    if (props.has_value()) seed_value(r.piece_kind, props, r.value);
    // Built before the record is moved into the arena on the next line, as it reads the piece kind
    // from it.
    const qev_spec::NodeKind node_kind{r.piece_kind, kind};
    const NodeId id = insert(std::move(r));
    if (realise == Realise::Yes) {
        std::optional<WidgetRef> widget =
            toolkit_->build_widget(*this, node_kind, props, id.pack());
        // The toolkit receives the tree and may have changed it, so the record is looked up afresh
        // instead of keeping a pointer across the call. With no widget or an empty reference the
        // node stays without a native view, and attach treats it like a pure layout node.
        if (NodeRecord* rec = lookup(id); rec != nullptr && widget && *widget) {
            rec->native_view = std::move(*widget);
        }
    }
    return id;
}

void NativeTree::attach(NodeId parent, NodeId child) {
    const NodeRecord* p = lookup(parent);
    // Appends. For a missing parent the position does not matter, since attach_at panics on it.
    attach_at(parent, child, p ? p->children.size() : 0);
}

// Links a child into the parent's list and puts the topmost widgets of its subtree into the
// nearest native container. The child must not be listed by another parent, because only its
// parent link is rewritten here.
void NativeTree::attach_at(NodeId parent, NodeId child, std::size_t position) {
    NodeRecord* p = lookup(parent);
    if (p == nullptr) qev::panic("attach to missing parent");
    // A position past the end is clamped: 9 in a list of three appends at 3.
    p->children.insert(
        p->children.begin() + static_cast<std::ptrdiff_t>(std::min(position, p->children.size())),
        child);
    NodeRecord* c = lookup(child);
    if (c == nullptr) qev::panic("attach missing child");
    c->parent = parent;

    const NodeId container = nearest_native_ancestor(parent);
    std::vector<NodeId> natives =
        c->is_native() ? std::vector<NodeId>{child} : native_views_under(child);
    // A subtree without widgets gives the toolkit nothing to do; only the layout above it becomes
    // stale.
    if (natives.empty()) {
        invalidate_chain(parent);
        return;
    }
    // The widgets of one subtree are consecutive in their container's: the
    // first one's index is found once, from the widget before it when that is
    // the one attached last.
    std::optional<std::size_t> index;
    const NativePredecessor before = native_predecessor(container, natives.front());
    if (before.kind == NativePredecessor::Kind::None) {
        index = 0;
    } else if (before.kind == NativePredecessor::Kind::Native && last_attach_ &&
               last_attach_->removals == removals_ && last_attach_->container == container &&
               last_attach_->native == before.node) {
        // If the widget attached last sits at index 4 and is the direct predecessor, the new one
        // goes to 5 without counting siblings. This keeps building a long list by appending from
        // recounting it for each child.
        index = last_attach_->index + 1;
    }
    if (!index) index = native_index_before(container, natives.front());
    // Remembered and cleared before the toolkit runs. A nested attach would fill last_attach_
    // again and a removal would raise removals_, and either one tells the check after the loop
    // that the indices may be out of date.
    const uint64_t removals = removals_;
    last_attach_.reset();
    for (NodeId n : natives) {
        // Both records are looked up in each round, as the preceding toolkit call may have changed
        // the tree. The widget references are copied so that the call does not depend on the
        // records.
        const WidgetRef container_view = *lookup(container)->native_view;
        const NodeRecord& nr = require_live(n, "a collected native view is gone");
        if (!nr.is_native()) qev::panic("a node collected as native has no native view");
        const WidgetRef child_view = *nr.native_view;
        toolkit_->attach_child(*this, container_view, child_view, (*index)++);
    }
    // A toolkit call that changed the tree meanwhile leaves no record.
    if (!last_attach_ && removals_ == removals)
        last_attach_ = LastAttach{removals, container, natives.back(), *index - 1};
    else
        last_attach_.reset();
    // Only a single widget can be the end of a single-child chain, so with several there is no one
    // view to carry an ancestor's gestures.
    if (natives.size() == 1) hand_down_gestures(parent, natives.front());
    invalidate_chain(parent);
}

// Installs on a newly attached widget the gestures that nodes above it were given while they had
// no view. The climb stops at the first native ancestor, whose gestures belong to its own view.
void NativeTree::hand_down_gestures(NodeId parent, NodeId native) {
    // Only nodes without a view of their own, each with this one child, can
    // reach the new view; the search from each must find it within its limit.
    NodeId current = parent;
    for (int depth = 0; depth < kNativeChainLimit; ++depth) {
        const NodeRecord* r = lookup(current);
        if (r == nullptr || r->is_native() || r->children.size() != 1 || r->parent == current)
            return;
        if (r->gestures != 0 && search_native_chain(current) == native) {
            const uint8_t gestures = r->gestures;
            for (uint8_t kind = 0; kind < 8; ++kind) {
                // Each bit stands for the gesture kind of the same number: a mask of 5 installs
                // kinds 0 and 2.
                if ((gestures & (1u << kind)) == 0) continue;
                const NodeRecord* n = lookup(native);
                if (n == nullptr || !n->is_native()) return;
                const WidgetRef view = *n->native_view;
                // The target passed on is the node that has the gestures, not the widget, so the
                // toolkit can tell which node each gesture belongs to.
                toolkit_->install_gestures(*this, view, current.pack(), GestureKind{kind});
            }
        }
        current = r->parent;
    }
}

void NativeTree::set_children(NodeId node, std::vector<NodeId> children) {
    if (NodeRecord* r = lookup(node)) {
        // An unchanged list returns before any layout is invalidated.
        if (r->children == children) return;
        r->children = std::move(children);
        // Reordering moves widgets just as a removal does. After A, B becomes B, A, a remembered
        // index 1 for B would be wrong, and raising the counter retires it.
        ++removals_;
    }
    const NodeId container = nearest_native_ancestor(node);
    for (NodeId n : native_views_under(container)) {
        const NodeRecord& nr = require_live(n, "a collected native view is gone");
        if (!nr.is_native()) qev::panic("a node collected as native has no native view");
    }
    invalidate_chain(node);
}

// Unlinks the child, detaches its widgets and only then removes the records, because the toolkit
// calls need the widget references those records hold. An id that is no longer live still goes
// through remove_subtree, which clears any row tables and handlers kept under it.
void NativeTree::detach(NodeId child) {
    const NodeRecord* c = lookup(child);
    const NodeId parent = c ? c->parent : NodeId{};
    if (NodeRecord* p = lookup(parent)) {
        std::erase(p->children, child);
    }
    // The container: the nearest native node from the parent up, else the
    // first root when it has a widget, else none.
    std::optional<NodeId> container;
    // Unlike nearest_native_ancestor this walk does not panic when nothing native is found: the
    // widgets then simply have no container to be taken out of.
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
        // Only the topmost widgets are detached from the container; those nested inside them leave
        // together with the widget that holds them.
        for (NodeId n : natives) {
            const NodeRecord& nr = require_live(n, "a collected native view is gone");
            if (!nr.is_native()) qev::panic("a node collected as native has no native view");
            const WidgetRef view = *nr.native_view;
            toolkit_->detach_child(*this, container_view, view);
        }
    }
    const bool was_live = c != nullptr;
    remove_subtree(child);
    // The chain starts at the parent because the child's record is gone by now. The tree-wide flag
    // on the next line is set even when there was no parent to invalidate.
    if (was_live && parent.index != 0xFFFFFFFFu) invalidate_chain(parent);
    needs_layout_ = true;
}

}  // namespace qev_core::tree
