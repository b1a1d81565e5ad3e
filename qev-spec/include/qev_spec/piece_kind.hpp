// The built-in piece kinds: one enumeration, its text names in one table.
//
// A node's kind is a text ("qev.button"); the kinds the framework and its
// toolkits build themselves have a `PieceKind`, fixed when the node is
// created, so that code switches over the enumeration instead of comparing
// texts. Add-on kinds ("qev.piece.media") have none and are served by name
// through the renderer registry. Adding a built-in kind is one value here and
// its name below, plus its creation and application cases in the toolkit.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qev_spec {

// The values are the kinds' fixed indices.
enum class PieceKind : uint8_t {
    Container = 0,
    Label = 1,
    Button = 2,
    Toggle = 3,
    Slider = 4,
    TextField = 5,
    TextArea = 6,
    Picker = 7,
    Divider = 8,
    Scroll = 9,
    Image = 10,
    Progress = 11,
    Canvas = 12,
    Nav = 13,
    NavPage = 14,
    NavMenu = 15,
    List = 16,
    ListCell = 17,
    Tree = 18,
    Cover = 19,
    Inspector = 20,
    InspectorPane = 21,
};

inline constexpr std::size_t kPieceKindCount = 22;

namespace detail {
inline constexpr std::array<std::string_view, kPieceKindCount> kPieceKindNames{
    "qev.container",  "qev.label",         "qev.button",    "qev.toggle",  "qev.slider",
    "qev.text_field", "qev.text_area",     "qev.picker",    "qev.divider", "qev.scroll",
    "qev.image",      "qev.progress",      "qev.canvas",    "qev.nav",     "qev.nav_page",
    "qev.nav_menu",   "qev.list",          "qev.list_cell", "qev.tree",    "qev.cover",
    "qev.inspector",  "qev.inspector_pane"};
}  // namespace detail

// The kind of nodes that only lay out their children and have no widget; it
// is not a built-in kind of the toolkit.
inline constexpr std::string_view kLayoutKind = "qev.layout";

// The kind's text name.
constexpr std::string_view piece_kind_name(PieceKind kind) noexcept {
    return detail::kPieceKindNames[static_cast<std::size_t>(kind)];
}

// The built-in kind named by exactly this text (case-sensitive, whole text);
// none for any other text.
constexpr std::optional<PieceKind> piece_kind_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < kPieceKindCount; ++i) {
        if (detail::kPieceKindNames[i] == name) return static_cast<PieceKind>(i);
    }
    return std::nullopt;
}

// A node's kind as the tree hands it to a toolkit: the built-in kind, when it
// is one, with its text name beside it. An add-on kind has only its name, by
// which the renderer registry serves it. The name is borrowed for the call.
struct NodeKind {
    std::optional<PieceKind> built_in;
    std::string_view name;

    constexpr NodeKind(PieceKind kind) noexcept  // NOLINT: a built-in kind is a node kind
        : built_in(kind), name(piece_kind_name(kind)) {}
    constexpr NodeKind(std::optional<PieceKind> kind, std::string_view kind_name) noexcept
        : built_in(kind), name(kind_name) {}

    // The kind named by this text, built-in when the text names one.
    static constexpr NodeKind named(std::string_view kind_name) noexcept {
        return {piece_kind_from_name(kind_name), kind_name};
    }
};

}  // namespace qev_spec
