// A scripted LayoutChildren for testing layouts without a tree: each child
// answers its measure from a function, and every measure and placement is
// recorded in order.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "qev_core/layout/layout.hpp"

namespace layout_test {

using qev_core::LayoutAttributes;
using qev_core::NodeId;
using qev_core::ProposedSize;
using qev_core::Rect;
using qev_core::Size;

// The frame is stored exactly as the layout passed it. No mirroring is computed here; the flag
// only tells which of the two calls was made.
struct Placement {
    NodeId id;
    Rect frame;
    bool mirrored = true;  // placed through place_child rather than place_child_unmirrored
};

struct MeasureCall {
    NodeId id;
    ProposedSize proposal;
};

// A test adds children, hands their ids to a layout and then reads the records. Ids are unique
// only within one instance: the first child of any instance has version 1 and index 1, so ids must
// not be carried from one to another.
class FakeChildren final : public qev_core::LayoutChildren {
  public:
    using MeasureFn = std::function<Size(ProposedSize)>;
    using BaselineFn = std::function<std::optional<double>(double, double)>;

    // The baseline function may be empty, which stands for a child without a baseline. The child
    // list is filled only for transparent nodes.
    struct Child {
        MeasureFn measure;
        LayoutAttributes attributes;
        BaselineFn baseline;
        std::vector<NodeId> children;
    };

    // A child that answers the same size whatever it is proposed.
    NodeId fixed(Size s, LayoutAttributes a = {}) {
        return add([s](ProposedSize) { return s; }, a);
    }
    // A child as wide as it likes, but no wider than a proposed width.
    NodeId shrinkable(Size s, LayoutAttributes a = {}) {
        return add(
            [s](ProposedSize p) {
                // A child 100 wide answers 60 when proposed 60, and 100 when proposed 150 or
                // nothing. The height ignores the proposal.
                return Size{p.width && *p.width < s.width ? *p.width : s.width, s.height};
            },
            a);
    }
    // A child that takes whatever it is proposed, with fallbacks when unconstrained.
    NodeId filling(Size fallback, LayoutAttributes a = {}) {
        return add(
            [fallback](ProposedSize p) {
                return Size{p.width.value_or(fallback.width), p.height.value_or(fallback.height)};
            },
            a);
    }
    // Indices start at 1 and are not reused, since no node is ever removed.
    NodeId add(MeasureFn fn, LayoutAttributes a = {}) {
        const NodeId id{1, next_index_++};
        nodes_[id] = Child{std::move(fn), a, nullptr, {}};
        return id;
    }
    // The inner ids are given out by id_list; the node itself measures 0 by 0. They must come from
    // this same instance to be found.
    NodeId transparent(std::vector<NodeId> inner) {
        const NodeId id =
            add([](ProposedSize) { return Size{}; }, LayoutAttributes{}.with_transparent());
        nodes_[id].children = std::move(inner);
        return id;
    }
    // Passing nullopt gives a child that is asked for its baseline and has none, with the same
    // answer as a child that was never given one.
    void set_baseline(NodeId id, std::optional<double> b) {
        nodes_[id].baseline = [b](double, double) { return b; };
    }
    void set_baseline(NodeId id, BaselineFn fn) { nodes_[id].baseline = std::move(fn); }

    // The running node's own native view, for NativeLayout.
    MeasureFn native = [](ProposedSize) { return Size{}; };

    std::vector<MeasureCall> measures;
    std::vector<Placement> placements;
    int overflow_reports = 0;
    std::optional<Size> fixed_size;

    // The last placement wins when a node was placed more than once; a node that was never placed
    // gives nullopt.
    std::optional<Rect> frame_of(NodeId id) const {
        std::optional<Rect> last;
        for (const Placement& p : placements) {
            if (p.id == id) last = p.frame;
        }
        return last;
    }
    int measure_count(NodeId id) const {
        int n = 0;
        for (const MeasureCall& m : measures) n += m.id == id ? 1 : 0;
        return n;
    }
    // The children and their ids survive, so a test can measure, clear, and then look at what
    // placing alone does.
    void clear_records() {
        measures.clear();
        placements.clear();
        overflow_reports = 0;
        fixed_size.reset();
    }

    Size measure_child(NodeId child, ProposedSize proposal) override {
        // Recorded before the lookup, so a measure of an unknown id shows up as well, although it
        // answers an empty size.
        measures.push_back(MeasureCall{child, proposal});
        const auto it = nodes_.find(child);
        return it == nodes_.end() ? Size{} : it->second.measure(proposal);
    }
    void place_child(NodeId child, Rect frame) override {
        placements.push_back(Placement{child, frame, true});
    }
    void place_child_unmirrored(NodeId child, Rect frame) override {
        placements.push_back(Placement{child, frame, false});
    }
    LayoutAttributes layout_attributes(NodeId child) override {
        const auto it = nodes_.find(child);
        return it == nodes_.end() ? LayoutAttributes{} : it->second.attributes;
    }
    std::vector<NodeId> id_list(NodeId node) override {
        const auto it = nodes_.find(node);
        return it == nodes_.end() ? std::vector<NodeId>{} : it->second.children;
    }
    Size native_size(ProposedSize proposal) override { return native(proposal); }
    std::optional<double> child_baseline(NodeId child, double width, double height) override {
        const auto it = nodes_.find(child);
        // Calling an empty std::function would throw, so a missing baseline has to be caught here.
        if (it == nodes_.end() || !it->second.baseline) return std::nullopt;
        return it->second.baseline(width, height);
    }
    // Only the last size is kept; the optional stays empty until a layout reports one.
    void set_fixed_size(double width, double height) override { fixed_size = Size{width, height}; }
    void report_overflow() override { ++overflow_reports; }

  private:
    std::map<NodeId, Child> nodes_;
    uint32_t next_index_ = 1;
};

}  // namespace layout_test
