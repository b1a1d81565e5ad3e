// One automation step: the 42 operations of the automation protocol, their
// fields, and the conversions between a step and its JSON forms.
//
// Terms:
// - op name: the operation's name on the wire ("tap", "assert_text");
//   variant name: its name in messages ("Tap", "AssertText"). The position
//   of an operation in `Step::Operation` is its declaration index, the order
//   in which an unknown op's message lists the names.
// - object form: {"op": "tap", "id": "tb-play"}, the op member anywhere;
//   array form: ["tap", "tb-play"], field values in declaration order.
//
// Invariants:
// 1. One operation table (src/lib/operation_table.hpp) gives every
//    operation's names and its fields with their wire names, declaration
//    order, whether they are required and the value an absent field takes;
//    the kind of a field is the C++ type of its member. Decoding, encoding
//    and every message are derived from it.
// 2. Decoding either gives a whole step or fails with one message at the
//    reader's position; nothing of a failed step survives. A decoded step
//    owns all its texts and values.
// 3. Encoding never fails and writes the members of the step object in
//    ascending byte order of their keys; decoding what it wrote gives the
//    same step, except that a number that is not finite is written as null.
// 4. JSON held by a step (argument values, the expected value of
//    "assert_value") keeps its objects ordered by key, a repeated key holding
//    its later value.
//
// The structs below start from the empty value of each kind (no value, empty
// text, false, 0); a decoded step takes the table's value for every absent
// field instead (for example "expanded" and "in_process" are true).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/json.hpp"
#include "qev/json_reader.hpp"
#include "qev_core/layout/geometry.hpp"

namespace qev_script {

// The nesting limit for the reader of an automation request line.
inline constexpr size_t request_depth_limit = 128;

// A location in points: an array of two numbers on the wire, x then y.
using Point = qev_core::Point;

// Message arguments by name, in ascending byte order of the names.
using ArgumentMap = std::map<std::string, qev::json::Value, std::less<>>;

using Text = std::string;
using Texts = std::vector<std::string>;

struct Step {
    struct WaitFor {
        Text id;
        std::optional<double> timeout_secs;
        friend bool operator==(const WaitFor&, const WaitFor&) = default;
    };
    struct WaitIdle {
        friend bool operator==(const WaitIdle&, const WaitIdle&) = default;
    };
    struct ScrollTo {
        Text id;
        std::optional<Text> edge;
        std::optional<double> x;
        std::optional<double> y;
        friend bool operator==(const ScrollTo&, const ScrollTo&) = default;
    };
    struct Tap {
        Text id;
        std::optional<uint32_t> repeat;
        std::optional<Point> at;
        Texts modifiers;
        friend bool operator==(const Tap&, const Tap&) = default;
    };
    struct Key {
        Text key;
        std::optional<Text> id;
        Texts modifiers;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Drag {
        Text id;
        Point from;
        Point to;
        std::optional<uint32_t> steps;
        Texts modifiers;
        friend bool operator==(const Drag&, const Drag&) = default;
    };
    struct Submit {
        Text id;
        friend bool operator==(const Submit&, const Submit&) = default;
    };
    struct Input {
        Text id;
        std::optional<Text> text;
        std::optional<Text> key;
        std::optional<ArgumentMap> args;
        friend bool operator==(const Input&, const Input&) = default;
    };
    struct SetValue {
        Text id;
        double value = 0;
        friend bool operator==(const SetValue&, const SetValue&) = default;
    };
    struct Toggle {
        Text id;
        std::optional<bool> value;
        friend bool operator==(const Toggle&, const Toggle&) = default;
    };
    struct Activate {
        Text id;
        uint64_t index = 0;
        friend bool operator==(const Activate&, const Activate&) = default;
    };
    struct Select {
        Text id;
        int64_t index = 0;  // negative values are passed on as they are
        friend bool operator==(const Select&, const Select&) = default;
    };
    struct Reorder {
        Text id;
        uint64_t from = 0;
        uint64_t to = 0;
        friend bool operator==(const Reorder&, const Reorder&) = default;
    };
    struct Undo {
        friend bool operator==(const Undo&, const Undo&) = default;
    };
    struct Redo {
        friend bool operator==(const Redo&, const Redo&) = default;
    };
    struct Expand {
        Text id;
        Text row;
        bool expanded = false;
        friend bool operator==(const Expand&, const Expand&) = default;
    };
    struct TreeMove {
        Text id;
        Text row;
        std::optional<Text> parent;
        std::optional<uint64_t> index;
        friend bool operator==(const TreeMove&, const TreeMove&) = default;
    };
    struct DeleteRow {
        Text id;
        uint64_t row = 0;
        friend bool operator==(const DeleteRow&, const DeleteRow&) = default;
    };
    struct SwipeRow {
        Text id;
        uint64_t row = 0;
        std::optional<Text> edge;
        uint64_t action = 0;
        std::optional<Text> label;
        std::optional<Text> key;
        friend bool operator==(const SwipeRow&, const SwipeRow&) = default;
    };
    struct WebEval {
        Text id;
        Text script;
        std::optional<Text> contains;
        std::optional<Text> text;
        std::optional<double> timeout_secs;
        friend bool operator==(const WebEval&, const WebEval&) = default;
    };
    struct Menu {
        std::optional<Text> id;
        std::optional<Text> item;
        std::optional<Text> key;
        std::optional<Texts> path;
        friend bool operator==(const Menu&, const Menu&) = default;
    };
    struct Toolbar {
        Text item;
        std::optional<Text> text;
        std::optional<Text> key;
        std::optional<ArgumentMap> args;
        std::optional<bool> on;
        std::optional<uint64_t> index;
        friend bool operator==(const Toolbar&, const Toolbar&) = default;
    };
    struct AssertVisible {
        Text id;
        friend bool operator==(const AssertVisible&, const AssertVisible&) = default;
    };
    struct AssertMissing {
        Text id;
        friend bool operator==(const AssertMissing&, const AssertMissing&) = default;
    };
    struct AssertText {
        Text id;
        std::optional<Text> text;
        std::optional<Text> key;
        std::optional<ArgumentMap> args;
        std::optional<double> timeout_secs;
        friend bool operator==(const AssertText&, const AssertText&) = default;
    };
    struct AssertValue {
        Text id;
        qev::json::Value value;  // JSON null is a value here
        friend bool operator==(const AssertValue&, const AssertValue&) = default;
    };
    struct AssertNoPlaceholders {
        Texts allow;
        friend bool operator==(const AssertNoPlaceholders&, const AssertNoPlaceholders&) = default;
    };
    struct CloseWindow {
        Text window;
        friend bool operator==(const CloseWindow&, const CloseWindow&) = default;
    };
    struct Screenshot {
        Text name;
        std::optional<Text> window;
        bool in_process = false;
        friend bool operator==(const Screenshot&, const Screenshot&) = default;
    };
    struct Pause {
        double secs = 0;
        friend bool operator==(const Pause&, const Pause&) = default;
    };
    struct DeepLink {
        Text url;
        friend bool operator==(const DeepLink&, const DeepLink&) = default;
    };
    struct Navigate {
        Text route;
        friend bool operator==(const Navigate&, const Navigate&) = default;
    };
    struct NavBack {
        bool native = false;
        friend bool operator==(const NavBack&, const NavBack&) = default;
    };
    struct AssertRoute {
        Text route;
        friend bool operator==(const AssertRoute&, const AssertRoute&) = default;
    };
    struct AssertPresented {
        std::optional<Text> title;
        friend bool operator==(const AssertPresented&, const AssertPresented&) = default;
    };
    struct Respond {
        std::optional<int64_t> button;
        std::optional<Text> text;
        std::optional<Text> path;
        bool dismiss = false;
        friend bool operator==(const Respond&, const Respond&) = default;
    };
    struct A11yAudit {
        std::optional<Text> id;
        friend bool operator==(const A11yAudit&, const A11yAudit&) = default;
    };
    struct Focus {
        Text id;
        std::optional<bool> focused;
        friend bool operator==(const Focus&, const Focus&) = default;
    };
    struct AssertFocused {
        Text id;
        std::optional<bool> focused;
        friend bool operator==(const AssertFocused&, const AssertFocused&) = default;
    };
    struct ExpectExit {
        std::optional<double> within;
        friend bool operator==(const ExpectExit&, const ExpectExit&) = default;
    };
    // Checks the window's size class; the names are free text until the
    // step runs.
    struct SizeClass {
        Text width;
        std::optional<Text> height;
        friend bool operator==(const SizeClass&, const SizeClass&) = default;
    };
    struct Resize {
        std::optional<double> width;
        std::optional<double> height;
        bool restore = false;
        friend bool operator==(const Resize&, const Resize&) = default;
    };

    // In declaration order: the index of an alternative is the operation's.
    using Operation =
        std::variant<WaitFor, WaitIdle, ScrollTo, Tap, Key, Drag, Submit, Input, SetValue, Toggle,
                     Activate, Select, Reorder, Undo, Redo, Expand, TreeMove, DeleteRow, SwipeRow,
                     WebEval, Menu, Toolbar, AssertVisible, AssertMissing, AssertText, AssertValue,
                     AssertNoPlaceholders, CloseWindow, Screenshot, Pause, DeepLink, Navigate,
                     NavBack, AssertRoute, AssertPresented, Respond, A11yAudit, Focus,
                     AssertFocused, ExpectExit, SizeClass, Resize>;

    Operation operation;

    // Reads exactly one step value from `reader` (object or array form) and
    // leaves the reader after it. A failure is the reader's own error or a
    // decoding message at the reader's position; the reader is spent then.
    static std::expected<Step, qev::json::ReadError> deserialize(qev::json::Reader& reader);

    // The step as a JSON object: "op" and every field, members in ascending
    // byte order of their keys; absent values as null, except that
    // `NavBack::native` is written only when true.
    qev::json::Value serialize() const;

    friend bool operator==(const Step&, const Step&) = default;
};

}  // namespace qev_script
