// The measure and place passes, the LayoutChildren they hand to layouts, and
// the flush that runs them over every root.
#include <cmath>
#include <utility>

#include "qev_core/frame/core_passes.hpp"
#include "qev_core/layout/single_child_layouts.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "tree/tree_state.hpp"

namespace qev_core::frame {

namespace {

// The tree's view for one layout call of one node.
class TreeLayoutChildren final : public LayoutChildren {
  public:
    // `offset` is where the node's children start within the nearest native ancestor, and `size`
    // supplies the width for mirroring. Both matter for placing alone, so measure and baseline
    // calls pass zeros.
    TreeLayoutChildren(CorePasses& passes, tree::NativeTree& tree, NodeId node, Offset offset,
                       Size size) noexcept
        : passes_(passes), tree_(tree), node_(node), offset_(offset), size_(size) {}

    Size measure_child(NodeId child, ProposedSize proposal) override {
        return passes_.layout_measure(tree_, child, proposal);
    }
    void place_child(NodeId child, Rect frame) override {
        // Mirrored within this node's width before layout_place adds the offset, so the frame
        // stays relative to the node.
        if (passes_.right_to_left()) frame = mirrored(frame, size_.width);
        passes_.layout_place(tree_, child, frame, Position::ByLayout, offset_);
    }
    void place_child_unmirrored(NodeId child, Rect frame) override {
        passes_.layout_place(tree_, child, frame, Position::ByLayout, offset_);
    }
    LayoutAttributes layout_attributes(NodeId child) override {
        const tree::NodeRecord* r = tree_.lookup(child);
        return r ? r->layout_attributes : LayoutAttributes{};
    }
    std::vector<NodeId> id_list(NodeId node) override {
        const tree::NodeRecord* r = tree_.lookup(node);
        return r ? r->children : std::vector<NodeId>{};
    }
    Size native_size(ProposedSize proposal) override {
        const tree::NodeRecord* r = tree_.lookup(node_);
        if (!r || !r->is_native()) return Size{};
        // Widget and name are copied out first: the toolkit call receives the tree and could
        // change or remove the record behind `r`.
        const tree::WidgetRef widget = *r->native_view;
        const std::string name = r->kind;
        const qev_spec::NodeKind kind{r->piece_kind, name};
        return tree_.toolkit().measure_label(tree_, widget, kind, proposal);
    }
    std::optional<double> child_baseline(NodeId child, double width, double height) override {
        return passes_.node_baseline(tree_, child, width, height);
    }
    void set_fixed_size(double width, double height) override {
        tree::NodeRecord* r = tree_.lookup(node_);
        if (!r) return;
        // Recorded for a node without a widget too; the toolkit hears of it only when there is
        // one.
        r->content_size = Size{width, height};
        if (!r->is_native()) return;
        const tree::WidgetRef widget = *r->native_view;
        tree_.toolkit().set_content_size(tree_, widget, width, height);
    }
    void report_overflow() override {}

  private:
    CorePasses& passes_;
    tree::NativeTree& tree_;
    NodeId node_;
    Offset offset_;
    Size size_;
};

}  // namespace

CorePasses::CorePasses() : CorePasses(Hooks{}) {}

CorePasses::CorePasses(Hooks hooks)
    : hooks_(std::move(hooks)),
      list_cell_layout_(std::make_shared<layout::PassThroughLayout>()),
      outline_cell_layout_(std::make_shared<layout::OutlineRowLayout>()),
      window_root_layout_(std::make_shared<layout::PassThroughLayout>()) {}

bool CorePasses::right_to_left() const {
    if (hooks_.right_to_left) return hooks_.right_to_left();
    // Reads the stored answer without deriving it, so a value other than 0 or 1 counts as left to
    // right here.
    return core_state().rtl_override == 1;
}

std::optional<Rect> CorePasses::applied_frame(NodeId node) const {
    const auto it = applied_frames_.find(node);
    if (it == applied_frames_.end()) return std::nullopt;
    return it->second;
}

// Answers from the node's cache when it is clean and the rounded proposal matches, and otherwise
// runs its layout, which calls back here for the children. Keys count tenths, so widths of 100 and
// 100.04 both become 1000 and share an entry. A missing node, or one without a layout, measures
// zero.
Size CorePasses::layout_measure(tree::NativeTree& tree, NodeId node, ProposedSize proposal) {
    tree::NodeRecord* r = tree.lookup(node);
    if (!r) return Size{};
    const uint64_t wk = measure_key(proposal.width);
    const uint64_t hk = measure_key(proposal.height);
    if (!r->needs_layout) {
        for (const tree::MeasureCacheEntry& e : r->measure_cache) {
            if (e.width_key == wk && e.height_key == hk) return Size{e.width, e.height};
        }
    }

    // The layout handle and child list are copied because measuring re-enters the tree, and `r`
    // may not survive that.
    const LayoutHandle layout = r->layout;
    const std::vector<NodeId> ids = r->children;
    Size result{};
    if (layout) {
        TreeLayoutChildren children(*this, tree, node, Offset{}, Size{});
        result = layout->measure(children, ids, proposal);
    }

    // Looked up again, since the node may have gone while its layout ran; the result is still
    // returned.
    if ((r = tree.lookup(node)) != nullptr) {
        r->needs_layout = false;
        // At most four proposals are kept: a fifth empties the cache and is then its sole entry.
        if (r->measure_cache.size() >= 4) r->measure_cache.clear();
        r->measure_cache.push_back(tree::MeasureCacheEntry{wk, hk, result.width, result.height});
    }
    return result;
}

// Moves the node's widget if needed, records the frame, then places the children inside it.
// `frame` is relative to the parent, and `offset` adds up the positions of non-native ancestors,
// which have no widget to carry their children. A non-native node at (20, 30) with a native child
// at (5, 5) puts that child's widget at (25, 35); the child's own children start again from zero.
void CorePasses::layout_place(tree::NativeTree& tree, NodeId node, Rect frame, Position position,
                              Offset offset) {
    tree::NodeRecord* r = tree.lookup(node);
    if (!r) return;
    const Rect placed{offset.x + frame.x, offset.y + frame.y, frame.width, frame.height};
    const bool native = r->is_native();
    const Offset children_offset = native ? Offset{} : Offset{placed.x, placed.y};

    // Covers, and nodes whose container owns their position, such as the roots in flush, are not
    // moved here. Their frame is still recorded and their children are still placed.
    const bool is_cover = native && r->is(qev_spec::PieceKind::Cover);
    if (!is_cover && position == Position::ByLayout && native &&
        frame_differs(applied_frame(node), placed)) {
        // Compared with where the widget was last put, not with the layout
        // frame: otherwise many small steps would each stay below the
        // tolerance and the widget would drift away from its layout.
        applied_frames_[node] = placed;
        const tree::WidgetRef widget = *r->native_view;
        // Read before the move, because move_child receives the tree and may leave `r` stale.
        const bool is_canvas = r->is(qev_spec::PieceKind::Canvas);
        tree.toolkit().move_child(tree, widget, placed, tree.animation_in_force(node));
        if (is_canvas) post_resized(node, placed.width, placed.height);
    }

    if ((r = tree.lookup(node)) == nullptr) return;
    const std::optional<Rect> previous = r->frame;
    r->frame = placed;
    // Row cells depend on the list's width, so a change of height alone does not lay them out
    // again. A first placement has no previous frame and skips this as well.
    if (r->is(qev_spec::PieceKind::List) && previous &&
        std::fabs(placed.width - previous->width) > frame_tolerance) {
        for (uint64_t key : tree.list_rows(node)) lay_out_list_row(tree, node, key);
        if ((r = tree.lookup(node)) == nullptr) return;
    }

    const LayoutHandle layout = r->layout;
    if (!layout) return;
    const std::vector<NodeId> ids = r->children;
    TreeLayoutChildren children(*this, tree, node, children_offset, placed.size());
    // The layout sees its own area from the origin; the node's position reaches the children
    // through children_offset.
    layout->place(children, ids, Rect{0.0, 0.0, placed.width, placed.height});
}

// A native node without children is asked through the toolkit, any other node through its layout.
// One answer is cached per node, under the same rounded keys as measuring. An absent baseline is
// cached too, which is why the entry carries a `computed` flag. The needs_layout mark bypasses the
// cache and is left for layout_measure to clear.
std::optional<double> CorePasses::node_baseline(tree::NativeTree& tree, NodeId node, double width,
                                                double height) {
    tree::NodeRecord* r = tree.lookup(node);
    if (!r) return std::nullopt;
    const uint64_t wk = measure_key(width);
    const uint64_t hk = measure_key(height);
    const tree::BaselineCache& cache = r->baseline_cache;
    if (!r->needs_layout && cache.computed && cache.width_key == wk && cache.height_key == hk) {
        return cache.baseline;
    }

    std::optional<double> result;
    if (r->is_native() && r->children.empty()) {
        const tree::WidgetRef widget = *r->native_view;
        const std::string name = r->kind;
        const qev_spec::NodeKind kind{r->piece_kind, name};
        result = tree.toolkit().native_baseline(tree, widget, kind, width, height);
    } else if (r->layout) {
        const LayoutHandle layout = r->layout;
        const std::vector<NodeId> ids = r->children;
        TreeLayoutChildren children(*this, tree, node, Offset{}, Size{});
        result = layout->baseline(children, ids, width, height);
    }
    if ((r = tree.lookup(node)) != nullptr) {
        r->baseline_cache = tree::BaselineCache{true, wk, hk, result};
    }
    return result;
}

void CorePasses::flush(tree::NativeTree& tree) {
    if (!tree.needs_layout()) return;
    // Cleared before the work, so that a request raised during the passes is not wiped out at the
    // end.
    tree.clear_needs_layout();

    // The root list may change while roots are laid out; read it afresh.
    for (std::size_t i = 0; i < tree.roots().size(); ++i) {
        const tree::RootEntry root = tree.roots()[i];
        // The measured size is not used: a root takes the full size of its entry. The call fills
        // the measure caches before placing starts.
        layout_measure(tree, root.node, ProposedSize{root.width, root.height});
        layout_place(tree, root.node, Rect{0.0, 0.0, root.width, root.height},
                     Position::OwnedByContainer, Offset{});
    }

    // Marked rows: outlines first, then lists.
    const auto marked_rows = [&tree](auto& table) {
        // Keys are collected before any row is laid out, since that work receives the tree and
        // could change the table being walked.
        std::vector<std::pair<NodeId, uint64_t>> rows;
        for (auto& [node, entry] : table) {
            for (const tree::RowEntry& row : entry.rows) {
                const tree::NodeRecord* cell = tree.lookup(row.cell);
                if (cell && cell->needs_layout) rows.emplace_back(node, row.key);
            }
        }
        return rows;
    };
    for (const auto& [outline, key] : marked_rows(tree::TreeState::outline_models(tree))) {
        lay_out_outline_row(tree, outline, key);
    }
    // Collected after the outline rows are done, so list rows marked by that work are included.
    for (const auto& [list, key] : marked_rows(tree::TreeState::list_models(tree))) {
        lay_out_list_row(tree, list, key);
    }

    // The queue is emptied by taking it over; removals added by the hooks below go into the new
    // queue, not the vector being walked.
    std::vector<tree::PendingRemoval> removals =
        std::exchange(tree::TreeState::pending_removals(tree), {});
    for (tree::PendingRemoval& removal : removals) {
        // The hook runs while the toolkit still holds the widget; releasing it first would hand
        // the hook a widget already let go.
        tree.toolkit().call_named_hook(tree, removal.kind, removal.widget);
        tree.toolkit().release_widget(tree, removal.widget);
        removal.widget.reset();
    }
    // Both clean-ups go through whole maps, so they wait for a removal or for more mapped widgets
    // than live nodes, a sign of leftover entries.
    if (!removals.empty() || cell_of_widget_.size() > tree.live_count()) {
        forget_applied_frames_of_dead_nodes(tree);
        forget_dead_cells(tree);
    }
}

void CorePasses::post_resized(NodeId node, double width, double height) {
    tree::NodeEvent event{std::in_place_type<tree::events::Resized>, width, height};
    // Inside a flush the tree is borrowed: the event is queued and delivered
    // once the accessor releases the tree.
    if (hooks_.post_event) {
        hooks_.post_event(node, std::move(event));
    } else {
        tree::post_event(node.pack(), std::move(event));
    }
}

void CorePasses::forget_applied_frames_of_dead_nodes(const tree::NativeTree& tree) {
    std::erase_if(applied_frames_, [&tree](const auto& item) { return !tree.is_live(item.first); });
}

}  // namespace qev_core::frame
