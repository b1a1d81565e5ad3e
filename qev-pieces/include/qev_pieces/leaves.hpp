// Leaf pieces: the label (`PieceKind::Label`), the link (a label that follows a
// target when tapped), the button (`PieceKind::Button`) and the progress indicator
// (`PieceKind::Progress`).
//
// Each build reads its sources once, untracked, mounts one node with its
// props, and then creates under the current owner the priority-0 effects that
// push later changes (only values that differ from the last one sent) and the
// node handlers that act on its events.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_pieces/piece.hpp"
#include "qev_pieces/source.hpp"
#include "qev_pieces/tr.hpp"
#include "qev_spec/piece_props.hpp"

namespace qev_pieces {

using qev_spec::ButtonLook;
using qev_spec::LabelFont;
using qev_spec::TextAlignment;
using qev_spec::TextRun;
using qev_spec::TextStyle;

inline constexpr const char* kLeavesLogTarget = "qev_pieces::leaves";

// The first problem of a run list over the text, or none when acceptable:
// runs ascending and disjoint, inside the text, not inverted, and not
// splitting a UTF-8 character.
std::optional<std::string> validate_text_runs(std::string_view text,
                                              const std::vector<TextRun>& runs);

class Label : public Decoratable<Label> {
  public:
    Label() = default;
    explicit Label(TextSource text) : text(std::move(text)) {}

    // Inline markdown: the text is parsed into plain text and styled runs.
    Label as_markdown() && {
        markdown = true;
        return std::move(*this);
    }
    Label with_runs(std::vector<TextRun> styled) && {
        runs = std::move(styled);
        return std::move(*this);
    }
    Label style(TextStyle text_style) && {
        preset = text_style;
        return std::move(*this);
    }
    Label colour_of(ColourSource c) && {
        colour = std::move(c);
        return std::move(*this);
    }
    Label dim() && {
        dimmed = true;
        return std::move(*this);
    }
    Label aligned(TextAlignment a) && {
        alignment = static_cast<uint8_t>(a);
        return std::move(*this);
    }
    // At most `lines` lines (1 to 255), the last ending in an ellipsis when
    // the text takes more; a text from outside never grows past them.
    Label max_lines(uint8_t lines) && {
        line_limit = lines;
        return std::move(*this);
    }
    Label on_link_activated(qev::SharedFn<void(const std::string&)> handler) && {
        on_link = std::move(handler);
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

    // The font part of the props (scale 1.0).
    LabelFont font() const;

    TextSource text;
    bool markdown = false;
    std::vector<TextRun> runs;
    TextStyle preset = TextStyle::Body;
    double size = 0.0;
    std::string family;
    bool italic = false;
    bool tabular_numbers = false;
    bool monospace = false;
    uint8_t weight = qev_spec::kDefaultWeight;
    ColourSource colour;
    bool dimmed = false;
    uint8_t alignment = 0;
    uint8_t line_limit = 0;  // 0: no limit
    qev::SharedFn<void(const std::string&)> on_link;
};

// A label that follows its target when tapped ("#route" or an http(s) URI).
class Link : public Decoratable<Link> {
  public:
    Link(Label l, std::string t) : label(std::move(l)), target(std::move(t)) {}
    NodeId build(NodeId parent) &&;

    Label label;
    std::string target;
};

// An icon given as a built-in code, a name, or a closure answering either.
using IconSource =
    std::variant<std::monostate, uint8_t, std::string, qev::SharedFn<qev_spec::ButtonIcon()>>;

class Button : public Decoratable<Button> {
  public:
    Button() = default;
    explicit Button(TextSource l) : label(std::move(l)) {}

    // The last call wins; the closure held before is released at once.
    template <class F>
    Button on_press(F&& handler) && {
        pressed = qev::SharedFn<void()>(std::forward<F>(handler));
        return std::move(*this);
    }
    template <class F>
    Button enabled_when(F&& condition) && {
        enabled = qev::SharedFn<bool()>(std::forward<F>(condition));
        return std::move(*this);
    }
    Button disabled() && {
        enabled = false;
        return std::move(*this);
    }
    Button with_icon(IconSource i) && {
        icon = std::move(i);
        return std::move(*this);
    }
    Button only_icon() && {
        icon_only = true;
        return std::move(*this);
    }
    // A tinted look takes its colour from `tinted`.
    Button look(qev_spec::ButtonLook l) && {
        style = qev_spec::ButtonStyle::of(l);
        return std::move(*this);
    }
    // Tinted in the colour (a computed one is followed), whatever the look.
    Button tinted(ColourSource c) && {
        tint = std::move(c);
        return std::move(*this);
    }

    NodeId build(NodeId parent) &&;

    ColourSource tint;
    qev_spec::ButtonStyle style;
    TextSource label;
    IconSource icon;
    qev::SharedFn<void()> pressed;
    std::variant<bool, qev::SharedFn<bool()>> enabled = true;
    bool icon_only = false;
};

class Progress : public Decoratable<Progress> {
  public:
    // A spinner.
    Progress() = default;
    // A bar at the fraction, clamped to [0, 1].
    explicit Progress(NumberSource v) : value(std::move(v)) {}

    NodeId build(NodeId parent) &&;

    std::optional<NumberSource> value;
};

}  // namespace qev_pieces
