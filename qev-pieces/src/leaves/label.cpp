// The label and link pieces, and the validation of styled runs.
#include <fmt/format.h>

#include <memory>
#include <utility>

#include "decorators/wrapper.hpp"
#include "qev/log.hpp"
#include "qev_core/tree/mount.hpp"
#include "qev_core/tree/node_handlers.hpp"
#include "qev_core/tree/tree_ops.hpp"
#include "qev_pieces/leaves.hpp"
#include "qev_pieces/links.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/watch.hpp"
#include "qev_spec/markdown.hpp"
#include "sources/bind.hpp"

namespace qev_pieces {

namespace tree = qev_core::tree;

namespace {

// Tells whether an offset falls inside a UTF-8 character, whose later bytes have the form
// 10xxxxxx. In "é", bytes C3 A9, offset 1 does and offset 0 does not. The end of the text is a
// valid boundary, so it gives false.
bool is_continuation(std::string_view text, std::size_t at) {
    return at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80;
}

// The accessibility role marker of links.
constexpr uint8_t kLinkRole = 1;

// The text as one paragraph, for a label with a line limit: a toolkit counts
// its limit per paragraph, so each line or paragraph break becomes a space
// of the same byte length (styled runs keep their offsets).
std::string one_paragraph(std::string text, uint8_t line_limit) {
    // Without a limit the line breaks are kept.
    if (line_limit == 0) return text;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each byte is replaced by itself, so "\r\n" becomes two spaces and the length stays the
        // same.
        if (text[i] == '\n' || text[i] == '\r' || text[i] == '\v' || text[i] == '\f') {
            text[i] = ' ';
        } else if (text.compare(i, 2, "\xE2\x80") == 0 && i + 2 < text.size() &&
                   (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
            // U+2028 and U+2029 become U+2000, a space of three bytes too.
            text[i + 2] = '\x80';
            // Together with the loop's own step this passes over all three bytes of the character.
            i += 2;
        }
    }
    return text;
}

}  // namespace

// Checks the runs in order and returns a message for the first problem, or nothing when all are
// valid. Offsets are bytes and the end is exclusive: 0..3 followed by 3..5 passes, 0..3 followed
// by 2..5 is reported as overlapping. A run with equal start and end is accepted.
std::optional<std::string> validate_text_runs(std::string_view text,
                                              const std::vector<TextRun>& runs) {
    std::size_t previous_end = 0;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const TextRun& r = runs[i];
        if (r.start < previous_end) {
            return fmt::format(
                "run {} starts at {} but the previous run ends at {} — runs must be ascending and "
                "non-overlapping",
                i, r.start, previous_end);
        }
        // This check and the next one establish start <= end <= text size before the bytes at
        // either offset are looked at.
        if (r.end > text.size()) {
            return fmt::format("run {} ends at {} but the text is {} bytes", i, r.end, text.size());
        }
        if (r.end < r.start)
            return fmt::format("run {} has an inverted range {}..{}", i, r.start, r.end);
        if (is_continuation(text, r.start) || is_continuation(text, r.end)) {
            return fmt::format("run {} range {}..{} splits a multi-byte character", i, r.start,
                               r.end);
        }
        previous_end = r.end;
    }
    return std::nullopt;
}

// Gathers the label's font settings into one value. The scale is fixed at 1.0 here; the result is
// also the base font that markdown parsing starts from.
LabelFont Label::font() const {
    LabelFont f;
    f.preset = preset;
    f.size = size;
    f.family = family;
    f.scale = 1.0;
    f.italic = italic;
    f.tabular_numbers = tabular_numbers;
    f.monospace = monospace;
    f.weight = weight;
    return f;
}

// Mounts the text with its runs, then installs the link handler and the bindings for text and
// colour. The text passes through one_paragraph at the mount and on every later update, so the
// line limit keeps its meaning.
NodeId Label::build(NodeId parent) && {
    qev_spec::LabelProps props;
    props.font = font();
    const std::string first = text.get();
    if (markdown) {
        // With markdown the runs come from the parser, and the label's own runs are not used.
        auto parsed = qev_spec::markdown::parse_inline(first, props.font);
        props.text = one_paragraph(std::move(parsed.text), line_limit);
        props.runs = std::move(parsed.runs);
    } else {
        props.text = one_paragraph(first, line_limit);
        props.runs = runs;
    }
    // One invalid run drops them all. The label is still mounted with its text, and only a warning
    // is logged.
    if (auto problem = validate_text_runs(props.text, props.runs)) {
        QEV_WARN(kLeavesLogTarget, "label runs ignored — {}; the text renders unstyled", *problem);
        props.runs.clear();
    }
    // Markdown counts as having links even when this text has none, because the handler is
    // installed once and a later text may bring one.
    bool has_link = static_cast<bool>(on_link) || markdown;
    for (const TextRun& r : props.runs) has_link = has_link || r.link.has_value();
    if (!colour.is_absent()) props.colour = colour.get();
    props.dimmed = dimmed;
    props.alignment = alignment;
    props.max_lines = line_limit;

    // Copied before props is moved away; later markdown texts are parsed with the same base font.
    const LabelFont base = props.font;
    const NodeId node = tree::mount_leaf(parent, qev_spec::PieceKind::Label,
                                         qev::AnyValue::of(std::move(props)), {});

    if (has_link) {
        tree::on_node_event(node, [handler = on_link](const tree::NodeEvent& e) {
            const auto* link = std::get_if<tree::events::LinkActivated>(&e);
            if (link == nullptr) return;
            // The label's own handler replaces the default way of following a link; the two never
            // both run.
            if (handler) {
                handler(link->target);
            } else {
                follow_link(link->target);
            }
        });
    }

    // A new text takes another size (a longer one wraps onto more lines), so
    // the label and what holds it are measured again.
    detail::bind_text(
        text, node,
        [markdown = markdown, base, limit = line_limit](NodeId n, const std::string& t) {
            // With markdown the new text and its runs go in one update, since the run offsets fit
            // only the text they were parsed from.
            if (markdown) {
                auto parsed = qev_spec::markdown::parse_inline(t, base);
                detail::send_resizing(n, qev_spec::LabelUpdate(qev_spec::label_update::Runs{
                                             one_paragraph(std::move(parsed.text), limit),
                                             qev::AnyValue::of(std::move(parsed.runs))}));
            } else {
                detail::send_resizing(
                    n,
                    qev_spec::LabelUpdate(qev_spec::label_update::Text{one_paragraph(t, limit)}));
            }
        },
        qev_reactive::CallSite::current());

    if (const ColourSource::Closure* closure = colour.closure()) {
        // A colour does not change the label's size, so this is sent as a plain property without
        // measuring again.
        qev_reactive::bind_value([f = *closure] { return f(); },
                                 [node](const Rgba& c) {
                                     tree::set_native_prop(
                                         node,
                                         qev_spec::LabelUpdate(qev_spec::label_update::Colour{c}));
                                 },
                                 qev_reactive::binding_priority);
    }
    return node;
}

// Builds the link as a label with two additions: a handler that follows the target on a tap, and a
// decorator that marks the resulting node as a link for accessibility.
NodeId Link::build(NodeId parent) && {
    // The role marker goes on the node the handler wrapper answers.
    struct RoleDecorator final : Decorator {
        Piece wrap(Piece inner) && override {
            // The closure owns the inner piece and consumes it when called, hence mutable; it can
            // build only once. The inner piece must be built first, because the role needs its
            // node.
            return detail::wrapper([inner = std::move(inner)](NodeId p) mutable {
                const NodeId node = std::move(inner).build(p);
                tree::AccessibilityInfo role;
                role.role = kLinkRole;
                tree::update_accessibility(node, role);
                return node;
            });
        }
    };
    // The target is moved into the handler, which outlives this piece.
    Decorated<Label> decorated =
        std::move(label).on_event([target = std::move(target)](const tree::NodeEvent& e) {
            if (std::holds_alternative<tree::events::Tap>(e)) follow_link(target);
        });
    decorated.decorators.push_back(std::make_unique<RoleDecorator>());
    return std::move(decorated).build(parent);
}

}  // namespace qev_pieces
