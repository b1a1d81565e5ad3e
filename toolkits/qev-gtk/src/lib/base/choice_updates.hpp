// In-place updates of pickers and text areas: the per-widget state their
// builders register, option and selection changes that never echo back as
// node events, text changes, and the text area's measure with its line
// limits.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "lib/base/signals.hpp"
#include "qev_core/layout/geometry.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_gtk {

// Records a picker's state under its outer widget (a drop-down, or a box of
// toggle or check buttons, taken from the box's children in order), its
// node, its style (any but drop-down and toggles means radio buttons) and
// the selected index it was built with (negative: none). A later
// registration under the same widget replaces the first.
void register_choice(GtkWidget* outer, uint64_t node, SuppressFlag suppress,
                     qev_spec::PickerStyle style, int64_t selected);

// Records a text area's state under its overlay; the line height is the
// pixel height of "Ag" in the view's font.
void register_text_area(GtkWidget* overlay, GtkTextView* view, SuppressFlag suppress,
                        uint32_t min_lines, uint32_t max_lines);

// Each answers whether the widget had registered state; without it nothing
// changes. Every write is made with the widget's suppress flag set.
// Options may arrive after the picker is built, even when it was built with
// none: a button style then gets its buttons, and the selection the core
// asked for last (which the picker could not show without its option) is
// shown once the options hold it.
bool update_picker(GtkWidget* widget, const qev_spec::PickerUpdate& update);
bool update_choice(GtkWidget* widget, const std::vector<std::string>& options, uint64_t node);
bool select_choice(GtkWidget* widget, uint64_t index);
bool update_text_area(GtkWidget* widget, const qev_spec::TextAreaUpdate& update);

// The text area's size for the proposal: at least 120 wide, and high enough
// for its minimum lines but no higher than its maximum lines (when set).
// Widgets without text-area state measure (max(width, 120), 44).
qev_core::Size measure_text_area(GtkWidget* widget, qev_core::ProposedSize proposal);

}  // namespace qev_gtk
