// Label text styling: every label widget keeps a record of its colour, its
// font and, while it shows styled runs, its text with those runs. Whenever one
// part changes the label is re-applied in one of two forms:
//   plain  — the text with a Pango attribute list for the font and colour;
//   styled — Pango markup: an outer span for the font and colour around the
//            runs' markup.
//
// Invariants:
// 1. A label moves between plain and styled only through `set_label_text`: a
//    non-empty run list makes it styled, an empty one plain again (and then
//    its text and attributes are exactly those of a plain label, with nothing
//    left over from the markup).
// 2. Colour and font changes keep the form and the stored content.
// 3. The record is copied out before GTK is called, so signals raised by the
//    new text may re-enter these functions.
// 4. GTK is given at most `kMaxShownLabelBytes` of a label's text (and an
//    ellipsis after a longer one), so measuring, allocating and drawing a
//    label stay bounded whatever text it is handed.
//
// The record lives on the widget itself and goes with it; a label without a
// record starts from: no colour, the body style with its default weight, no content.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/label_font.hpp"

namespace qev_gtk::text {

struct LabelContent {
    std::string text;
    std::vector<TextRun> runs;
    friend bool operator==(const LabelContent&, const LabelContent&) = default;
};

struct LabelRecord {
    std::optional<Rgba> colour;
    LabelFont font;
    std::optional<LabelContent> content;  // present only while styled
    friend bool operator==(const LabelRecord&, const LabelRecord&) = default;
};

// What a style change carries: each part that is present replaces the
// stored one (a present `colour` holding none removes the colour).
struct LabelStyleChange {
    std::optional<LabelFont> font;
    std::optional<std::optional<Rgba>> colour;
};

void set_label_style(GtkWidget* label, const LabelStyleChange& change);

// The most of a label's text that GTK lays out. Pango's line breaking of a
// long run of combining marks or emoji grows faster than its length, and
// every measure, allocation and frame lays the text out again; this is far
// above any text a label is meant for.
inline constexpr std::size_t kMaxShownLabelBytes = 4096;

// The text as a label shows it: whole when it fits, else its first whole
// characters within `kMaxShownLabelBytes` followed by an ellipsis.
std::string shown_label_text(std::string_view text);

// Stores the text and runs as the label shows them (`shown_label_text`, the
// runs cut to it), or with no runs returns the label to plain, and re-applies
// the label.
void set_label_text(GtkWidget* label, const std::string& text, const std::vector<TextRun>& runs);

// Builds the attribute list of a plain label and installs it.
void text_attributes(GtkWidget* label, const LabelFont& font, const std::optional<Rgba>& colour);

// The markup of a styled label: the outer span with the font and colour
// around `span_markup` of the text and runs. Attribute values are escaped.
std::string styled_text_markup(const std::string& text, const std::vector<TextRun>& runs,
                               const LabelFont& font, const std::optional<Rgba>& colour);

// The markup of the label's stored styled content, or none for a plain label
// or a widget that was never styled.
std::optional<std::string> label_markup(GtkWidget* label);

// A copy of the label's record; none when it has never been styled.
std::optional<LabelRecord> label_record(GtkWidget* label);

}  // namespace qev_gtk::text
