// Driving the user interface from code: an element found by its id, its
// text read as automation reads it, and the node events that real input
// posts for a tap, a click, a drag and typed text, so that handlers cannot
// tell the two apart. Autodrive, the automation executor and the tests that
// drive a page all go through these.
//
// Main thread only, with a native tree installed. Each event goes through
// the event pump, which delivers it before the call returns; nothing here
// flushes effects: a caller that wants them run between events says so.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "qev_core/layout/geometry.hpp"
#include "qev_core/layout/node_id.hpp"

namespace qev_core::drive {

// The live node that carries the element id; none (version 0) when no node
// does. How a missing element is reported is the caller's.
NodeId find(std::string_view id);

// The node's text as automation reads it: the text of its value probe
// without the isolation marks of localized arguments; none when the node is
// not live.
std::optional<std::string> text(NodeId node);

// The centre of the node's frame in the node's own points; none while it has
// no frame.
std::optional<Point> centre(NodeId node);

// A tap at `at`, in the node's own points: what a pointer release on a
// gesture area reports.
void tap(NodeId node, Point at);

// A click: what a button reports when it is activated.
void click(NodeId node);

// A drag from `from` to `to` in the node's own points: it begins at `from`,
// moves `moves` times (at least once) by equal parts of the way, and ends at
// `to`; each event carries its position less `from`. `after_each` (when
// set) runs after each event has been delivered.
void drag(NodeId node, Point from, Point to, uint32_t moves,
          const std::function<void()>& after_each = {});

// Typing: sets the text of a text field or text area, then posts
// TextChanged with it.
void type_text(NodeId node, std::string text);

}  // namespace qev_core::drive
