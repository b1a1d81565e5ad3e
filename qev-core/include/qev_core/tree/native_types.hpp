// Values that cross the native tree interface between the core and a toolkit.
//
// Lists owned by other services (menu entries, toolbar items and updates,
// drawing commands, transfer settings, alert requests, window settings) travel
// as `qev::AnyValue`: the tree hands them on unread and drops what no widget
// took.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/any_value.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_spec/widget_ref.hpp"

namespace qev_core::tree {

using qev_spec::WidgetKey;
using qev_spec::WidgetRef;

// The colour scheme the toolkit shows, as it answers it.
enum class Appearance : uint8_t { Light = 0, Dark = 1, Unknown = 2 };

// The colour scheme an application asks the toolkit for.
enum class ColourScheme : uint8_t { Light = 0, Dark = 1, System = 2 };

// How a scroll reaches its target: at once, or animated where the toolkit
// animates scrolls.
enum class ScrollMotion : uint8_t { Jump = 0, Animated = 1 };

// Whether a props update changes the node's size, so that its ancestors
// must be measured again.
enum class Relayout : uint8_t { No = 0, Yes = 1 };

// A toolkit's answer for a numbered capability; every answer but
// `Unavailable` counts as supported.
enum class Capability : uint8_t { Available = 0, DrivenByToolkit = 1, Unavailable = 2 };

// The capabilities that pieces and applications ask a toolkit about, by their
// index in the toolkit's capability table. The indexes cross the native
// boundary, so they never change; the table's other indexes have no name
// because nothing asks them.
enum class NativeCapability : uint8_t {
    SplitNavigation = 22,   // a sidebar beside the content
    TabNavigation = 23,     // sections as tabs
    NarrowTabs = 24,        // tabs in a narrow window
    LayoutAdaptation = 25,  // the navigation adapts to the window's size class
    NavigationGating = 26,  // the content column gates the section page
    ColourSchemeSwitch = 28,
    // Page toolbars in the window's own chrome, with Settings reached as a
    // preferences window rather than as a section.
    WindowToolbars = 29,
    // Toolbar items in the window's header bar.
    HeaderBarToolbars = 41,
};

// Label, description, value text and identifier, a role and two flags. An
// update replaces the texts and the role that it carries and ORs the flags;
// the identifier is also the widget name. The reserved flag is kept and
// merged like `hidden`, and no backend reads it yet.
struct AccessibilityInfo {
    std::optional<std::string> label;
    std::optional<std::string> description;
    std::optional<std::string> value_text;
    std::optional<std::string> identifier;
    std::optional<uint8_t> role;
    uint8_t hidden = 0;
    uint8_t reserved_flag = 0;

    void merge(const AccessibilityInfo& update);
    friend bool operator==(const AccessibilityInfo&, const AccessibilityInfo&) = default;
};

// An animation setting the tree stores, copies and forwards without looking
// inside: a tag word and four parameter words.
struct AnimationSetting {
    uint64_t tag = 0;
    std::array<uint64_t, 4> params{};
    friend bool operator==(const AnimationSetting&, const AnimationSetting&) = default;
};

enum class GestureKind : uint8_t {
    Tap = 0,
    LongPress = 1,
    Drag = 2,
    Hover = 3,
    Pinch = 4,
    Pan = 5
};
const char* gesture_kind_name(GestureKind kind) noexcept;

// Where `scroll_to` scrolls. `RevealNode` is routed to `scroll_reveal` by callers.
enum class ScrollEdge : uint8_t { Top = 0, Bottom = 1, Leading = 2, Trailing = 3 };
struct ScrollOffset {
    double x = 0, y = 0;
    friend bool operator==(const ScrollOffset&, const ScrollOffset&) = default;
};
struct ScrollRevealNode {
    friend bool operator==(const ScrollRevealNode&, const ScrollRevealNode&) = default;
};
struct ScrollToElement {
    std::string element_id;
    friend bool operator==(const ScrollToElement&, const ScrollToElement&) = default;
};
using ScrollTarget = std::variant<ScrollEdge, ScrollOffset, ScrollRevealNode, ScrollToElement>;

// The pointer cursor: index 0 is the default (the widget shows its parent's),
// 1..24 the named shapes, or a custom cursor name.
using Cursor = std::variant<uint8_t, std::string>;

// A transform applied over a node's placed position.
struct ChildTransform {
    double translate_x = 0, translate_y = 0;
    double scale_x = 1, scale_y = 1;
    double rotation_degrees = 0;
    double anchor_x = 0.5, anchor_y = 0.5;
    friend bool operator==(const ChildTransform&, const ChildTransform&) = default;
};

// Image encoding: format 0 PNG, 1 JPEG, 4 BMP, 5 TIFF.
struct EncodeRequest {
    uint8_t format = 0;
    bool has_quality = false;
    double quality = 1.0;  // 0..1
    bool has_size_limit = false;
    double max_width = 0, max_height = 0;
    friend bool operator==(const EncodeRequest&, const EncodeRequest&) = default;
};

// Text measurement: weight index and italic byte 255 = the default.
struct FontSpec {
    std::optional<std::string> family;
    uint8_t italic = 255;
    uint8_t weight = 255;
    friend bool operator==(const FontSpec&, const FontSpec&) = default;
};
struct TextMetrics {
    double ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
    double logical_width = 0, logical_height = 0;
    double baseline = 0, cap_height = 0;
    friend bool operator==(const TextMetrics&, const TextMetrics&) = default;
};
struct FontFamily {
    std::string name;
    std::vector<std::string> faces;
    friend bool operator==(const FontFamily&, const FontFamily&) = default;
};

// PNG bytes, or the error text of a snapshot that could not be taken.
struct SnapshotResult {
    std::vector<uint8_t> png;
    std::optional<std::string> error;
    static SnapshotResult failure(std::string text) { return SnapshotResult{{}, std::move(text)}; }
    bool ok() const noexcept { return !error.has_value(); }
    friend bool operator==(const SnapshotResult&, const SnapshotResult&) = default;
};

// What `open_window` answers: a window was created for the node, the node was
// kept without a window, or the toolkit could not make one (no node is left).
enum class OpenWindowOutcome : uint8_t { Created = 0, KeptWithoutWindow = 1, Failed = 2 };
struct OpenWindowResult {
    OpenWindowOutcome outcome = OpenWindowOutcome::Failed;
    NodeId node;
};

// The toolkit's answer to a window set-up request.
struct WindowSetup {
    OpenWindowOutcome outcome = OpenWindowOutcome::Failed;
    WidgetRef content;  // set when created
};

// One element of `nodes`: a live node that has both an element id and a widget.
// `accessibility` is what the piece declared; `native` is what the widget
// itself reports (identifier, label, value text, role), filled only when the
// toolkit inspected the widget, which `inspected` says.
struct NodeAudit {
    std::string element_id;
    std::string kind;
    AccessibilityInfo accessibility;
    AccessibilityInfo native;
    bool inspected = false;
    friend bool operator==(const NodeAudit&, const NodeAudit&) = default;
};

// Packs the five hint bytes that `set_layout_attributes` merges: b0 presence,
// b1 value, b2 and b3 (255 = unset) and the sticky flag above them.
constexpr uint64_t pack_layout_hints(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3,
                                     bool sticky) noexcept {
    return uint64_t{b0} | (uint64_t{b1} << 8) | (uint64_t{b2} << 16) | (uint64_t{b3} << 24) |
           (uint64_t{sticky ? 1u : 0u} << 32);
}

}  // namespace qev_core::tree
