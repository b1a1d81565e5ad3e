// List, outline and scroll steps: they drive the core's guarded row edits
// and scroll requests rather than simulated pointer input.
#include <fmt/format.h>

#include <limits>
#include <memory>
#include <string_view>

#include "exec_frame.hpp"
#include "qev/quoted.hpp"
#include "qev_core/list/list_ops.hpp"
#include "qev_core/list/row_model.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_script::exec {

namespace tree = qev_core::tree;
using qev::debug_quoted;

namespace {

// Outline moves take a position; a step without one asks for the end of
// the new parent's children.
constexpr uint64_t kAtTheEnd = std::numeric_limits<uint64_t>::max();

}  // namespace

// The step's row numbers go to the core unchecked, and the core's answer decides the outcome. A
// missing element may be retried, but a move the core turns down is final; its reason ends the
// message, after the element and the two positions, as in "2->0".
Reply run(const Step::Reorder& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    const auto moved = qev_core::list::reorder_row(*node, s.from, s.to);
    if (!moved)
        return Reply::fail(
            fmt::format("reorder {} {}->{}: {}", debug_quoted(s.id), s.from, s.to, moved.error()),
            false);
    return Reply::success();
}

// The same course as a reorder: only the element lookup fails retryably, while a refusal from the
// core ends the step for good with the core's reason in the message.
Reply run(const Step::DeleteRow& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    const auto deleted = qev_core::list::delete_row(*node, s.row);
    if (!deleted)
        return Reply::fail(
            fmt::format("delete_row {} {}: {}", debug_quoted(s.id), s.row, deleted.error()), false);
    return Reply::success();
}

// Settles the edge, then the expected label text, and only then lets the core run the action, so a
// misspelt edge is refused before anything is pressed.
Reply run(const Step::SwipeRow& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    qev_core::SwipeEdge edge = qev_core::SwipeEdge::Trailing;
    // The comparison is exact: "leading" and "trailing" are accepted, "Leading" is refused for
    // good. A step without an edge keeps the trailing default set above.
    if (s.edge && *s.edge == "leading") {
        edge = qev_core::SwipeEdge::Leading;
    } else if (s.edge && *s.edge != "trailing") {
        return Reply::fail(fmt::format("swipe_row {}: edge {} (leading|trailing)",
                                       debug_quoted(s.id), debug_quoted(*s.edge)),
                           false);
    }
    // The key wins over the label when a step has both; with neither, the core is handed no
    // expected text.
    const std::optional<std::string> expected = text_or_key(s.label, s.key, std::nullopt);
    const auto pressed = qev_core::list::run_swipe_action(*node, s.row, edge, s.action, expected);
    if (!pressed)
        return Reply::fail(
            fmt::format("swipe_row {} {}: {}", debug_quoted(s.id), s.row, pressed.error()), false);
    return Reply::success();
}

namespace {

// An outline found for one step. `rows` is not null when it comes from `find_outline`, and the
// shared pointer keeps the model alive while the step uses it.
struct OutlineTarget {
    NodeId node;
    std::shared_ptr<qev_core::OutlineRowModel> rows;
};

// The element's outline; `op` names the step in the refusal.
std::expected<OutlineTarget, Reply> find_outline(std::string_view op, std::string_view id) {
    const auto node = resolve_element(id);
    if (!node) return std::unexpected(node.error());
    // An element that exists but has no outline is refused for good, unlike a missing element,
    // whose retryable failure is passed on unchanged.
    auto rows = tree::outline_model(*node);
    if (!rows)
        return std::unexpected(
            Reply::fail(fmt::format("{} {}: no tree at this node", op, debug_quoted(id)), false));
    return OutlineTarget{*node, std::move(rows)};
}

// The current row of a key; `what` is "row" or "parent row" in the refusal.
std::expected<uint64_t, Reply> outline_row(const OutlineTarget& outline, std::string_view op,
                                           std::string_view id, std::string_view what,
                                           std::string_view key) {
    // Scripts name outline rows by key while the core works with row numbers, so the number is
    // looked up anew for each step. An unknown key fails retryably, since the row may still
    // appear.
    if (const std::optional<uint64_t> row = outline.rows->row_for_key(key)) return *row;
    return std::unexpected(Reply::fail(
        fmt::format("{} {}: no {} {}", op, debug_quoted(id), what, debug_quoted(key)), true));
}

}  // namespace

// Turns the row's key into its current number and posts the expansion as an event to the element.
// Posting looks the element up again by id, so it can still fail after the outline was found.
Reply run(const Step::Expand& s) {
    const auto outline = find_outline("expand", s.id);
    if (!outline) return outline.error();
    const auto row = outline_row(*outline, "expand", s.id, "row", s.row);
    if (!row) return row.error();
    const auto delivered = post_to_element(s.id, tree::events::RowExpanded{*row, s.expanded});
    return delivered ? Reply::success() : delivered.error();
}

// Both keys are turned into row numbers before the move, so the two numbers describe the same
// outline, the one that stands before anything is moved.
Reply run(const Step::TreeMove& s) {
    const auto outline = find_outline("tree_move", s.id);
    if (!outline) return outline.error();
    const auto row = outline_row(*outline, "tree_move", s.id, "row", s.row);
    if (!row) return row.error();
    // Stays empty when the step names no parent. A parent that is named but not found stops the
    // step rather than falling back to this empty value.
    std::optional<uint64_t> parent;
    if (s.parent) {
        const auto found = outline_row(*outline, "tree_move", s.id, "parent row", *s.parent);
        if (!found) return found.error();
        parent = *found;
    }
    // A given index is passed as it stands; a missing one becomes the largest 64-bit value, which
    // stands for the end.
    const auto moved =
        tree::move_outline_row(outline->node, *row, parent, s.index.value_or(kAtTheEnd), 0);
    if (!moved)
        return Reply::fail(fmt::format("tree_move {} {}: {}", debug_quoted(s.id),
                                       debug_quoted(s.row), moved.error()),
                           false);
    return Reply::success();
}

// Works in two ways. With an edge or an offset, the element must itself be the scroll piece, and
// its content is moved. With neither, the element is brought into view by the scroll that encloses
// it.
Reply run(const Step::ScrollTo& s) {
    const auto node = resolve_element(s.id);
    if (!node) return node.error();
    std::optional<tree::ScrollTarget> target;
    // The edge is looked at first, so a step with both an edge and an offset uses the edge and
    // ignores `x` and `y`.
    if (s.edge) {
        using Edge = tree::ScrollEdge;
        const std::string& e = *s.edge;
        if (e == "top") {
            target = Edge::Top;
        } else if (e == "bottom") {
            target = Edge::Bottom;
        } else if (e == "leading") {
            target = Edge::Leading;
        } else if (e == "trailing") {
            target = Edge::Trailing;
        } else {
            return Reply::fail(
                fmt::format("scroll_to: unknown edge {} (top|bottom|leading|trailing)",
                            debug_quoted(e)),
                false);
        }
    } else if (s.x || s.y) {
        // A missing coordinate counts as 0 and not as "leave unchanged": a step with only `y: 120`
        // asks for the offset (0, 120).
        target = tree::ScrollOffset{s.x.value_or(0), s.y.value_or(0)};
    }
    if (target) {
        if (!tree::reveal(*node, *target))
            return Reply::fail(
                fmt::format("scroll_to: {} is not a realized scroll piece", debug_quoted(s.id)),
                true);
    } else if (!tree::scroll_reveal(*node)) {
        // Retryable, as is the failure for an explicit target, because the scroll piece may not be
        // there yet.
        return Reply::fail(fmt::format("scroll_to: {} has no enclosing scroll", debug_quoted(s.id)),
                           true);
    }
    qev_reactive::flush_effects();
    return Reply::success();
}

}  // namespace qev_script::exec
