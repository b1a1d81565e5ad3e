// What a node's accessibility record shows to assistive technologies: the
// widget name from the element identifier, the accessible label,
// description and value text, and the hidden state.
//
// The record lives in the core's node; the backend keeps no copy. Applying
// the same record twice writes the same values. The role is not written: a
// GTK widget's role is fixed when it is made, by its kind.
#pragma once

#include <gtk/gtk.h>

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qev_core/tree/native_types.hpp"

namespace qev_gtk {

using qev_core::tree::AccessibilityInfo;

// The value of one accessible property or state, in the type GTK takes for
// it: text, flag, integer or double.
using AccessibleValue = std::variant<std::string, bool, int, double>;
using AccessiblePropertyValues = std::vector<std::pair<GtkAccessibleProperty, AccessibleValue>>;
using AccessibleStateValues = std::vector<std::pair<GtkAccessibleState, AccessibleValue>>;

// Merges an update into a node's record: texts and the role it carries
// replace the record's (a text once set cannot be cleared), the two flags
// are OR-ed in.
void merge_accessibility(AccessibilityInfo& record, const AccessibilityInfo& update);

// Writes the record to the widget: the identifier as the widget name, the
// present texts as one property update (label, description, value text, in
// that order) and, when hidden is set, the hidden state. A record without
// texts and without hidden makes no accessibility call. A null widget is
// ignored.
void apply_accessibility(GtkWidget* widget, const AccessibilityInfo& record);

// One `gtk_accessible_update_property_value` call with all pairs, in list
// order; an empty list makes none.
void update_accessible_properties(GtkWidget* widget, const AccessiblePropertyValues& values);
// The same for states with `gtk_accessible_update_state_value`.
void update_accessible_states(GtkWidget* widget, const AccessibleStateValues& values);

}  // namespace qev_gtk
