// Property application by kind and update type, and leaf measurement.
#include "lib/kinds/apply_props.hpp"

#include <pango/pango.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lib/base/choice_updates.hpp"
#include "lib/base/handlers.hpp"
#include "lib/base/widget_helpers.hpp"
#include "lib/kinds/placed_label.hpp"
#include "lib/kinds/placement.hpp"
#include "lib/lists/row_updates.hpp"
#include "lib/nav/inspector_host.hpp"
#include "lib/nav/nav_hosts.hpp"
#include "lib/nav/nav_menu_updates.hpp"
#include "lib/windows/windows.hpp"
#include "qev/bounded_cache.hpp"
#include "qev/numbers.hpp"
#include "qev/siphash.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/posting.hpp"
#include "qev_gtk/toolkit.hpp"
#include "qev_spec/piece_kind.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"
#include "text/label_font.hpp"
#include "text/label_style.hpp"

namespace qev_gtk {

namespace tree = qev_core::tree;

namespace {

template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

void apply_label(GtkWidget* w, const qev_spec::LabelUpdate& update) {
    if (!GTK_IS_LABEL(w)) return;
    std::visit(
        Overload{
            [&](const qev_spec::label_update::Text& u) {
                const std::string shown = text::shown_label_text(u.text);
                if (shown != gtk_label_get_text(GTK_LABEL(w)))
                    gtk_label_set_text(GTK_LABEL(w), shown.c_str());
            },
            [&](const qev_spec::label_update::Colour& u) {
                text::set_label_style(w, text::LabelStyleChange{std::nullopt, u.colour});
            },
            [&](const qev_spec::label_update::Font& u) {
                if (std::optional<text::LabelFont> font = text::label_font_from(u.font.ref()))
                    text::set_label_style(w, text::LabelStyleChange{*font, std::nullopt});
            },
            [&](const qev_spec::label_update::Runs& u) {
                text::set_label_text(w, u.text, text::text_runs_from(u.runs.ref()));
            },
        },
        update);
}

void set_sensitive(GtkWidget* w, uint8_t enabled) {
    const bool on = enabled != 0;
    if (gtk_widget_get_sensitive(w) != on) gtk_widget_set_sensitive(w, on);
}

void apply_button(GtkWidget* w, const qev_spec::ButtonUpdate& update) {
    if (!GTK_IS_BUTTON(w)) return;
    std::visit(Overload{
                   [&](const qev_spec::button_update::Label& u) {
                       gtk_button_set_label(GTK_BUTTON(w), u.text.c_str());
                   },
                   [&](const qev_spec::button_update::Content& u) {
                       if (const auto* icon = u.icon.get_if<qev_spec::ButtonIcon>())
                           set_button_content(w, u.label, *icon, u.icon_only);
                   },
                   [&](const qev_spec::button_update::Enabled& u) { set_sensitive(w, u.enabled); },
                   [&](const qev_spec::button_update::Style& u) {
                       if (const auto* style = u.style.get_if<qev_spec::ButtonStyle>())
                           tint_classes(w, *style);
                   },
               },
               update);
}

void apply_text_field(GtkWidget* w, const qev_spec::TextFieldUpdate& update) {
    if (!GTK_IS_ENTRY(w)) return;
    std::visit(
        Overload{
            [&](const qev_spec::text_field_update::Text& u) {
                if (u.echo) return;  // the entry's own text: leave it and its cursor
                if (u.text == gtk_editable_get_text(GTK_EDITABLE(w))) return;
                // GTK reports a replaced text as a deletion and an
                // insertion; neither may come back as the user's input
                // (the first would write an empty text).
                Suppressed writing(handlers::text_suppress_flag(w));
                gtk_editable_set_text(GTK_EDITABLE(w), u.text.c_str());
            },
            [&](const qev_spec::text_field_update::Placeholder& u) {
                gtk_entry_set_placeholder_text(GTK_ENTRY(w), u.text.c_str());
            },
            [&](const qev_spec::text_field_update::Enabled& u) { set_sensitive(w, u.enabled); },
        },
        update);
}

void apply_slider(GtkWidget* w, const qev_spec::SliderUpdate& update) {
    if (!GTK_IS_SCALE(w)) return;
    std::visit(Overload{
                   [&](const qev_spec::slider_update::Value& u) {
                       if (std::abs(gtk_range_get_value(GTK_RANGE(w)) - u.value) > kSliderTolerance)
                           gtk_range_set_value(GTK_RANGE(w), u.value);
                   },
                   [&](const qev_spec::slider_update::Enabled& u) { set_sensitive(w, u.enabled); },
               },
               update);
}

void apply_toggle(GtkWidget* w, const qev_spec::ToggleUpdate& update) {
    if (!GTK_IS_SWITCH(w)) return;
    std::visit(Overload{
                   [&](const qev_spec::toggle_update::On& u) {
                       const bool on = u.on != 0;
                       if ((gtk_switch_get_active(GTK_SWITCH(w)) != 0) != on)
                           gtk_switch_set_active(GTK_SWITCH(w), on);
                   },
                   [&](const qev_spec::toggle_update::Enabled& u) { set_sensitive(w, u.enabled); },
               },
               update);
}

void apply_progress(GtkWidget* w, const qev_spec::ProgressUpdate& update) {
    if (!GTK_IS_PROGRESS_BAR(w)) return;
    if (const auto* u = std::get_if<qev_spec::progress_update::Value>(&update)) {
        if (std::abs(gtk_progress_bar_get_fraction(GTK_PROGRESS_BAR(w)) - u->value) >
            kProgressTolerance)
            gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(w), u->value);
    }
}

// A tint redraws the remembered image in the colour (falling back to the
// plain file when it cannot be tinted); no tint shows the plain file again.
void apply_image_tint(GtkWidget* w, const std::optional<Rgba>& tint) {
    const std::optional<std::string> name = remembered_image_name(w);
    if (!name) return;
    if (tint) {
        if (const ObjectRef<GdkTexture> texture = tinted_texture(*name, *tint)) {
            gtk_picture_set_paintable(GTK_PICTURE(w), GDK_PAINTABLE(texture.get()));
            return;
        }
    }
    set_picture_file(w, *name);
}

void apply_image(GtkWidget* w, qev::AnyRef update) {
    if (!GTK_IS_PICTURE(w)) return;
    if (const auto* u = update.get_if<qev_spec::ImageTintUpdate>()) {
        apply_image_tint(w, u->tint);
    } else if (const auto* source = update.get_if<qev_spec::ImageSource>()) {
        remember_image_name(w, *source);
        set_picture_source(w, *source);
    }
}

GtkWidget* list_view_of(GtkWidget* scrolled) {
    GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
    return child != nullptr && GTK_IS_LIST_VIEW(child) ? child : nullptr;
}

guint list_row_count(GtkWidget* scrolled) {
    GtkWidget* view = list_view_of(scrolled);
    if (view == nullptr) return 0;
    GtkSelectionModel* model = gtk_list_view_get_model(GTK_LIST_VIEW(view));
    return model != nullptr ? g_list_model_get_n_items(G_LIST_MODEL(model)) : 0;
}

void apply_list(GtkWidget* w, const qev_spec::ListUpdate& update) {
    if (!GTK_IS_SCROLLED_WINDOW(w)) return;
    auto held = ObjectRef<GtkWidget>::retain(w);
    if (std::holds_alternative<qev_spec::list_update::ScrollToEnd>(update)) {
        post_idle([held] {
            GtkAdjustment* a = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(held.get()));
            gtk_adjustment_set_value(a,
                                     gtk_adjustment_get_upper(a) - gtk_adjustment_get_page_size(a));
        });
    } else if (const auto* u = std::get_if<qev_spec::list_update::ScrollToRow>(&update)) {
        const guint count = list_row_count(w);
        const uint64_t row = u->index;
        post_idle([held, count, row] {
            if (count == 0) return;
            GtkAdjustment* a = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(held.get()));
            const double upper = gtk_adjustment_get_upper(a);
            const double at = upper / count * static_cast<double>(row);
            const double last = upper - gtk_adjustment_get_page_size(a);
            gtk_adjustment_set_value(a, std::isnan(std::min(at, last)) ? at : std::min(at, last));
        });
    }
}

template <class U>
const U* update_as(qev::AnyRef update) {
    return update.get_if<U>();
}

// Applies a built-in kind's update; false for a kind this backend leaves to
// the add-on renderers. Updates of another type are ignored.
bool apply_built_in(qev_spec::PieceKind kind, GtkWidget* w, GtkWidget* main_root,
                    qev::AnyRef update) {
    using qev_spec::PieceKind;
    switch (kind) {
        case PieceKind::Label:
            if (auto* u = update_as<qev_spec::LabelUpdate>(update); u && w) apply_label(w, *u);
            return true;
        case PieceKind::Button:
            if (auto* u = update_as<qev_spec::ButtonUpdate>(update); u && w) apply_button(w, *u);
            return true;
        case PieceKind::TextField:
            if (auto* u = update_as<qev_spec::TextFieldUpdate>(update); u && w)
                apply_text_field(w, *u);
            return true;
        case PieceKind::Slider:
            if (auto* u = update_as<qev_spec::SliderUpdate>(update); u && w) apply_slider(w, *u);
            return true;
        case PieceKind::Toggle:
            if (auto* u = update_as<qev_spec::ToggleUpdate>(update); u && w) apply_toggle(w, *u);
            return true;
        case PieceKind::Progress:
            if (auto* u = update_as<qev_spec::ProgressUpdate>(update); u && w)
                apply_progress(w, *u);
            return true;
        case PieceKind::List:
            if (auto* u = update_as<qev_spec::ListUpdate>(update); u && w) {
                apply_list(w, *u);
                apply_list_reload(w, *u);
            }
            return true;
        case PieceKind::Tree:
            if (auto* u = update_as<qev_spec::TreeUpdate>(update); u && w) apply_tree_update(w, *u);
            return true;
        case PieceKind::Picker:
            if (auto* u = update_as<qev_spec::PickerUpdate>(update); u && w) update_picker(w, *u);
            return true;
        case PieceKind::TextArea:
            if (auto* u = update_as<qev_spec::TextAreaUpdate>(update); u && w)
                update_text_area(w, *u);
            return true;
        case PieceKind::NavMenu:
            if (auto* u = update_as<qev_spec::NavMenuUpdate>(update); u && w)
                apply_nav_menu_update(w, *u);
            return true;
        case PieceKind::Image:
            if (w) apply_image(w, update);
            return true;
        case PieceKind::Container:
            // The surface skips a rule equal to the one it shows.
            if (auto* u = update_as<std::optional<Rgba>>(update); u && w)
                surface_class(w, *u, false, 0);
            return true;
        case PieceKind::Cover:
            if (auto* u = update_as<qev_spec::CoverUpdate>(update); u && w)
                apply_cover_update(w, main_root, *u);
            return true;
        case PieceKind::Inspector:
            if (auto* u = update_as<qev_spec::InspectorUpdate>(update); u && w)
                set_inspector_pane(w, u->pane_shown);
            return true;
        case PieceKind::Nav:
            if (auto* u = update_as<qev_spec::NavCommand>(update); u && w) apply_nav_command(w, *u);
            return true;
        case PieceKind::Divider:
        case PieceKind::Scroll:
        case PieceKind::Canvas:
        case PieceKind::NavPage:
        case PieceKind::ListCell:
        case PieceKind::InspectorPane:
            return false;
    }
    return false;
}

}  // namespace

void apply_props(GtkToolkit& toolkit, const qev_spec::WidgetRef& widget, qev_spec::NodeKind kind,
                 qev::AnyRef update) {
    if (kind.built_in &&
        apply_built_in(*kind.built_in, as_widget(widget), toolkit.record().main_root.get(), update))
        return;
    if (const qev_spec::Renderer* renderer = toolkit.record().renderers.find(kind.name)) {
        if (renderer->update != nullptr) renderer->update(toolkit, widget, update);
    }
}

namespace {

struct Natural {
    int width = 0;
    int height = 0;
};

Natural natural_of(GtkWidget* w) {
    Natural n;
    int minimum = 0;
    gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &n.width, nullptr, nullptr);
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, -1, &minimum, &n.height, nullptr, nullptr);
    return n;
}

// Measured label sizes by everything the measure reads: the context's font,
// resolution and font options, the line limit, the proposed width, the attributes and the
// text. Rows of a list show the same names again as a search is refined or
// a list is scrolled back, and shaping is most of what measuring costs. A
// generation holds the labels of a few lists' realised rows (GTK realises
// about two hundred rows of a list).
// Kept by two independent 64-bit hashes of the key text, so that an entry
// costs a few dozen bytes whatever the text.
struct MeasureKey {
    uint64_t first = 0;
    uint64_t second = 0;
    friend bool operator==(const MeasureKey&, const MeasureKey&) = default;
};
struct MeasureKeyHash {
    size_t operator()(const MeasureKey& k) const noexcept { return k.first; }
};
MeasureKey hashed(const std::string& text) {
    qev::SipHasher13 first(0x6d656173u, 0x75726521u), second(0x6c61626cu, 0x73697a65u);
    first.write(text);
    second.write(text);
    return {first.finish(), second.finish()};
}

// A label's measured size, its text's natural width and whether its first
// line reads right to left.
struct MeasuredLabel {
    qev_core::Size size;
    int natural_width = 0;
    bool right_to_left = false;
};

bool reads_right_to_left(PangoLayout* layout) {
    const PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    return line != nullptr && line->resolved_dir == PANGO_DIRECTION_RTL;
}

qev::BoundedCache<MeasureKey, MeasuredLabel, MeasureKeyHash>& measured_labels() {
    constexpr size_t kept = 4096;
    static thread_local qev::BoundedCache<MeasureKey, MeasuredLabel, MeasureKeyHash> cache(kept);
    return cache;
}

// Whether the text is one paragraph: a one-line label's own layout shows a
// paragraph break as a glyph where a measuring layout breaks the line there.
bool one_paragraph(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\r') return false;
        // U+0085, U+2028 and U+2029
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85)
            return false;
        if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
            (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
             static_cast<unsigned char>(text[i + 2]) == 0xA9))
            return false;
    }
    return true;
}

std::string measure_key(PangoContext* context, GtkLabel* label, const std::string* markup,
                        qev_core::ProposedSize proposal) {
    std::string key;
    const PangoFontDescription* font = pango_context_get_font_description(context);
    key += std::to_string(font != nullptr ? pango_font_description_hash(font) : 0u);
    key += '|';
    key += std::to_string(pango_cairo_context_get_resolution(context));
    key += '|';
    if (const cairo_font_options_t* options = pango_cairo_context_get_font_options(context))
        key += std::to_string(cairo_font_options_hash(options));
    key += '|';
    key += std::to_string(static_cast<int>(placed_label_ellipsize(GTK_WIDGET(label))));
    key += '|';
    key += std::to_string(gtk_label_get_lines(label));
    key += '|';
    key += proposal.width ? std::to_string(*proposal.width) : std::string("-");
    key += '|';
    if (markup != nullptr) {
        key += 'm';
        key += *markup;
    } else {
        if (PangoAttrList* attributes = gtk_label_get_attributes(label)) {
            char* text = pango_attr_list_to_string(attributes);
            key += text;
            g_free(text);
        }
        key += '|';
        key += gtk_label_get_text(label);
    }
    return key;
}

// The label's text and markup are bounded where they are set (label_style.hpp,
// invariant 4), so these layouts, and GTK's own, stay bounded for any text.
qev_core::Size measure_gtk_label(GtkWidget* w, qev_core::ProposedSize proposal) {
    PangoContext* context = gtk_widget_get_pango_context(w);
    const std::optional<std::string> markup = text::label_markup(w);
    const MeasureKey key =
        hashed(measure_key(context, GTK_LABEL(w), markup ? &*markup : nullptr, proposal));
    if (const MeasuredLabel* kept = measured_labels().find(key)) {
        placed_label_note_natural(w, kept->natural_width, kept->right_to_left);
        return kept->size;
    }

    ObjectRef<PangoLayout> held;
    const auto own_layout = [&] {
        if (held) return held.get();
        held = ObjectRef<PangoLayout>::adopt(pango_layout_new(context));
        PangoLayout* layout = held.get();
        if (markup) {
            pango_layout_set_markup(layout, markup->c_str(), -1);
        } else {
            pango_layout_set_text(layout, gtk_label_get_text(GTK_LABEL(w)), -1);
            pango_layout_set_attributes(layout, gtk_label_get_attributes(GTK_LABEL(w)));
        }
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        // A label with a line limit is measured as it draws: at most that
        // many lines, so a long text takes no more height than the limit
        // gives it.
        if (placed_label_ellipsize(w) != PANGO_ELLIPSIZE_NONE) {
            pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
            pango_layout_set_height(layout, -std::max(gtk_label_get_lines(GTK_LABEL(w)), 1));
        }
        return layout;
    };
    int natural_width = 0, height = 0;
    bool right_to_left = false;
    // Without a width nothing wraps or is cut, so the natural size is the
    // same in the label's own layout. While the label has no allocation GTK
    // measures with that layout itself, setting its width as each measure
    // needs, and a layout keeps its lines until its width or text changes:
    // measured there without a width, as GTK's natural measure asks next, a
    // new row's text is shaped once for both measures, not twice. A label
    // drawn whole draws that layout as it is, without a width.
    const bool own_width = gtk_widget_get_width(w) <= 1 || placed_label_whole(w);
    if (own_width && (!gtk_label_get_single_line_mode(GTK_LABEL(w)) ||
                      one_paragraph(gtk_label_get_text(GTK_LABEL(w))))) {
        PangoLayout* label_layout = gtk_label_get_layout(GTK_LABEL(w));
        pango_layout_set_width(label_layout, -1);
        pango_layout_get_pixel_size(label_layout, &natural_width, &height);
        right_to_left = reads_right_to_left(label_layout);
    } else {
        pango_layout_get_pixel_size(own_layout(), &natural_width, &height);
        right_to_left = reads_right_to_left(own_layout());
    }
    const double width = proposal.width
                             ? std::min(*proposal.width, static_cast<double>(natural_width))
                             : natural_width;
    // Laid out again only when the width wraps or cuts the text.
    if (width < natural_width) {
        PangoLayout* layout = own_layout();
        pango_layout_set_width(layout, qev::saturating_cast<int32_t>(std::round(1024 * width)));
        pango_layout_get_pixel_size(layout, nullptr, &height);
    }
    placed_label_note_natural(w, natural_width, right_to_left);
    return measured_labels()
        .put(key, {{std::ceil(width), static_cast<double>(height)}, natural_width, right_to_left})
        .size;
}

// The size of a built-in kind measured by its own rule; none for the kinds
// measured like any widget.
std::optional<qev_core::Size> measure_built_in(qev_spec::PieceKind kind, GtkWidget* w,
                                               qev_core::ProposedSize proposal) {
    using qev_spec::PieceKind;
    const double pw = proposal.width.value_or(0), ph = proposal.height.value_or(0);
    switch (kind) {
        case PieceKind::List:
        case PieceKind::Tree:
            return qev_core::Size{pw, ph};
        case PieceKind::Label: {
            if (GTK_IS_LABEL(w)) return measure_gtk_label(w, proposal);
            Natural n = natural_of(w);
            return qev_core::Size{static_cast<double>(n.width), static_cast<double>(n.height)};
        }
        case PieceKind::Picker: {
            Natural n = natural_of(w);
            return qev_core::Size{std::max(n.width, 60) * 1.0, std::max(n.height, 22) * 1.0};
        }
        case PieceKind::Slider:
        case PieceKind::TextField:
            return qev_core::Size{proposal.width.value_or(180),
                                  std::max(natural_of(w).height, 24) * 1.0};
        case PieceKind::Divider:
            return qev_core::Size{pw, 1};
        case PieceKind::TextArea:
            return measure_text_area(w, proposal);
        case PieceKind::NavMenu: {
            // Without a proposed height, the height of its rows as they are
            // drawn (a script's or a heading's row is taller than another),
            // so that the list scrolls only when it is given less.
            double rows_height = 36.0 * static_cast<double>(nav_menu_row_count(w)) + 8;
            if (GTK_IS_SCROLLED_WINDOW(w)) {
                if (GtkWidget* rows = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(w)))
                    rows_height = natural_of(rows).height;
            }
            return qev_core::Size{proposal.width.value_or(220),
                                  proposal.height.value_or(rows_height)};
        }
        case PieceKind::Progress:
            if (GTK_IS_SPINNER(w)) return qev_core::Size{20, 20};
            return qev_core::Size{proposal.width.value_or(180),
                                  std::max(natural_of(w).height, 6) * 1.0};
        default:
            return std::nullopt;
    }
}

}  // namespace

qev_core::Size measure_label(GtkToolkit& toolkit, const qev_spec::WidgetRef& widget,
                             qev_spec::NodeKind kind, qev_core::ProposedSize proposal) {
    GtkWidget* w = as_widget(widget);
    if (w == nullptr) return {};
    if (kind.built_in) {
        if (std::optional<qev_core::Size> size = measure_built_in(*kind.built_in, w, proposal))
            return *size;
    }
    if (const qev_spec::Renderer* renderer = toolkit.record().renderers.find(kind.name)) {
        if (renderer->measure != nullptr) {
            qev_spec::RendererSize s =
                renderer->measure(toolkit, widget, {proposal.width, proposal.height});
            return {s.width, s.height};
        }
    }
    int rw = -1, rh = -1;
    gtk_widget_get_size_request(w, &rw, &rh);
    gtk_widget_set_size_request(w, -1, -1);
    Natural n = natural_of(w);
    gtk_widget_set_size_request(w, rw, rh);
    return {static_cast<double>(n.width), static_cast<double>(n.height)};
}

}  // namespace qev_gtk
