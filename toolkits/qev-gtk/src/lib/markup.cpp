// Span markup, label presets, font descriptions and font services.
#include "qev_gtk/markup.hpp"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "qev/numbers.hpp"
#include "qev/utf8.hpp"

namespace qev_gtk {

// Works byte by byte, which is enough for UTF-8: the five escaped characters are ASCII, and bytes
// of longer sequences are all 0x80 or above, so they pass through unchanged. Both quote kinds are
// covered, so the result fits inside an attribute value as well as in text. It appends to `into`
// and keeps what is already there.
void escape_markup(std::string_view text, std::string& into) {
    for (char c : text) {
        switch (c) {
            case '&': into += "&amp;"; break;
            case '<': into += "&lt;"; break;
            case '>': into += "&gt;"; break;
            case '"': into += "&quot;"; break;
            case '\'': into += "&#39;"; break;
            default: into += c;
        }
    }
}

std::string escape_markup(std::string_view text) {
    std::string out;
    escape_markup(text, out);
    return out;
}

namespace {

// Cuts the fraction off: 0.5 gives 127.5 and so 127. The negated comparison sends NaN to 0 along
// with negatives, and the test for 1 and above keeps the cast in range.
int channel_truncated(double c) noexcept {
    if (!(c > 0)) return 0;
    if (c >= 1) return 255;
    return static_cast<int>(c * 255.0);
}

// Rounds to nearest instead, halves away from zero, so 0.5 gives 128 where `channel_truncated`
// gives 127. NaN and negatives become 0 here too.
int channel_rounded(double c) noexcept {
    if (!(c > 0)) return 0;
    return std::clamp(static_cast<int>(std::lround(std::min(c, 1.0) * 255.0)), 0, 255);
}

// The length is tested first, so that the boundary check is not asked about an offset past the
// end.
bool on_boundary(std::string_view text, std::size_t pos) {
    return pos <= text.size() && qev::utf8::is_char_boundary(text, pos);
}

// Writes its own leading space, so calls can follow the tag name and one another directly. The
// value is escaped here; callers pass it raw.
void attribute(std::string& out, const char* name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    escape_markup(value, out);
    out += '"';
}

}  // namespace

// Alpha is dropped; a half-level grey comes out as #7f7f7f because the channels are truncated.
std::string hex_color(const Rgba& color) {
    return fmt::format("#{:02x}{:02x}{:02x}", channel_truncated(color.red),
                       channel_truncated(color.green), channel_truncated(color.blue));
}

// `pos` is the end of the last run written: the gap before a run is copied without tags, then the
// run with its tags, and after the loop the tail. With "abcdef" and a bold run 2 to 4, "ab" and
// "ef" stay plain and "cd" is bold. Offsets are bytes, and runs are expected in ascending order
// without overlap, since nothing here sorts or merges them.
std::string span_markup(std::string_view text, std::span<const TextRun> runs, double base_size) {
    std::string out;
    out.reserve(text.size() + 24 * runs.size());
    std::size_t pos = 0;
    for (const TextRun& run : runs) {
        // A run that is reversed, too long or cuts through a character is skipped whole, as half a
        // character would be invalid UTF-8 and Pango would reject the markup. `pos` does not move,
        // so the run's text still appears, unstyled, with the next gap or the tail.
        if (run.start > run.end || run.end > text.size() || !on_boundary(text, run.start) ||
            !on_boundary(text, run.end))
            continue;
        if (pos < run.start && on_boundary(text, pos))
            escape_markup(text.substr(pos, run.start - pos), out);
        if (run.link) {
            out += "<a href=\"";
            escape_markup(*run.link, out);
            out += "\">";
        }
        const bool scaled = !(run.style.scale == 1.0);
        const bool span = run.foreground || run.background || run.style.monospace || scaled;
        if (span) {
            out += "<span";
            if (run.foreground) attribute(out, "foreground", hex_color(*run.foreground));
            if (run.background) attribute(out, "background", hex_color(*run.background));
            if (run.style.monospace) attribute(out, "font_family", "monospace");
            if (scaled) {
                // Kinds from 11 up scale their own size, the others the size passed in. With a
                // base of 13 and a scale of 1.5 this gives 19.5 points, written as 19968 because
                // the attribute counts 1024ths of a point. A scale of 0 still yields 1 point, or
                // 1024.
                const double base = run.style.kind >= 11 ? run.style.size : base_size;
                const double points = std::max(base * run.style.scale, 1.0);
                attribute(out, "size",
                          fmt::format("{}", qev::saturating_cast<int64_t>(std::round(points * 1024))));
            }
            out += '>';
        }
        // Weight indices from 5 (600 in `pango_weight_for_index`) upwards all get the same bold
        // tag; 255 means that no weight was chosen.
        const bool bold = run.style.weight >= 5 && run.style.weight <= 254;
        if (bold) out += "<b>";
        if (run.style.italic) out += "<i>";
        if (run.underline) out += "<u>";
        if (run.strikethrough) out += "<s>";
        escape_markup(text.substr(run.start, run.end - run.start), out);
        // The tags close in the reverse of the order they were opened; markup that does not nest
        // fails to parse.
        if (run.strikethrough) out += "</s>";
        if (run.underline) out += "</u>";
        if (run.style.italic) out += "</i>";
        if (bold) out += "</b>";
        if (span) out += "</span>";
        if (run.link) out += "</a>";
        pos = run.end;
    }
    if (pos < text.size() && on_boundary(text, pos)) escape_markup(text.substr(pos), out);
    return out;
}

// Styles from 11 up carry their own size. The early return also keeps the index inside the table
// of 11 entries. Style 2, for example, gives 17.
double preset_size(const LabelFont& font) noexcept {
    static constexpr double kSizes[] = {26, 22, 17, 15, 13, 11, 13, 12, 10, 10, 10};
    if (font.style >= 11) return font.size;
    return kSizes[font.style];
}

// The table is not in ascending order: index 0 is 200 and index 1 is 100, the same order as in
// `kWeightNames`. Any index above 8 falls back to 400.
int pango_weight_for_index(uint8_t index) noexcept {
    static constexpr int kWeights[] = {200, 100, 300, 400, 500, 600, 700, 900, 1000};
    return index <= 8 ? kWeights[index] : 400;
}

// A weight of 255 means none was set. Style 4 then gets index 5, which is 600, and the other
// styles index 3, which is 400.
int pango_weight_of(const LabelFont& font) noexcept {
    const uint8_t preset_default = font.style == 4 ? 5 : 3;
    return pango_weight_for_index(font.weight == 255 ? preset_default : font.weight);
}

// Rounds to the nearest hundred and counts from 0: 349 gives 2, 350 gives 3. The clamp to 100
// through 900 keeps the result within 0 to 8, so it can index the weight and name tables without
// another check.
uint8_t weight_index(uint16_t weight) noexcept {
    const int clamped = std::clamp<int>(weight, 100, 900);
    return static_cast<uint8_t>((clamped + 50) / 100 - 1);
}

namespace {
// Pango counts 1024 units to a point, so 13 points become 13312. Sizes too large for the type
// saturate instead of overflowing.
int32_t pango_size(double points) noexcept {
    return qev::saturating_cast<int32_t>(points * 1024.0);
}
}  // namespace

// The caller owns the returned list, and the list owns each attribute inserted into it. No
// attribute is given a range, so each covers the whole text.
PangoAttrList* text_attribute_list(const LabelFont& font, const std::optional<Rgba>& color) {
    PangoAttrList* list = pango_attr_list_new();
    // Only style 12 names a family; style 11 has its own size but keeps the inherited family.
    if (font.style == 12) pango_attr_list_insert(list, pango_attr_family_new(font.family.c_str()));
    pango_attr_list_insert(list, pango_attr_size_new(pango_size(preset_size(font))));
    pango_attr_list_insert(list, pango_attr_weight_new(static_cast<PangoWeight>(pango_weight_of(font))));
    if (font.italic) pango_attr_list_insert(list, pango_attr_style_new(PANGO_STYLE_ITALIC));
    if (font.tabular) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
    if (color) {
        auto level = [](double c) {
            return static_cast<guint16>(std::clamp<long>(std::lround(std::clamp(c, 0.0, 1.0) * 65535.0), 0, 65535));
        };
        pango_attr_list_insert(list, pango_attr_foreground_new(level(color->red), level(color->green),
                                                               level(color->blue)));
        if (color->alpha < 1) {
            long alpha = std::clamp<long>(std::lround(std::max(color->alpha, 0.0) * 65535.0), 0, 65535);
            // Pango takes an alpha of 0 as "not set" and would draw the text opaque, so full
            // transparency is stored as 1, the lowest value that counts.
            if (alpha == 0) alpha = 1;
            pango_attr_list_insert(list, pango_attr_foreground_alpha_new(static_cast<guint16>(alpha)));
        }
    }
    return list;
}

// One outer span carries the label's font and colour, and the runs nest inside it, so a run's own
// attributes win over the label's. The same preset size goes to both, so a run's scale is relative
// to the label: style 2 writes 17408 outside, and a run scaled by 2 writes 34816 inside.
std::string styled_text_markup(std::string_view text, std::span<const TextRun> runs,
                               const LabelFont& font, const std::optional<Rgba>& color) {
    std::string out = "<span";
    // Attribute values are escaped: a family with a quote or "<" must not
    // end the attribute or the span.
    if (font.style == 12) attribute(out, "font_family", font.family);
    attribute(out, "size", fmt::format("{}", pango_size(preset_size(font))));
    attribute(out, "weight", fmt::format("{}", pango_weight_of(font)));
    if (font.italic) attribute(out, "style", "italic");
    if (font.tabular) attribute(out, "font_features", "tnum 1");
    if (color) {
        // The channels are rounded here, unlike in `hex_color`: 0.5 is written as 80, not 7f.
        attribute(out, "foreground",
                  fmt::format("#{:02x}{:02x}{:02x}", channel_rounded(color->red),
                              channel_rounded(color->green), channel_rounded(color->blue)));
        if (color->alpha < 1) {
            const double alpha = std::clamp(std::max(color->alpha, 0.0) * 65535.0, 0.0, 65535.0);
            attribute(out, "alpha", fmt::format("{}", static_cast<int>(alpha)));
        }
    }
    out += '>';
    out += span_markup(text, runs, preset_size(font));
    out += "</span>";
    return out;
}

// The caller frees the description. Without a requested family, the family of the desktop's font
// setting is used; if that cannot be read either, the family stays unset and Pango chooses.
PangoFontDescription* font_description(const FontRequest& spec, double size_points) {
    PangoFontDescription* description = pango_font_description_new();
    if (!spec.family.empty()) {
        pango_font_description_set_family(description, spec.family.c_str());
    } else if (GtkSettings* settings = gtk_settings_get_default()) {
        char* name = nullptr;
        // `g_object_get` hands over a copy of the string, which is freed below. The family belongs
        // to `desktop`, so it has to be copied into `description` before `desktop` is freed.
        g_object_get(settings, "gtk-font-name", &name, nullptr);
        if (name != nullptr) {
            PangoFontDescription* desktop = pango_font_description_from_string(name);
            if (const char* family = pango_font_description_get_family(desktop))
                pango_font_description_set_family(description, family);
            pango_font_description_free(desktop);
            g_free(name);
        }
    }
    if (spec.weight > 0) {
        // The number is snapped to a table weight: 650 gives index 6 and so 700. The cap keeps the
        // cast within 16 bits; zero, negative and NaN weights take the normal weight in the other
        // branch.
        const auto number = static_cast<uint16_t>(std::min(spec.weight, 65535.0));
        pango_font_description_set_weight(
            description, static_cast<PangoWeight>(pango_weight_for_index(weight_index(number))));
    } else {
        pango_font_description_set_weight(description, PANGO_WEIGHT_NORMAL);
    }
    pango_font_description_set_style(description, spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is in device units, so the screen resolution does not scale it again.
    pango_font_description_set_absolute_size(description, size_points * 1024.0);
    return description;
}

// Lays the text out in a fresh context of the default font map, so no widget is needed and no
// widget's style affects the result. A weight index becomes a number that `font_description` turns
// back into the same index: 3 gives 400, then 3 again. 255 becomes 0, the normal weight.
qev_core::tree::TextMetrics measure_text(const std::string& text,
                                         const qev_core::tree::FontSpec& font, double size_points) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoLayout* layout = pango_layout_new(context);
    FontRequest spec{font.family.value_or(""),
                     font.weight == 255 ? 0.0 : 100.0 * (font.weight + 1), font.italic == 1};
    PangoFontDescription* description = font_description(spec, size_points);
    pango_layout_set_font_description(layout, description);
    // Line breaks in the text do not start new lines in this mode, so the extents describe one
    // paragraph.
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, text.c_str(), -1);
    PangoRectangle ink, logical;
    pango_layout_get_extents(layout, &ink, &logical);
    const int baseline = pango_layout_get_baseline(layout);

    // The cap height is the distance from the baseline up to the ink top of an "H" in the same
    // font. It does not depend on the measured text, which may have no capitals.
    PangoLayout* letter = pango_layout_new(context);
    pango_layout_set_font_description(letter, description);
    pango_layout_set_single_paragraph_mode(letter, TRUE);
    pango_layout_set_text(letter, "H", -1);
    PangoRectangle h_ink, h_logical;
    pango_layout_get_extents(letter, &h_ink, &h_logical);
    const int cap = pango_layout_get_baseline(letter) - h_ink.y;

    qev_core::tree::TextMetrics m;
    m.ink_x = ink.x / 1024.0;
    m.ink_y = ink.y / 1024.0;
    m.ink_width = ink.width / 1024.0;
    m.ink_height = ink.height / 1024.0;
    m.logical_width = logical.width / 1024.0;
    m.logical_height = logical.height / 1024.0;
    m.baseline = baseline / 1024.0;
    m.cap_height = cap / 1024.0;
    pango_font_description_free(description);
    g_object_unref(letter);
    g_object_unref(layout);
    g_object_unref(context);
    return m;
}

namespace {
// Gives each named Pango weight a number within 100 to 900. The default branch takes the values in
// between that variable fonts can report.
uint16_t weight_number(PangoWeight weight) {
    switch (weight) {
        case PANGO_WEIGHT_THIN: return 100;
        case PANGO_WEIGHT_ULTRALIGHT: return 200;
        case PANGO_WEIGHT_LIGHT: return 300;
        case PANGO_WEIGHT_SEMILIGHT: return 350;
        case PANGO_WEIGHT_BOOK: return 380;
        case PANGO_WEIGHT_NORMAL: return 400;
        case PANGO_WEIGHT_MEDIUM: return 500;
        case PANGO_WEIGHT_SEMIBOLD: return 600;
        case PANGO_WEIGHT_BOLD: return 700;
        case PANGO_WEIGHT_ULTRABOLD: return 800;
        case PANGO_WEIGHT_HEAVY:
        case PANGO_WEIGHT_ULTRAHEAVY: return 900;
        default: return static_cast<uint16_t>(std::clamp<int>(weight, 100, 900));
    }
}
// Indexed by the result of `weight_index`, so it needs nine entries in the same order as the table
// in `pango_weight_for_index`.
constexpr const char* kWeightNames[] = {"Ultra Light", "Thin",  "Light", "Regular", "Medium",
                                        "Semibold",    "Bold", "Heavy", "Black"};
}  // namespace

std::vector<qev_core::tree::FontFamily> font_families() {
    std::vector<qev_core::tree::FontFamily> out;
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_context_list_families(context, &families, &count);
    for (int i = 0; i < count; ++i) {
        qev_core::tree::FontFamily family;
        family.name = pango_font_family_get_name(families[i]);
        PangoFontFace** faces = nullptr;
        int face_count = 0;
        pango_font_family_list_faces(families[i], &faces, &face_count);
        for (int j = 0; j < face_count; ++j) {
            PangoFontDescription* d = pango_font_face_describe(faces[j]);
            const uint8_t index = weight_index(weight_number(pango_font_description_get_weight(d)));
            const bool italic = pango_font_description_get_style(d) != PANGO_STYLE_NORMAL;
            pango_font_description_free(d);
            // The name belongs to the face and is copied. A face without a name gets one from its
            // weight and slant: weight 700 with any slant, oblique included, becomes "Bold
            // Italic".
            const char* name = pango_font_face_get_face_name(faces[j]);
            std::string face = name != nullptr ? name : "";
            if (face.empty()) face = std::string(kWeightNames[index]) + (italic ? " Italic" : "");
            family.faces.push_back(std::move(face));
        }
        // Only the array is freed; the faces, like the families below, belong to Pango.
        g_free(faces);
        out.push_back(std::move(family));
    }
    g_free(families);
    g_object_unref(context);
    return out;
}

}  // namespace qev_gtk
