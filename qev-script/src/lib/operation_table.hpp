// The operation table: for every operation of `Step`, its op name, its
// variant name and its fields in declaration order, each with its wire name,
// the member that holds it (whose C++ type is the field's kind), whether it
// is required and the value it takes when absent. The step decoder, the
// encoder and every message read this table and nothing else.
#pragma once

#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "qev_script/step.hpp"

namespace qev_script::detail {

// An absent required field has no value to fall back on; an absent optional one takes the field's
// absent_value.
enum class Need : uint8_t { required, optional };
// How the encoder writes a field: always, or only when its value differs
// from the absent value.
enum class Written : uint8_t { always, when_not_absent_value };

// T comes from the member pointer, so the C++ type in Step alone picks the decode_value and
// encode_value overloads. Changing a member's type there changes what the wire accepts without any
// edit to this table.
template <class Op, class T>
struct Field {
    // A view that owns nothing: the text must outlive the table, as the string literals below do.
    std::string_view name;
    T Op::*member;
    Need need;
    T absent_value;  // what an absent optional field takes
    Written written = Written::always;
};

// Builds a field without a usable default. The T{} only fills the absent_value slot, which has no
// meaning for a required field, and written keeps its default of always.
template <class Op, class T>
Field<Op, T> required(std::string_view name, T Op::*member) {
    return {name, member, Need::required, T{}};
}

// T is deduced from the member alone, because std::type_identity_t keeps absent out of deduction.
// A plain 0 or true therefore converts to the member's type instead of clashing with it. Left out,
// absent is T{}, which for a std::optional member means no value.
template <class Op, class T>
Field<Op, T> optional(std::string_view name, T Op::*member, std::type_identity_t<T> absent = T{},
                      Written written = Written::always) {
    return {name, member, Need::optional, std::move(absent), written};
}

// Each field may have its own T, so the fields sit in a tuple and are walked at compile time, not
// with a run-time index.
template <class... Fields>
struct Operation {
    std::string_view op;
    std::string_view variant;
    std::tuple<Fields...> fields;
};

// Deduces the field types from the arguments, which is why the tables below can be declared with
// auto. An operation without fields gets an empty tuple.
template <class... Fields>
Operation<Fields...> operation(std::string_view op, std::string_view variant, Fields... fields) {
    return {op, variant, std::tuple<Fields...>{std::move(fields)...}};
}

// table<Op>: the table of one operation.
struct NoTable {};
// The fallback for a type without a table of its own. NoTable has no op, variant or fields, so
// code that reads them for a forgotten operation fails to compile. The specializations below need
// their own inline, since a full specialization in a header would otherwise be defined once per
// including source.
template <class Op>
inline const NoTable table{};

using S = Step;

// clang-format off

template <> inline const auto table<S::WaitFor> = operation("wait_for", "WaitFor",
    required("id", &S::WaitFor::id),
    optional("timeout_secs", &S::WaitFor::timeout_secs));

// No fields at all, so the op name carries the whole step; undo and redo are the same.
template <> inline const auto table<S::WaitIdle> = operation("wait_idle", "WaitIdle");

// Each field is optional by itself. The table cannot express that edge and the x and y pair depend
// on each other, so any such rule has to live where the step is run.
template <> inline const auto table<S::ScrollTo> = operation("scroll_to", "ScrollTo",
    required("id", &S::ScrollTo::id),
    optional("edge", &S::ScrollTo::edge),
    optional("x", &S::ScrollTo::x),
    optional("y", &S::ScrollTo::y));

template <> inline const auto table<S::Tap> = operation("tap", "Tap",
    required("id", &S::Tap::id),
    optional("repeat", &S::Tap::repeat),
    optional("at", &S::Tap::at),
    optional("modifiers", &S::Tap::modifiers));

template <> inline const auto table<S::Key> = operation("key", "Key",
    required("key", &S::Key::key),
    optional("id", &S::Key::id),
    optional("modifiers", &S::Key::modifiers));

// Both ends are required, so a drag that lacks one fails to decode and never starts from a default
// position.
template <> inline const auto table<S::Drag> = operation("drag", "Drag",
    required("id", &S::Drag::id),
    required("from", &S::Drag::from),
    required("to", &S::Drag::to),
    optional("steps", &S::Drag::steps),
    optional("modifiers", &S::Drag::modifiers));

template <> inline const auto table<S::Submit> = operation("submit", "Submit",
    required("id", &S::Submit::id));

// A step with none of text, key and args still decodes, as does one with several of them; choosing
// between them is not the table's job.
template <> inline const auto table<S::Input> = operation("input", "Input",
    required("id", &S::Input::id),
    optional("text", &S::Input::text),
    optional("key", &S::Input::key),
    optional("args", &S::Input::args));

template <> inline const auto table<S::SetValue> = operation("set_value", "SetValue",
    required("id", &S::SetValue::id),
    required("value", &S::SetValue::value));

// No absent value is named, so a missing value becomes T{} of the member's type, unlike expanded
// in expand, which becomes true.
template <> inline const auto table<S::Toggle> = operation("toggle", "Toggle",
    required("id", &S::Toggle::id),
    optional("value", &S::Toggle::value));

// The index is required so that leaving it out is an error and does not quietly pick the position
// that T{} stands for.
template <> inline const auto table<S::Activate> = operation("activate", "Activate",
    required("id", &S::Activate::id),
    required("index", &S::Activate::index));

template <> inline const auto table<S::Select> = operation("select", "Select",
    required("id", &S::Select::id),
    required("index", &S::Select::index));

template <> inline const auto table<S::Reorder> = operation("reorder", "Reorder",
    required("id", &S::Reorder::id),
    required("from", &S::Reorder::from),
    required("to", &S::Reorder::to));

template <> inline const auto table<S::Undo> = operation("undo", "Undo");

template <> inline const auto table<S::Redo> = operation("redo", "Redo");

// A step without expanded means true, so only collapsing has to be spelled out. The field is still
// written always: decoded without it, the step encodes with expanded set to true.
template <> inline const auto table<S::Expand> = operation("expand", "Expand",
    required("id", &S::Expand::id),
    required("row", &S::Expand::row),
    optional("expanded", &S::Expand::expanded, true));

template <> inline const auto table<S::TreeMove> = operation("tree_move", "TreeMove",
    required("id", &S::TreeMove::id),
    required("row", &S::TreeMove::row),
    optional("parent", &S::TreeMove::parent),
    optional("index", &S::TreeMove::index));

template <> inline const auto table<S::DeleteRow> = operation("delete_row", "DeleteRow",
    required("id", &S::DeleteRow::id),
    required("row", &S::DeleteRow::row));

// A missing action becomes 0. Because 0 is also a valid thing to send, later code cannot tell the
// two apart from the action alone.
template <> inline const auto table<S::SwipeRow> = operation("swipe_row", "SwipeRow",
    required("id", &S::SwipeRow::id),
    required("row", &S::SwipeRow::row),
    optional("edge", &S::SwipeRow::edge),
    optional("action", &S::SwipeRow::action, 0),
    optional("label", &S::SwipeRow::label),
    optional("key", &S::SwipeRow::key));

// own_wait_secs in the runner reads timeout_secs and takes it as the time for retries when it is
// above zero; 0 or a negative number counts as not given.
template <> inline const auto table<S::WebEval> = operation("web_eval", "WebEval",
    required("id", &S::WebEval::id),
    required("script", &S::WebEval::script),
    optional("contains", &S::WebEval::contains),
    optional("text", &S::WebEval::text),
    optional("timeout_secs", &S::WebEval::timeout_secs));

// The only required-free operation with an id, an item, a key and a path: a step with no field but
// its op still decodes.
template <> inline const auto table<S::Menu> = operation("menu", "Menu",
    optional("id", &S::Menu::id),
    optional("item", &S::Menu::item),
    optional("key", &S::Menu::key),
    optional("path", &S::Menu::path));

// Here item is required, while menu leaves it optional.
template <> inline const auto table<S::Toolbar> = operation("toolbar", "Toolbar",
    required("item", &S::Toolbar::item),
    optional("text", &S::Toolbar::text),
    optional("key", &S::Toolbar::key),
    optional("args", &S::Toolbar::args),
    optional("on", &S::Toolbar::on),
    optional("index", &S::Toolbar::index));

template <> inline const auto table<S::AssertVisible> = operation("assert_visible", "AssertVisible",
    required("id", &S::AssertVisible::id));

template <> inline const auto table<S::AssertMissing> = operation("assert_missing", "AssertMissing",
    required("id", &S::AssertMissing::id));

// As with wait_for and web_eval, timeout_secs sets how long run_on_main keeps retrying this step.
template <> inline const auto table<S::AssertText> = operation("assert_text", "AssertText",
    required("id", &S::AssertText::id),
    optional("text", &S::AssertText::text),
    optional("key", &S::AssertText::key),
    optional("args", &S::AssertText::args),
    optional("timeout_secs", &S::AssertText::timeout_secs));

template <> inline const auto table<S::AssertValue> = operation("assert_value", "AssertValue",
    required("id", &S::AssertValue::id),
    required("value", &S::AssertValue::value));

template <> inline const auto table<S::AssertNoPlaceholders> = operation(
    "assert_no_placeholders", "AssertNoPlaceholders",
    optional("allow", &S::AssertNoPlaceholders::allow));

template <> inline const auto table<S::CloseWindow> = operation("close_window", "CloseWindow",
    required("window", &S::CloseWindow::window));

// in_process defaults to true and is written even then, so an encoded step always states which way
// it asks for.
template <> inline const auto table<S::Screenshot> = operation("screenshot", "Screenshot",
    required("name", &S::Screenshot::name),
    optional("window", &S::Screenshot::window),
    optional("in_process", &S::Screenshot::in_process, true));

template <> inline const auto table<S::Pause> = operation("pause", "Pause",
    required("secs", &S::Pause::secs));

template <> inline const auto table<S::DeepLink> = operation("deep_link", "DeepLink",
    required("url", &S::DeepLink::url));

template <> inline const auto table<S::Navigate> = operation("navigate", "Navigate",
    required("route", &S::Navigate::route));

// The one field written only when it differs from its absent value: native false is left out of
// the encoded step and native true is written. Decoding gives false for the missing field, so
// nothing is lost on the way back.
template <> inline const auto table<S::NavBack> = operation("nav_back", "NavBack",
    optional("native", &S::NavBack::native, false, Written::when_not_absent_value));

template <> inline const auto table<S::AssertRoute> = operation("assert_route", "AssertRoute",
    required("route", &S::AssertRoute::route));

template <> inline const auto table<S::AssertPresented> = operation(
    "assert_presented", "AssertPresented",
    optional("title", &S::AssertPresented::title));

// dismiss false is written out, unlike native in nav_back, because it keeps the default
// Written::always.
template <> inline const auto table<S::Respond> = operation("respond", "Respond",
    optional("button", &S::Respond::button),
    optional("text", &S::Respond::text),
    optional("path", &S::Respond::path),
    optional("dismiss", &S::Respond::dismiss, false));

template <> inline const auto table<S::A11yAudit> = operation("a11y_audit", "A11yAudit",
    optional("id", &S::A11yAudit::id));

template <> inline const auto table<S::Focus> = operation("focus", "Focus",
    required("id", &S::Focus::id),
    optional("focused", &S::Focus::focused));

template <> inline const auto table<S::AssertFocused> = operation("assert_focused", "AssertFocused",
    required("id", &S::AssertFocused::id),
    optional("focused", &S::AssertFocused::focused));

// The runner's own_wait_secs does not look at within, so the retry time of this step is the
// caller's default.
template <> inline const auto table<S::ExpectExit> = operation("expect_exit", "ExpectExit",
    optional("within", &S::ExpectExit::within));

template <> inline const auto table<S::SizeClass> = operation("size_class", "SizeClass",
    required("width", &S::SizeClass::width),
    optional("height", &S::SizeClass::height));

// A missing restore is false, and width and height may each be left out, so one dimension can be
// given without the other.
template <> inline const auto table<S::Resize> = operation("resize", "Resize",
    optional("width", &S::Resize::width),
    optional("height", &S::Resize::height),
    optional("restore", &S::Resize::restore, false));

// clang-format on

}  // namespace qev_script::detail
