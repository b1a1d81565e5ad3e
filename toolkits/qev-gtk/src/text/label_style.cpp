// Label records and the two forms a label is shown in (plain text with an
// attribute list, or markup for styled runs).
#include "text/label_style.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "qev/numbers.hpp"
#include "qev/utf8.hpp"
#include "qev_gtk/renderer_support.hpp"
#include "text/span_markup.hpp"

namespace qev_gtk::text {
namespace {

// The records beside the labels: a record goes with its label, and a later
// label at the same address never inherits it.
ObjectStates<LabelRecord>& label_records() {
    static thread_local auto records = ObjectStates<LabelRecord>::create();
    return records;
}

// Stores the label's record as `edit` leaves it and answers a copy.
template <class Edit>
LabelRecord edit_record(GtkWidget* label, Edit&& edit) {
    LabelRecord record = label_records().get(label).value_or(LabelRecord{});
    std::forward<Edit>(edit)(record);
    label_records().insert(label, record);
    return record;
}

// round(clamp(x, 0, 1) × scale), kept within 0..scale; NaN gives 0.
unsigned scaled_channel(double x, double scale) {
    const double clamped = std::min(std::max(x, 0.0), 1.0);
    return static_cast<unsigned>(
        std::clamp<int64_t>(qev::saturating_cast<int64_t>(std::round(clamped * scale)), 0,
                            static_cast<int64_t>(scale)));
}

// Applies a copy of the record; no table or record is referenced while GTK
// runs, so its signals may re-enter.
void apply(GtkWidget* label, const LabelRecord& record, const std::string* plain_text) {
    GtkLabel* gtk_label = GTK_LABEL(label);
    if (!record.content) {
        if (plain_text) {
            // A label that showed markup keeps its markup attributes until
            // its text is set again, even when the visible text is the same.
            const bool was_markup = gtk_label_get_use_markup(gtk_label);
            if (was_markup || std::strcmp(gtk_label_get_text(gtk_label), plain_text->c_str()) != 0)
                gtk_label_set_text(gtk_label, plain_text->c_str());
        }
        text_attributes(label, record.font, record.colour);
        return;
    }
    gtk_label_set_attributes(gtk_label, nullptr);
    const std::string markup =
        styled_text_markup(record.content->text, record.content->runs, record.font, record.colour);
    gtk_label_set_markup(gtk_label, markup.c_str());
}

}  // namespace

void set_label_style(GtkWidget* label, const LabelStyleChange& change) {
    const LabelRecord copy = edit_record(label, [&](LabelRecord& record) {
        if (change.font) record.font = *change.font;
        if (change.colour) record.colour = *change.colour;
    });
    apply(label, copy, nullptr);
}

std::string shown_label_text(std::string_view text) {
    if (text.size() <= kMaxShownLabelBytes) return std::string(text);
    std::string shown(qev::utf8::bounded_prefix(text, kMaxShownLabelBytes));
    shown.append("\u2026");
    return shown;
}

void set_label_text(GtkWidget* label, const std::string& text, const std::vector<TextRun>& runs) {
    const std::string shown = shown_label_text(text);
    std::vector<TextRun> shown_runs;
    if (shown.size() == text.size()) {
        shown_runs = runs;
    } else {
        // Runs end at the cut; the ellipsis after it is plain. A run that did
        // not fit the whole text stays out, as the markup would leave it.
        const std::size_t cut = qev::utf8::bounded_prefix(text, kMaxShownLabelBytes).size();
        for (TextRun run : runs) {
            if (run.start >= cut || run.end > text.size()) continue;
            run.end = std::min(run.end, cut);
            shown_runs.push_back(std::move(run));
        }
    }
    const LabelRecord copy = edit_record(label, [&](LabelRecord& record) {
        if (runs.empty())
            record.content.reset();
        else
            record.content = LabelContent{shown, std::move(shown_runs)};
    });
    apply(label, copy, &shown);
}

void text_attributes(GtkWidget* label, const LabelFont& font, const std::optional<Rgba>& colour) {
    PangoAttrList* list = pango_attr_list_new();
    if (font.preset == TextStyle::Family)
        pango_attr_list_insert(list, pango_attr_family_new(font.family.c_str()));
    pango_attr_list_insert(list, pango_attr_size_new(preset_size_pango_units(font)));
    pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(
                                     pango_weight_of_index(effective_weight_index(font)))));
    if (font.italic) pango_attr_list_insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (font.tabular_numbers) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
    if (colour) {
        pango_attr_list_insert(
            list,
            pango_attr_foreground_new(static_cast<guint16>(scaled_channel(colour->red, 65535)),
                                      static_cast<guint16>(scaled_channel(colour->green, 65535)),
                                      static_cast<guint16>(scaled_channel(colour->blue, 65535))));
        if (colour->alpha < 1.0) {
            // A fully transparent colour is sent as the faintest alpha, 1.
            const unsigned alpha = scaled_channel(colour->alpha, 65535);
            pango_attr_list_insert(list, pango_attr_foreground_alpha_new(
                                             static_cast<guint16>(alpha == 0 ? 1 : alpha)));
        }
    }
    gtk_label_set_attributes(GTK_LABEL(label), list);
    pango_attr_list_unref(list);
}

std::string styled_text_markup(const std::string& text, const std::vector<TextRun>& runs,
                               const LabelFont& font, const std::optional<Rgba>& colour) {
    std::string out = "<span";
    auto attribute = [&out](std::string_view name, std::string_view value) {
        out.push_back(' ');
        out.append(name);
        out.append("=\"");
        escape_markup(value, out);
        out.push_back('"');
    };
    if (font.preset == TextStyle::Family) attribute("font_family", font.family);
    attribute("size", qev::format_integer(preset_size_pango_units(font)));
    attribute("weight", qev::format_integer(pango_weight_of_index(effective_weight_index(font))));
    if (font.italic) attribute("style", "italic");
    if (font.tabular_numbers) attribute("font_features", "tnum 1");
    if (colour) {
        std::string hex = "#";
        static constexpr char kDigits[] = "0123456789abcdef";
        for (const double channel : {colour->red, colour->green, colour->blue}) {
            const unsigned byte = scaled_channel(channel, 255);
            hex.push_back(kDigits[byte >> 4]);
            hex.push_back(kDigits[byte & 0xf]);
        }
        attribute("foreground", hex);
        if (colour->alpha < 1.0) {
            const double alpha = std::clamp(std::max(colour->alpha, 0.0) * 65535.0, 0.0, 65535.0);
            attribute("alpha", qev::format_integer(qev::saturating_cast<int32_t>(alpha)));
        }
    }
    out.push_back('>');
    out.append(span_markup(text, runs, preset_size_points(font)));
    out.append("</span>");
    return out;
}

std::optional<std::string> label_markup(GtkWidget* label) {
    const std::optional<LabelRecord> record = label_records().get(label);
    if (!record || !record->content) return std::nullopt;
    return styled_text_markup(record->content->text, record->content->runs, record->font,
                              record->colour);
}

std::optional<LabelRecord> label_record(GtkWidget* label) {
    return label_records().get(label);
}

}  // namespace qev_gtk::text
