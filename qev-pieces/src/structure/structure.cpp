// Show, Nothing, Spacer and the form-row layout.
#include "qev_pieces/structure.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/containers.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;
using qev_core::LayoutChildren;
using qev_core::ProposedSize;
using qev_core::Rect;
using qev_core::Size;

namespace {

// The first child at its own size for the proposal; placed at the origin.
class SingleChildLayout final : public qev_core::Layout {
  public:
    Size measure(LayoutChildren& children, std::span<const NodeId> ids,
                 ProposedSize proposal) const override {
        // A Show without a branch has no child and so asks for no room.
        if (ids.empty()) return {};
        return children.measure_child(ids.front(), proposal);
    }
    void place(LayoutChildren& children, std::span<const NodeId> ids, Rect bounds) const override {
        if (ids.empty()) return;
        const Size s = children.measure_child(ids.front(), {bounds.width, bounds.height});
        children.place_child(ids.front(), Rect{0, 0, s.width, s.height});
    }
};

// Shared with the effect, which keeps it alive after build returns.
struct ShowState {
    qev::SharedFn<bool()> condition;
    qev::SharedFn<Piece()> then;
    qev::SharedFn<Piece()> otherwise;
    NodeId node;
    // Saved at build time, because the effect runs later, when another owner may be current.
    qev_reactive::OwnerKey build_owner{};
    std::optional<qev_reactive::OwnerKey> branch;
    std::optional<bool> last;
};

// Clears the old branch (when the node still exists) and builds the branch
// for `value` under a new child of the build-time owner.
void show_branch(ShowState& state, bool value) {
    if (!tree::is_live(state.node)) return;
    if (state.branch) {
        // The field is emptied before disposal, so the same key cannot be disposed twice.
        // Disposing comes before detaching, so the branch's cleanups run while its nodes are still
        // attached.
        qev_reactive::dispose_owner(*std::exchange(state.branch, std::nullopt));
        while (tree::child_count(state.node) > 0)
            tree::detach_native(tree::first_child(state.node));
    }
    const qev::SharedFn<Piece()>& make = value ? state.then : state.otherwise;
    // A missing maker, such as no otherwise part, leaves the node empty.
    if (!make) return;
    const qev_reactive::OwnerKey owner = qev_reactive::with_owner(
        state.build_owner, [] { return qev_reactive::create_child_owner(); });
    state.branch = owner;
    const NodeId node = state.node;
    qev_reactive::with_owner(owner, [&] { make().build(node); });
}

}  // namespace

NodeId Show::build(NodeId parent) && {
    auto state = std::make_shared<ShowState>();
    state->condition = std::move(condition);
    state->then = std::move(then);
    state->otherwise = std::move(otherwise);
    state->build_owner = qev_reactive::current_owner();
    state->node = tree::mount_layout(parent, std::make_shared<SingleChildLayout>(),
                                     qev_core::LayoutAttributes{}.with_transparent(),
                                     tree::LayoutBoundary::No);
    // The first branch is built here, not in the effect, so the content is in place when build
    // returns.
    const bool first = qev_reactive::untracked([&] { return state->condition(); });
    qev_reactive::untracked([&] { show_branch(*state, first); });
    qev_reactive::create_effect(
        [state] {
            const bool value = state->condition();
            const std::optional<bool> previous = std::exchange(state->last, value);
            // The first run only subscribes to the condition and records its value. Later runs
            // rebuild only on a real flip, so a signal change that leaves the answer the same
            // keeps the branch and its state.
            if (!previous || *previous == value) return;
            qev_reactive::untracked([&] { show_branch(*state, value); });
        },
        qev_reactive::structural_priority);
    return state->node;
}

// An empty column: no children and no spacing, so it takes no space.
NodeId Nothing::build(NodeId parent) && {
    return Container(0.0, Alignment::Start, {}).build(parent);
}

NodeId Spacer::build(NodeId parent) && {
    // With no children the layout measures to nothing; the spacer attribute is what tells it apart
    // for the parent.
    return tree::mount_layout(parent, std::make_shared<SingleChildLayout>(),
                              qev_core::LayoutAttributes{}.with_spacer(), tree::LayoutBoundary::No);
}

// ---- FormRowLayout ----

namespace {
constexpr double kGap = 12.0;
constexpr double kStackGap = 6.0;
// Absorbs rounding: with 208 free, a field of 208.4 still counts as fitting, while 209 is stacked.
constexpr double kTolerance = 0.5;

bool stretches(LayoutChildren& children, NodeId child) {
    return children.layout_attributes(child).expand_width != 0;
}
}  // namespace

// The shared column only grows. Labels of 60, 90 and 70 answer 60, 90 and 90, and the first row
// picks up 90 when it asks again in place. Without a group each row uses its own label width.
double FormRowLayout::column_after(double label_width) const {
    if (!group_) return label_width;
    if (label_width > group_->label_column) group_->label_column = label_width;
    return group_->label_column;
}

// Expects the label first and the field second; fewer than two children measure to nothing. The
// place and baseline methods repeat the same stacking test, so a change to it must be made in all
// three or the reserved height will not match the placement.
Size FormRowLayout::measure(LayoutChildren& children, std::span<const NodeId> ids,
                            ProposedSize proposal) const {
    if (ids.size() < 2) return {};
    const Size label = children.measure_child(ids[0], {});
    const double column = column_after(label.width);
    if (proposal.width) {
        const double w = *proposal.width;
        // The test uses this row's own label, not the shared column, so a wide label elsewhere
        // does not make this row stack. At width 300 with a label of 80, 208 is left for the
        // field.
        const double beside = std::max(0.0, w - label.width - kGap);
        const Size trial = children.measure_child(ids[1], {beside, std::nullopt});
        if (trial.width > beside + kTolerance) {
            const Size stacked = children.measure_child(ids[1], {w, std::nullopt});
            return {w, label.height + kStackGap + stacked.height};
        }
    }
    // The final field width does use the shared column: with a column of 100, the same row gives
    // the field 188.
    const Size field =
        proposal.width ? children.measure_child(
                             ids[1], {std::max(0.0, *proposal.width - column - kGap), std::nullopt})
                       : children.measure_child(ids[1], {});
    double height = std::max(label.height, field.height);
    const auto lb = children.child_baseline(ids[0], label.width, label.height);
    const auto fb = children.child_baseline(ids[1], field.width, field.height);
    if (lb && fb) {
        // Lining up baselines can need more height than either child. A label 20 high with its
        // baseline at 16 and a field 24 high with its baseline at 12 need 16 + 12 = 28.
        const double ascent = std::max(*lb, *fb);
        const double descent = std::max(label.height - *lb, field.height - *fb);
        height = std::max(height, ascent + descent);
    }
    double width = column + kGap + field.width;
    // Fills the offered width, but may exceed it when the column and field do not fit.
    if (proposal.width && *proposal.width > width) width = *proposal.width;
    return {width, height};
}

void FormRowLayout::place(LayoutChildren& children, std::span<const NodeId> ids,
                          Rect bounds) const {
    if (ids.size() < 2) return;
    const double w = bounds.width;
    const Size label = children.measure_child(ids[0], {});
    const double column = column_after(label.width);
    const double beside = std::max(0.0, w - label.width - kGap);
    const Size trial = children.measure_child(ids[1], {beside, std::nullopt});
    if (trial.width > beside + kTolerance) {
        const Size field = children.measure_child(ids[1], {w, std::nullopt});
        children.place_child(ids[0], Rect{0, 0, std::min(label.width, w), label.height});
        // A stretching field takes the full width; others keep their own, capped at the row.
        const double fw = stretches(children, ids[1]) ? w : std::min(field.width, w);
        children.place_child(ids[1], Rect{0, label.height + kStackGap, fw, field.height});
        return;
    }
    const double available = std::max(0.0, w - column - kGap);
    const Size field = children.measure_child(ids[1], {available, std::nullopt});
    const auto lb = children.child_baseline(ids[0], label.width, label.height);
    const auto fb = children.child_baseline(ids[1], field.width, field.height);
    double label_y = 0;
    double field_y = 0;
    if (lb && fb) {
        // Centres the aligned pair as one block. With the 28-high pair from measure in 40 of
        // height, top is 6, the label goes to 6 and the field to 10, and both baselines land on
        // 22.
        const double ascent = std::max(*lb, *fb);
        const double block = ascent + std::max(label.height - *lb, field.height - *fb);
        const double top = std::max(0.0, (bounds.height - block) * 0.5);
        label_y = top + ascent - *lb;
        field_y = top + ascent - *fb;
    } else {
        // Without both baselines there is nothing to align, so each child is centred on its own.
        label_y = std::max(0.0, (bounds.height - label.height) * 0.5);
        field_y = std::max(0.0, (bounds.height - field.height) * 0.5);
    }
    // Labels end at the column's right edge: an 80 wide label in a column of 100 starts at 20.
    children.place_child(
        ids[0], Rect{std::max(0.0, column - label.width), label_y, label.width, label.height});
    const double fw = stretches(children, ids[1]) ? available : std::min(field.width, available);
    children.place_child(ids[1], Rect{column + kGap, field_y, fw, field.height});
}

std::optional<double> FormRowLayout::baseline(LayoutChildren& children, std::span<const NodeId> ids,
                                              double width, double) const {
    if (ids.size() < 2) return std::nullopt;
    const Size label = children.measure_child(ids[0], {});
    const double column = column_after(label.width);
    const double beside = std::max(0.0, width - label.width - kGap);
    const Size trial = children.measure_child(ids[1], {beside, std::nullopt});
    const auto lb = children.child_baseline(ids[0], label.width, label.height);
    // Stacked, the label sits at the top of the row, so its baseline is the row's without any
    // offset.
    if (trial.width > beside + kTolerance) return lb;
    const Size field =
        children.measure_child(ids[1], {std::max(0.0, width - column - kGap), std::nullopt});
    const auto fb = children.child_baseline(ids[1], field.width, field.height);
    // The larger value is the line both children share, counted from the top of the aligned block.
    // Without a field baseline the label's is used, which may itself be absent.
    if (lb && fb) return std::max(*lb, *fb);
    return lb;
}

}  // namespace qev_pieces
