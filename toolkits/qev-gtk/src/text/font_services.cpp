// Font descriptions, text measurement and the family list, each on a fresh
// context of the default cairo font map, released before returning.
#include "text/font_services.hpp"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "qev/numbers.hpp"
#include "qev_gtk/object_ref.hpp"
#include "text/span_markup.hpp"

namespace qev_gtk::text {
namespace {

using qev_gtk::ObjectRef;

// Turns a small font request into a Pango description, and measures one line of text with it.
// measure_text maps the core's font to a FontSpec, takes ownership of what font_description
// returns, then lays out the text and a capital H through single_line_layout. font_families goes
// the other way, reading Pango's faces back into weight indices and names. Pango descriptions,
// contexts and layouts are held by owning wrappers here, while GLib strings and arrays are freed
// by hand.
struct DescriptionFree {
    void operator()(PangoFontDescription* d) const noexcept { pango_font_description_free(d); }
};
using OwnedDescription = std::unique_ptr<PangoFontDescription, DescriptionFree>;

ObjectRef<PangoContext> fresh_context() {
    return ObjectRef<PangoContext>::adopt(
        pango_font_map_create_context(pango_cairo_font_map_get_default()));
}

// Indexed by the result of weight_index, which must stay within 0..8 because the lookup is
// unchecked. The order is not ascending at the start: index 0 is ultralight (200) and index 1 is
// thin (100). kPangoWeights in label_font.cpp has the same order, so change both together.
constexpr PangoWeight kIndexWeights[] = {
    PANGO_WEIGHT_ULTRALIGHT, PANGO_WEIGHT_THIN,   PANGO_WEIGHT_LIGHT,
    PANGO_WEIGHT_NORMAL,     PANGO_WEIGHT_MEDIUM, PANGO_WEIGHT_SEMIBOLD,
    PANGO_WEIGHT_BOLD,       PANGO_WEIGHT_HEAVY,  PANGO_WEIGHT_ULTRAHEAVY};

// The family of the desktop's "gtk-font-name", when there is one.
void set_default_family(PangoFontDescription* description) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return;
    gchar* name = nullptr;
    g_object_get(settings, "gtk-font-name", &name, nullptr);
    if (!name) return;
    OwnedDescription desktop(pango_font_description_from_string(name));
    g_free(name);
    // Only the family is taken over, so a setting of "Sans Bold 11" gives just "Sans". The string
    // belongs to `desktop`; pango_font_description_set_family copies it before `desktop` is freed.
    if (const char* family = pango_font_description_get_family(desktop.get()))
        pango_font_description_set_family(description, family);
}

ObjectRef<PangoLayout> single_line_layout(PangoContext* context,
                                          const PangoFontDescription* description,
                                          const char* text) {
    ObjectRef<PangoLayout> layout = ObjectRef<PangoLayout>::adopt(pango_layout_new(context));
    pango_layout_set_font_description(layout.get(), description);
    // Keeps newlines from starting a new paragraph; as no width is set either, nothing wraps and
    // the extents cover a single line.
    pango_layout_set_single_paragraph_mode(layout.get(), TRUE);
    pango_layout_set_text(layout.get(), text, -1);
    return layout;
}

double points(int pango_units) noexcept {
    return static_cast<double>(pango_units) / PANGO_SCALE;
}

}  // namespace

PangoFontDescription* font_description(const FontSpec& spec, double size_points) {
    PangoFontDescription* description = pango_font_description_new();
    if (!spec.family.empty())
        pango_font_description_set_family(description, spec.family.c_str());
    else
        set_default_family(description);

    PangoWeight weight = PANGO_WEIGHT_NORMAL;
    if (spec.weight_number > 0.0) {
        const auto number = qev::saturating_cast<uint16_t>(std::min(spec.weight_number, 65535.0));
        weight = kIndexWeights[weight_index(number)];
    }
    pango_font_description_set_weight(description, weight);
    pango_font_description_set_style(description,
                                     spec.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    // An absolute size is in device units, so the screen resolution does not scale it: 13 is
    // stored as 13312.
    pango_font_description_set_absolute_size(description, size_points * PANGO_SCALE);
    return description;
}

qev_core::tree::TextMetrics measure_text(const std::string& text,
                                         const qev_core::tree::FontSpec& font, double size_points) {
    // The weight byte is an index, so 6 becomes 700; 255 becomes 0, which font_description treats
    // as normal.
    const FontSpec spec{
        font.family.value_or(std::string{}),
        font.weight == 255 ? 0.0 : 100.0 * (font.weight + 1),
        font.italic != 0 && font.italic != 255,
    };
    const OwnedDescription description(font_description(spec, size_points));
    const ObjectRef<PangoContext> context = fresh_context();

    const ObjectRef<PangoLayout> layout =
        single_line_layout(context.get(), description.get(), text.c_str());
    PangoRectangle ink{}, logical{};
    pango_layout_get_extents(layout.get(), &ink, &logical);
    const int baseline = pango_layout_get_baseline(layout.get());

    const OwnedDescription copy(
        pango_font_description_copy(pango_layout_get_font_description(layout.get())));
    const ObjectRef<PangoLayout> capital = single_line_layout(context.get(), copy.get(), "H");
    PangoRectangle capital_ink{};
    pango_layout_get_extents(capital.get(), &capital_ink, nullptr);
    // Both values are measured down from the layout's top, so their difference is the height of
    // the H above the baseline. With a baseline of 15360 and an ink top of 5120 this is 10240, or
    // 10 points.
    const int cap_height = pango_layout_get_baseline(capital.get()) - capital_ink.y;

    qev_core::tree::TextMetrics metrics;
    metrics.ink_x = points(ink.x);
    metrics.ink_y = points(ink.y);
    metrics.ink_width = points(ink.width);
    metrics.ink_height = points(ink.height);
    metrics.logical_width = points(logical.width);
    metrics.logical_height = points(logical.height);
    metrics.baseline = points(baseline);
    metrics.cap_height = points(cap_height);
    return metrics;
}

uint16_t face_weight_number(int pango_weight) noexcept {
    if (pango_weight == PANGO_WEIGHT_ULTRAHEAVY) return 900;
    // Clamping before the cast keeps the value in range for 16 bits. In-between weights pass
    // unchanged, so 380 stays 380.
    return static_cast<uint16_t>(std::clamp(pango_weight, 100, 900));
}

std::string generated_face_name(uint8_t weight_index, bool italic) {
    std::string name(weight_name(weight_index));
    if (italic) name.append(" Italic");
    return name;
}

std::vector<FontFamily> font_families() {
    const ObjectRef<PangoContext> context = fresh_context();
    PangoFontFamily** families = nullptr;
    int family_count = 0;
    pango_context_list_families(context.get(), &families, &family_count);

    std::vector<FontFamily> result;
    // A negative count would turn into a huge size in the cast, hence the floor of 0.
    result.reserve(static_cast<std::size_t>(std::max(family_count, 0)));
    for (int i = 0; i < family_count; ++i) {
        FontFamily family;
        family.name = pango_font_family_get_name(families[i]);
        PangoFontFace** faces = nullptr;
        int face_count = 0;
        pango_font_family_list_faces(families[i], &faces, &face_count);
        for (int j = 0; j < face_count; ++j) {
            const OwnedDescription described(pango_font_face_describe(faces[j]));
            FontFace face;
            face.weight_index = weight_index(
                face_weight_number(pango_font_description_get_weight(described.get())));
            // Oblique faces count as italic too.
            face.italic = pango_font_description_get_style(described.get()) != PANGO_STYLE_NORMAL;
            const char* name = pango_font_face_get_face_name(faces[j]);
            // The fallback name is built from the weight index and italic flag, so both must be
            // set before this.
            face.name = (name && *name) ? std::string(name)
                                        : generated_face_name(face.weight_index, face.italic);
            family.faces.push_back(std::move(face));
        }
        g_free(faces);
        result.push_back(std::move(family));
    }
    // Only the array is ours to free; the families in it belong to Pango, as do the faces in the
    // inner array.
    g_free(families);
    return result;
}

}  // namespace qev_gtk::text
