// Accessibility records written to GtkAccessible and the widget name.
#include "lib/base/accessibility.hpp"

#include <glib-object.h>

#include <cstddef>

#include "qev/panic.hpp"

namespace qev_gtk {
namespace {

// Fills `out`, already initialised with the type GTK wants for the property
// or state, from the value; the value's alternative must fit that type.
void set_gvalue(GValue* out, const AccessibleValue& value) {
    const GType type = G_TYPE_FUNDAMENTAL(G_VALUE_TYPE(out));
    if (const auto* text = std::get_if<std::string>(&value); text && type == G_TYPE_STRING) {
        g_value_set_string(out, text->c_str());
    } else if (const auto* flag = std::get_if<bool>(&value); flag && type == G_TYPE_BOOLEAN) {
        g_value_set_boolean(out, *flag ? TRUE : FALSE);
    } else if (const auto* number = std::get_if<int>(&value); number && type == G_TYPE_INT) {
        g_value_set_int(out, *number);
    } else if (number && type == G_TYPE_ENUM) {
        // Token values (orientation, tristates, sort order and the like) are
        // described with their enumeration type but read back as plain
        // integers when the update is collected: hand them over as one.
        g_value_unset(out);
        g_value_init(out, G_TYPE_INT);
        g_value_set_int(out, *number);
    } else if (const auto* real = std::get_if<double>(&value); real && type == G_TYPE_DOUBLE) {
        g_value_set_double(out, *real);
    } else {
        qev::panic("accessible value does not fit the property's type");
    }
}

// Converts every pair into GValues of the attribute's type, hands them to
// `update` in one call and releases them.
template <class Attribute, class Init, class Update>
void update_values(GtkWidget* widget,
                   const std::vector<std::pair<Attribute, AccessibleValue>>& values, Init init,
                   Update update) {
    if (widget == nullptr || values.empty()) return;
    std::vector<Attribute> attributes;
    std::vector<GValue> gvalues(values.size(), GValue G_VALUE_INIT);
    attributes.reserve(values.size());
    struct Release {
        std::vector<GValue>& values;
        ~Release() {
            for (GValue& v : values)
                if (G_IS_VALUE(&v)) g_value_unset(&v);
        }
    } release{gvalues};
    for (std::size_t i = 0; i < values.size(); ++i) {
        attributes.push_back(values[i].first);
        init(values[i].first, &gvalues[i]);
        set_gvalue(&gvalues[i], values[i].second);
    }
    update(GTK_ACCESSIBLE(widget), static_cast<int>(values.size()), attributes.data(),
           gvalues.data());
}

}  // namespace

void merge_accessibility(AccessibilityInfo& record, const AccessibilityInfo& update) {
    record.merge(update);
}

void update_accessible_properties(GtkWidget* widget, const AccessiblePropertyValues& values) {
    update_values(widget, values, &gtk_accessible_property_init_value,
                  &gtk_accessible_update_property_value);
}

void update_accessible_states(GtkWidget* widget, const AccessibleStateValues& values) {
    update_values(widget, values, &gtk_accessible_state_init_value,
                  &gtk_accessible_update_state_value);
}

void apply_accessibility(GtkWidget* widget, const AccessibilityInfo& record) {
    if (widget == nullptr) return;
    if (record.identifier) gtk_widget_set_name(widget, record.identifier->c_str());

    AccessiblePropertyValues properties;
    if (record.label) properties.emplace_back(GTK_ACCESSIBLE_PROPERTY_LABEL, *record.label);
    if (record.description)
        properties.emplace_back(GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, *record.description);
    if (record.value_text)
        properties.emplace_back(GTK_ACCESSIBLE_PROPERTY_VALUE_TEXT, *record.value_text);
    update_accessible_properties(widget, properties);

    if (record.hidden != 0) update_accessible_states(widget, {{GTK_ACCESSIBLE_STATE_HIDDEN, true}});
}

}  // namespace qev_gtk
