// Seeding and mirroring of node value snapshots.
#include "tree/value_snapshot.hpp"

#include <algorithm>
#include <string>
#include <variant>

#include "qev/overloaded.hpp"
#include "qev_spec/piece_props.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_core::tree {
namespace {

using qev::Overloaded;

// A negative selection counts as the first option here: with options {A, B} and selected -1 the
// text becomes "A", while selected 2 or an empty list gives an empty text. Only the text is
// written; `selected` keeps its -1. Clamping to 0 first is also what makes the unsigned cast
// valid.
void rederive_choice_text(ValueSnapshot& v) {
    const int64_t k = std::max<int64_t>(v.selected, 0);
    v.text = static_cast<uint64_t>(k) < v.options.size() ? v.options[static_cast<size_t>(k)]
                                                         : std::string();
}

}  // namespace

// The kind decides which props type is tried, and a mismatch yields a null pointer that skips the
// assignment. Fields the kind does not use are not reset, so the snapshot should come in with its
// defaults.
void seed_value(std::optional<qev_spec::PieceKind> kind, qev::AnyRef props, ValueSnapshot& v) {
    using qev_spec::PieceKind;
    // The switch dereferences the optional, so a node without a kind has to leave before it.
    if (!kind) return;
    switch (*kind) {
        case PieceKind::Label:
            if (const auto* p = props.get_if<qev_spec::LabelProps>()) v.text = p->text;
            break;
        case PieceKind::Button:
            if (const auto* p = props.get_if<qev_spec::ButtonProps>()) v.text = p->label;
            break;
        case PieceKind::TextField:
            if (const auto* p = props.get_if<qev_spec::TextFieldProps>()) v.text = p->text;
            break;
        case PieceKind::TextArea:
            if (const auto* p = props.get_if<qev_spec::TextAreaProps>()) v.text = p->text;
            break;
        case PieceKind::Picker:
            if (const auto* p = props.get_if<qev_spec::PickerProps>()) {
                v.options = p->options;
                v.selected = p->selected;
                // The choice is kept twice, as an index and as a double, so selected 2 also reads
                // as number 2.0.
                v.number = static_cast<double>(p->selected);
                // Reads both the options and the selection, so it must follow the two assignments.
                rederive_choice_text(v);
            }
            break;
        case PieceKind::Slider:
            if (const auto* p = props.get_if<qev_spec::SliderProps>()) v.number = p->value;
            break;
        case PieceKind::Toggle:
            if (const auto* p = props.get_if<qev_spec::ToggleProps>()) v.on = p->on ? 1 : 0;
            break;
        case PieceKind::Progress:
            if (const auto* p = props.get_if<qev_spec::ProgressProps>()) {
                // For a progress node `on` means "no known value": absent props give on 1 and
                // number 0.0, while a value of 0.4 gives on 0 and number 0.4.
                v.on = p->value ? 0 : 1;
                v.number = p->value.value_or(0.0);
            }
            break;
        case PieceKind::NavMenu:
            if (const auto* p = props.get_if<qev_spec::NavMenuProps>()) {
                // No selection is stored as -1, and the number then becomes -1.0. Unlike a picker,
                // no text is derived.
                v.selected = p->selected ? static_cast<int64_t>(*p->selected) : -1;
                v.number = static_cast<double>(v.selected);
            }
            break;
        default:
            break;
    }
}

// The update's own type selects the branch; the node's kind is not checked, so the caller must
// pair updates with the right snapshot. Branches using `std::visit` need a case for each
// alternative, which is why updates without a value have empty lambdas. Branches using `get_if`
// skip other alternatives silently.
void mirror_value_update(ValueSnapshot& v, qev::AnyRef update) {
    if (auto* u = update.get_if<qev_spec::LabelUpdate>()) {
        if (auto* t = std::get_if<qev_spec::label_update::Text>(u)) v.text = t->text;
        // Only the text of a Runs update is kept; nothing else in it reaches the snapshot.
        if (auto* t = std::get_if<qev_spec::label_update::Runs>(u)) v.text = t->text;
    } else if (auto* u = update.get_if<qev_spec::ButtonUpdate>()) {
        // Both Label and Content end up in `text`, though Content carries its string in a field
        // called `label`.
        std::visit(
            Overloaded{[&](const qev_spec::button_update::Label& x) { v.text = x.text; },
                       [&](const qev_spec::button_update::Content& x) { v.text = x.label; },
                       [&](const qev_spec::button_update::Enabled& x) { v.enabled = x.enabled; },
                       [&](const qev_spec::button_update::Style&) {}},
            *u);
    } else if (auto* u = update.get_if<qev_spec::ToggleUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::toggle_update::On& x) { v.on = x.on; },
                       [&](const qev_spec::toggle_update::Enabled& x) { v.enabled = x.enabled; }},
            *u);
    } else if (auto* u = update.get_if<qev_spec::SliderUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::slider_update::Value& x) { v.number = x.value; },
                       [&](const qev_spec::slider_update::Enabled& x) { v.enabled = x.enabled; }},
            *u);
    } else if (auto* u = update.get_if<qev_spec::TextFieldUpdate>()) {
        std::visit(Overloaded{[&](const qev_spec::text_field_update::Text& x) { v.text = x.text; },
                              [&](const qev_spec::text_field_update::Placeholder&) {},
                              [&](const qev_spec::text_field_update::Enabled& x) {
                                  v.enabled = x.enabled;
                              }},
                   *u);
    } else if (auto* u = update.get_if<qev_spec::TextAreaUpdate>()) {
        if (auto* t = std::get_if<qev_spec::text_area_update::Text>(u)) v.text = t->text;
    } else if (auto* u = update.get_if<qev_spec::PickerUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::picker_update::Options& x) { v.options = x.options; },
                       [&](const qev_spec::picker_update::Selected& x) {
                           v.selected = x.index;
                           v.number = static_cast<double>(x.index);
                       }},
            *u);
        // Runs after either alternative, because each changes one half of what the text depends
        // on. With selected 1, replacing {A, B, C} by {X, Y} turns the text from "B" into "Y";
        // replacing it by {X} leaves it empty, with `selected` still 1.
        rederive_choice_text(v);
    } else if (auto* u = update.get_if<qev_spec::ProgressUpdate>()) {
        std::visit(Overloaded{[&](const qev_spec::progress_update::Indeterminate&) {
                                  v.on = 1;
                                  // Clears the last fraction, giving the same state as seeding a
                                  // progress node without a value.
                                  v.number = 0;
                              },
                              [&](const qev_spec::progress_update::Value& x) {
                                  v.on = 0;
                                  v.number = x.value;
                              }},
                   *u);
    } else if (auto* u = update.get_if<qev_spec::NavMenuUpdate>()) {
        std::visit(
            Overloaded{[&](const qev_spec::nav_menu_update::Rows& x) {
                           // New rows without a selection drop the earlier one to -1 instead of
                           // keeping it.
                           v.selected = x.selected.value_or(-1);
                       },
                       [&](const qev_spec::nav_menu_update::Select& x) { v.selected = x.index; }},
            *u);
        // Placed after the visit so that both alternatives keep the number equal to the selection.
        v.number = static_cast<double>(v.selected);
    }
}

}  // namespace qev_core::tree
