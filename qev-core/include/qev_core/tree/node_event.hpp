// Node events: every input reaches the framework as one of these, posted for a
// target node and pumped to the node's handlers or to the owning service.
//
// `NodeEvent` is a variant whose alternatives are in declaration order, so
// `index()` is the event's kind number (Selected 6, Custom 31,
// SelectionChanged 47). Payloads are owned. Two events are equal when they are
// the same kind and every field is equal; floating-point fields compare by
// value, so a NaN never equals.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qev_core/present_response.hpp"

namespace qev_core::tree {

#define QEV_EVENT_EQ(T) friend bool operator==(const T&, const T&) = default

namespace events {
struct Clicked {
    QEV_EVENT_EQ(Clicked);
};
struct TextChanged {
    std::string text;
    QEV_EVENT_EQ(TextChanged);
};
struct Submitted {
    QEV_EVENT_EQ(Submitted);
};
struct Toggled {
    bool on = false;
    QEV_EVENT_EQ(Toggled);
};
struct ValueChanging {
    double value = 0;
    QEV_EVENT_EQ(ValueChanging);
};
struct ValueCommitted {
    double value = 0;
    QEV_EVENT_EQ(ValueCommitted);
};
// A negative index means no selection; readers test 0 <= index < count.
struct Selected {
    int64_t index = 0;
    QEV_EVENT_EQ(Selected);
};
struct Activated {
    uint64_t position = 0;
    QEV_EVENT_EQ(Activated);
};
struct HistoryCommand {
    uint8_t command = 0;
    QEV_EVENT_EQ(HistoryCommand);
};
struct EditCommand {
    uint8_t command = 0;
    QEV_EVENT_EQ(EditCommand);
};
struct SelectedRows {
    std::vector<uint64_t> indices;
    QEV_EVENT_EQ(SelectedRows);
};
struct Focus {
    bool gained = false;
    QEV_EVENT_EQ(Focus);
};
struct Tap {
    double x = 0, y = 0;
    QEV_EVENT_EQ(Tap);
};
struct LinkActivated {
    std::string target;
    QEV_EVENT_EQ(LinkActivated);
};
struct Reserved14 {
    double a = 0, b = 0;
    QEV_EVENT_EQ(Reserved14);
};
struct Reserved15 {
    double a = 0, b = 0, c = 0, d = 0;
    QEV_EVENT_EQ(Reserved15);
};
// The phase of a continuous gesture; a hover begins when the pointer enters
// and ends when it leaves.
enum class GesturePhase : uint8_t { Began = 0, Changed = 1, Ended = 2 };
struct Drag {
    double x = 0, y = 0, dx = 0, dy = 0;
    GesturePhase phase = GesturePhase::Began;
    QEV_EVENT_EQ(Drag);
};
struct Pinch {
    double scale = 1, centre_x = 0, centre_y = 0;
    GesturePhase phase = GesturePhase::Began;
    QEV_EVENT_EQ(Pinch);
};
// The begin and end phases carry zero deltas. The two reserved numbers keep
// the event's fixed layout and are always 0.
struct Scroll {
    double dx = 0, dy = 0, reserved_1 = 0, reserved_2 = 0;
    GesturePhase phase = GesturePhase::Began;
    QEV_EVENT_EQ(Scroll);
};
struct Hover {
    double x = 0, y = 0;
    GesturePhase phase = GesturePhase::Began;
    QEV_EVENT_EQ(Hover);
};
struct Reserved20 {
    double a = 0, b = 0;
    QEV_EVENT_EQ(Reserved20);
};
struct Resized {
    double width = 0, height = 0;
    QEV_EVENT_EQ(Resized);
};
struct Popped {
    uint8_t flag = 0;
    QEV_EVENT_EQ(Popped);
};
struct NavFlag {
    uint8_t flag = 0;
    QEV_EVENT_EQ(NavFlag);
};
// Modifier bits: 1 shift, 2 primary, 4 alt.
struct KeyPressed {
    std::string key;
    uint8_t modifiers = 0;
    QEV_EVENT_EQ(KeyPressed);
};
struct Reserved25 {
    double a = 0, b = 0;
    uint8_t c = 0;
    QEV_EVENT_EQ(Reserved25);
};
struct WindowResized {
    double width = 0, height = 0;
    QEV_EVENT_EQ(WindowResized);
};
struct OpenRoute {
    std::string route;
    QEV_EVENT_EQ(OpenRoute);
};
struct ModalResponse {
    PresentResponse response;
    uint64_t request = 0;
    QEV_EVENT_EQ(ModalResponse);
};
// What an image decode reports; format 255 = unknown. `image_key` is the key
// the toolkit keeps the decoded pixels under until they are released.
struct ImageDesc {
    double width = 0, height = 0, scale = 1;
    uint8_t format = 255;
    bool alpha = false;
    uint64_t image_key = 0;
    QEV_EVENT_EQ(ImageDesc);
};
using ImageFailure = uint8_t;
struct ImageInfo {
    uint64_t request = 0;
    std::variant<ImageDesc, ImageFailure> outcome;
    QEV_EVENT_EQ(ImageInfo);
};
// Failure codes of an encode: 0 failed, 1 no such image.
struct ImageEncoded {
    std::variant<std::vector<uint8_t>, ImageFailure> outcome;
    uint64_t request = 0;
    QEV_EVENT_EQ(ImageEncoded);
};
// `name` is a static text chosen by the renderer that posts it ("media:state").
struct Custom {
    std::string text;
    std::string_view name;
    double number = 0;
    QEV_EVENT_EQ(Custom);
};
struct MenuAction {
    uint64_t action = 0;
    QEV_EVENT_EQ(MenuAction);
};
}  // namespace events

// The value a toolbar item reports: the search text, a toggle's state, or the
// member of a linked group that became active.
using ToolbarValue = std::variant<std::string, bool, uint64_t>;
using ToolbarActionArg = ToolbarValue;

namespace events {
struct ToolbarAction {
    ToolbarValue value;
    uint64_t item = 0;
    QEV_EVENT_EQ(ToolbarAction);
};
struct TextValue {
    std::string text;
    QEV_EVENT_EQ(TextValue);
};
struct NumberValue {
    uint64_t value = 0;
    QEV_EVENT_EQ(NumberValue);
};
struct Reserved36 {
    uint64_t a = 0;
    QEV_EVENT_EQ(Reserved36);
};
struct Lifecycle {
    uint8_t phase = 0;
    QEV_EVENT_EQ(Lifecycle);
};
struct CloseRequested {
    QEV_EVENT_EQ(CloseRequested);
};
struct WindowActive {
    bool active = false;
    QEV_EVENT_EQ(WindowActive);
};
struct RowMoved {
    uint64_t from = 0, to = 0;
    QEV_EVENT_EQ(RowMoved);
};
struct RowRemoved {
    uint64_t index = 0;
    QEV_EVENT_EQ(RowRemoved);
};
// Edge 0 = leading.
struct RowAction {
    uint64_t row = 0, action = 0;
    uint8_t edge = 0;
    QEV_EVENT_EQ(RowAction);
};
struct Dismissed {
    QEV_EVENT_EQ(Dismissed);
};
struct Reserved44 {
    uint8_t a = 0;
    QEV_EVENT_EQ(Reserved44);
};
// `row` is the outline row's key.
struct RowExpanded {
    uint64_t row = 0;
    bool expanded = false;
    QEV_EVENT_EQ(RowExpanded);
};
struct Reserved46 {
    std::optional<uint64_t> a, b;
    uint64_t c = 0;
    QEV_EVENT_EQ(Reserved46);
};
struct SelectionChanged {
    std::vector<uint64_t> rows;
    QEV_EVENT_EQ(SelectionChanged);
};
}  // namespace events

#undef QEV_EVENT_EQ

using NodeEvent = std::variant<
    events::Clicked, events::TextChanged, events::Submitted, events::Toggled, events::ValueChanging,
    events::ValueCommitted, events::Selected, events::Activated, events::HistoryCommand,
    events::EditCommand, events::SelectedRows, events::Focus, events::Tap, events::LinkActivated,
    events::Reserved14, events::Reserved15, events::Drag, events::Pinch, events::Scroll,
    events::Hover, events::Reserved20, events::Resized, events::Popped, events::NavFlag,
    events::KeyPressed, events::Reserved25, events::WindowResized, events::OpenRoute,
    events::ModalResponse, events::ImageInfo, events::ImageEncoded, events::Custom,
    events::MenuAction, events::ToolbarAction, events::TextValue, events::NumberValue,
    events::Reserved36, events::Lifecycle, events::CloseRequested, events::WindowActive,
    events::RowMoved, events::RowRemoved, events::RowAction, events::Dismissed, events::Reserved44,
    events::RowExpanded, events::Reserved46, events::SelectionChanged>;

static_assert(std::variant_size_v<NodeEvent> == 48);

// One entry of the event queue: the target node as one word (version above
// index; all ones = the first root) and the event it owns.
struct QueuedEvent {
    uint64_t target = 0;
    NodeEvent event;
};

inline bool event_eq(const NodeEvent& a, const NodeEvent& b) {
    return a == b;
}

// The kind number of an event.
inline std::size_t event_kind(const NodeEvent& e) noexcept {
    return e.index();
}

}  // namespace qev_core::tree
