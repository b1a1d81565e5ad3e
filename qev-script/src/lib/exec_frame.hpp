// What every step operation of the executor shares: the element lookups and
// their messages, event delivery, the text a localisation key names, the
// modifier names and the rule for comparing displayed text; and the one
// entry per operation that `execute` dispatches to.
//
// Every function here runs on the main thread with a native tree installed.
// Lookups fail retryably: an element that is not there yet may come.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qev/any_value.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/node_event.hpp"
#include "qev_core/tree/node_record.hpp"
#include "qev_script/reply.hpp"
#include "qev_script/step.hpp"

namespace qev_script {

using qev_core::NodeId;

// "no element "tb-play"" for the id tb-play.
std::string no_element_message(std::string_view id);

// The element's node; "no element {}" (retryable) when no live node carries it.
std::expected<NodeId, Reply> resolve_element(std::string_view id);
// Posts the event to the element, then flushes effects.
std::expected<void, Reply> post_to_element(std::string_view id, qev_core::tree::NodeEvent event);
// The element's probe; "element vanished" when the node went away after the lookup.
std::expected<qev_core::tree::ValueSnapshot, Reply> probe_element(std::string_view id);
// The element's text as the drive API reads it; "element vanished" as above.
std::expected<std::string, Reply> element_text(std::string_view id);
// Success when the element's frame is known and has a width and a height.
Reply require_visible_frame(std::string_view id);

// Posts one event to a node found before; no flush.
void post_to_node(NodeId node, qev_core::tree::NodeEvent event);

// The text `key` names, formatted in the current locale with the arguments.
std::string format_key_text(std::string_view key, const std::optional<ArgumentMap>& args);
// "key" wins over "text"; neither gives none.
std::optional<std::string> text_or_key(const std::optional<Text>& text,
                                       const std::optional<Text>& key,
                                       const std::optional<ArgumentMap>& args);

// Shift, primary and alt from modifier names, compared ASCII lower-cased.
qev_core::HeldModifiers parse_modifiers(const Texts& names);
// The key event's mask: 1 shift, 2 primary, 4 alt.
uint8_t modifier_mask(const qev_core::HeldModifiers& modifiers);

// Displayed text and an expected text compare equal once both lose their
// isolation marks.
bool same_displayed_text(std::string_view shown, std::string_view expected);

// Standard base64 of the bytes, one line with padding.
std::string base64_encode(std::string_view bytes);

// "ui transitions still settling" (retryable) until the toolkit has painted
// a frame since its last request.
std::optional<Reply> unsettled();

// The path a "respond" step hands to a modal: an absolute path as written,
// a relative one joined to the temporary folder and normalised lexically.
std::string respond_path(const std::string& path);

// Pending web evaluations, keyed by (element id, script). The table holds at
// most `kPendingEvalLimit` entries; entering one more drops the oldest.
inline constexpr size_t kPendingEvalLimit = 64;
inline constexpr uint32_t kEvalPollLimit = 26;

// What an evaluator has delivered into a slot: nothing yet, or its success
// or failure text.
struct EvalSlot {
    std::optional<std::expected<std::string, std::string>> result;
};
struct PendingEval {
    uint32_t polls = 0;
    std::shared_ptr<EvalSlot> slot;
};
PendingEval* pending_eval(std::string_view id, std::string_view script);
void register_eval(std::string id, std::string script, std::shared_ptr<EvalSlot> slot);
// Counts one more poll and answers the new count.
uint32_t bump_eval(std::string_view id, std::string_view script);
void take_eval(std::string_view id, std::string_view script);
size_t pending_eval_count();
// Stores what an evaluator answered: a text is a success, an expected
// text pair is a success or a failure, no value leaves the slot waiting;
// anything else is a failure.
void store_eval_result(EvalSlot& slot, const qev::AnyValue& result);

namespace exec {

Reply run(const Step::WaitFor&);
Reply run(const Step::WaitIdle&);
Reply run(const Step::ScrollTo&);
Reply run(const Step::Tap&);
Reply run(const Step::Key&);
Reply run(const Step::Drag&);
Reply run(const Step::Submit&);
Reply run(const Step::Input&);
Reply run(const Step::SetValue&);
Reply run(const Step::Toggle&);
Reply run(const Step::Activate&);
Reply run(const Step::Select&);
Reply run(const Step::Reorder&);
Reply run(const Step::Undo&);
Reply run(const Step::Redo&);
Reply run(const Step::Expand&);
Reply run(const Step::TreeMove&);
Reply run(const Step::DeleteRow&);
Reply run(const Step::SwipeRow&);
Reply run(const Step::WebEval&);
Reply run(const Step::Menu&);
Reply run(const Step::Toolbar&);
Reply run(const Step::AssertVisible&);
Reply run(const Step::AssertMissing&);
Reply run(const Step::AssertText&);
Reply run(const Step::AssertValue&);
Reply run(const Step::AssertNoPlaceholders&);
Reply run(const Step::CloseWindow&);
Reply run(const Step::Screenshot&);
Reply run(const Step::Pause&);
Reply run(const Step::DeepLink&);
Reply run(const Step::Navigate&);
Reply run(const Step::NavBack&);
Reply run(const Step::AssertRoute&);
Reply run(const Step::AssertPresented&);
Reply run(const Step::Respond&);
Reply run(const Step::A11yAudit&);
Reply run(const Step::Focus&);
Reply run(const Step::AssertFocused&);
Reply run(const Step::ExpectExit&);
Reply run(const Step::SizeClass&);
Reply run(const Step::Resize&);

}  // namespace exec

}  // namespace qev_script
