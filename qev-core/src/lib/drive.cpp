// The drive operations over the tree queries and the event pump.
#include "qev_core/drive.hpp"

#include <algorithm>
#include <utility>

#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_l10n/catalog.hpp"

namespace qev_core::drive {

namespace {

void post(NodeId node, tree::NodeEvent event) {
    tree::post_event(node.pack(), std::move(event));
}

}  // namespace

NodeId find(std::string_view id) {
    return tree::find_by_id(id);
}

// A node without a value gives nullopt, which differs from a node whose text is empty. Isolation
// marks are removed, so callers compare against plain text.
std::optional<std::string> text(NodeId node) {
    const std::optional<tree::ValueSnapshot> probe = tree::node_value(node);
    if (!probe) return std::nullopt;
    return qev_l10n::strip_isolation_marks(probe->text);
}

// The frame's origin is left out, so the point is relative to the node itself: a frame of 100 by
// 40 gives 50, 20 wherever it lies.
std::optional<Point> centre(NodeId node) {
    const std::optional<Rect> frame = tree::node_frame(node);
    if (!frame) return std::nullopt;
    return Point{frame->width / 2, frame->height / 2};
}

void tap(NodeId node, Point at) {
    post(node, tree::events::Tap{at.x, at.y});
}

void click(NodeId node) {
    post(node, tree::events::Clicked{});
}

// Each event's dx and dy are measured from the start, not from the previous event. From x = 0 to
// 90 in three moves, the Changed events come at 30, 60 and 90, and Ended repeats 90.
void drag(NodeId node, Point from, Point to, uint32_t moves,
          const std::function<void()>& after_each) {
    using tree::events::GesturePhase;
    const auto send = [&](Point at, GesturePhase phase) {
        post(node,
             tree::events::Drag{
                 .x = at.x, .y = at.y, .dx = at.x - from.x, .dy = at.y - from.y, .phase = phase});
        if (after_each) after_each();
    };
    send(from, GesturePhase::Began);
    // At least one Changed event is sent, which also keeps the division below away from zero.
    moves = std::max<uint32_t>(moves, 1);
    for (uint32_t i = 1; i <= moves; ++i) {
        const double t = static_cast<double>(i) / moves;
        send(Point{from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t},
             GesturePhase::Changed);
    }
    send(to, GesturePhase::Ended);
}

// The node's text is set before the event is posted, and the event comes last because it takes
// over the string.
void type_text(NodeId node, std::string text) {
    tree::set_text(node, text);
    post(node, tree::events::TextChanged{std::move(text)});
}

}  // namespace qev_core::drive
