// The shared parts of the step executor: element lookups, event delivery,
// key texts, modifiers, text comparison and the pending web evaluations.
#include "exec_frame.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <utility>

#include "qev/base64.hpp"
#include "qev/json.hpp"
#include "qev/quoted.hpp"
#include "qev_core/drive.hpp"
#include "qev_core/tree/event_pump.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_fluent/tr_message.hpp"
#include "qev_l10n/catalog.hpp"
#include "qev_reactive/effect.hpp"

namespace qev_script {

namespace tree = qev_core::tree;

std::string no_element_message(std::string_view id) {
    return "no element " + qev::debug_quoted(id);
}

// Turns an element id into its node, or into the reply the step should give. The failure is
// retryable, so a step naming an element that is not there yet waits for it.
std::expected<NodeId, Reply> resolve_element(std::string_view id) {
    const NodeId node = qev_core::drive::find(id);
    if (node.is_none()) return std::unexpected(Reply::fail(no_element_message(id), true));
    return node;
}

void post_to_node(NodeId node, tree::NodeEvent event) {
    tree::post_event(node.pack(), std::move(event));
}

// The lookup comes first, so nothing is posted when the element is missing. Unlike `post_to_node`,
// this also flushes the reactive effects before it returns.
std::expected<void, Reply> post_to_element(std::string_view id, tree::NodeEvent event) {
    const auto node = resolve_element(id);
    if (!node) return std::unexpected(node.error());
    post_to_node(*node, std::move(event));
    qev_reactive::flush_effects();
    return {};
}

namespace {

// The reply for a node that was found by id but could no longer be read. It is retryable, and the
// next attempt looks the id up afresh.
Reply vanished() {
    return Reply::fail("element vanished", true);
}

}  // namespace

std::expected<tree::ValueSnapshot, Reply> probe_element(std::string_view id) {
    const auto node = resolve_element(id);
    if (!node) return std::unexpected(node.error());
    std::optional<tree::ValueSnapshot> probe = tree::node_value(*node);
    if (!probe) return std::unexpected(vanished());
    return std::move(*probe);
}

std::expected<std::string, Reply> element_text(std::string_view id) {
    const auto node = resolve_element(id);
    if (!node) return std::unexpected(node.error());
    std::optional<std::string> text = qev_core::drive::text(*node);
    if (!text) return std::unexpected(vanished());
    return std::move(*text);
}

Reply require_visible_frame(std::string_view id) {
    const auto node = resolve_element(id);
    if (!node) return node.error();
    const std::optional<qev_core::Rect> frame = tree::node_frame(*node);
    // Written as "not above 0" so that a NaN size fails as well as zero and negative ones. Only
    // the size counts; the position of the frame is not checked.
    if (!frame || !(frame->width > 0) || !(frame->height > 0))
        return Reply::fail(qev::debug_quoted(id) + " has no visible frame", true);
    return Reply::success();
}

// Builds the message by passing it through one call per argument and then translates it. Numbers
// stay numbers and strings go in as they are; any other value goes in as its JSON text, so true
// becomes "true".
std::string format_key_text(std::string_view key, const std::optional<ArgumentMap>& args) {
    qev_fluent::TrMessage message = qev_fluent::TrMessage::make(key);
    if (args) {
        // The map keeps its names in ascending byte order.
        for (const auto& [name, value] : *args) {
            if (const qev::json::Number* number = value.number()) {
                message = std::move(message).with_number(name, number->to_double());
            } else if (const std::string* text = value.as_string()) {
                message = std::move(message).with_string(name, *text);
            } else {
                message = std::move(message).with_string(name, qev::json::write(value));
            }
        }
    }
    return qev_fluent::tr(message);
}

std::optional<std::string> text_or_key(const std::optional<Text>& text,
                                       const std::optional<Text>& key,
                                       const std::optional<ArgumentMap>& args) {
    // The key wins when both are given. With neither, the result is empty and the caller chooses
    // what that means; "assert_text" takes it as the empty text.
    if (key) return format_key_text(*key, args);
    return text;
}

qev_core::HeldModifiers parse_modifiers(const Texts& names) {
    qev_core::HeldModifiers held;
    // Each name is copied because it is lower-cased in place. Only ASCII letters change, so
    // "Shift" and "SHIFT" both match, independent of the locale.
    for (std::string name : names) {
        std::ranges::transform(name, name.begin(), [](unsigned char c) {
            return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        });
        if (name == "shift") {
            held.shift = true;
        } else if (name == "cmd" || name == "ctrl" || name == "meta" || name == "primary") {
            held.primary = true;
        } else if (name == "alt" || name == "option") {
            held.alt = true;
        }
    }
    // Names that match nothing are skipped without an error, and repeated names or synonyms such
    // as "cmd" with "ctrl" set the same flag once.
    return held;
}

// Packs the flags into bits: shift 1, primary 2, alt 4. Shift with alt gives 5, and no modifier
// gives 0.
uint8_t modifier_mask(const qev_core::HeldModifiers& modifiers) {
    return static_cast<uint8_t>((modifiers.shift ? 1 : 0) | (modifiers.primary ? 2 : 0) |
                                (modifiers.alt ? 4 : 0));
}

bool same_displayed_text(std::string_view shown, std::string_view expected) {
    return qev_l10n::strip_isolation_marks(shown) == qev_l10n::strip_isolation_marks(expected);
}

std::string base64_encode(std::string_view bytes) {
    return qev::base64_encode(bytes);
}

// Empty means that the step may go on; a reply means that the caller should answer with it and let
// the runner try again.
std::optional<Reply> unsettled() {
    if (tree::request_frame()) return std::nullopt;
    return Reply::fail("ui transitions still settling", true);
}

// ---- Pending web evaluations ----

namespace {

// One evaluation that outlives a single attempt, found again by the exact pair of id and script.
// The table keeps at most one entry for each pair.
struct PendingEntry {
    std::string id;
    std::string script;
    PendingEval eval;
};

// Oldest first. Main thread only, like the executor.
std::deque<PendingEntry>& pending_table() {
    // Every thread would get its own table, so a call from another thread would find none of the
    // main thread's entries.
    thread_local std::deque<PendingEntry> table;
    return table;
}

auto find_pending(std::string_view id, std::string_view script) {
    auto& table = pending_table();
    return std::ranges::find_if(
        table, [&](const PendingEntry& e) { return e.id == id && e.script == script; });
}

}  // namespace

// The pointer leads into the table, so it must not be kept across `register_eval` or `take_eval`,
// which may erase entries.
PendingEval* pending_eval(std::string_view id, std::string_view script) {
    auto it = find_pending(id, script);
    return it == pending_table().end() ? nullptr : &it->eval;
}

void register_eval(std::string id, std::string script, std::shared_ptr<EvalSlot> slot) {
    // An older entry for the same pair goes first, which keeps pairs unique. Doing it before the
    // size check also means that replacing an entry in a full table pushes out no other
    // evaluation.
    take_eval(id, script);
    // Room is made before the insert, so the table never ends above `kPendingEvalLimit`. The
    // oldest entries go first; only the table's share of their slot is released.
    auto& table = pending_table();
    while (table.size() >= kPendingEvalLimit) table.pop_front();
    table.push_back(
        PendingEntry{std::move(id), std::move(script), PendingEval{0, std::move(slot)}});
}

uint32_t bump_eval(std::string_view id, std::string_view script) {
    PendingEval* eval = pending_eval(id, script);
    if (eval == nullptr) return 0;
    // Returns the count with this poll included, so the first call for a new entry gives 1 and 0
    // is left to mean that there is no such evaluation.
    return ++eval->polls;
}

// Forgets the evaluation; a pair that is not in the table is ignored, which `register_eval` relies
// on.
void take_eval(std::string_view id, std::string_view script) {
    auto it = find_pending(id, script);
    if (it != pending_table().end()) pending_table().erase(it);
}

size_t pending_eval_count() {
    return pending_table().size();
}

void store_eval_result(EvalSlot& slot, const qev::AnyValue& result) {
    using Answer = std::expected<std::string, std::string>;
    // The slot stays untouched here, so a caller can tell a pending evaluation from one that
    // answered with empty text.
    if (!result.has_value()) return;  // no answer yet
    if (const auto* text = result.get_if<std::string>()) {
        slot.result = Answer(*text);
    } else if (const auto* answer = result.get_if<Answer>()) {
        // The evaluator's own success or error is passed on unchanged, whereas a plain string
        // above counts as success.
        slot.result = *answer;
    } else {
        // A result of any other type is stored as an error, so the slot is still filled and does
        // not look pending.
        slot.result = Answer(std::unexpect, "the evaluator answered no text");
    }
}

}  // namespace qev_script
