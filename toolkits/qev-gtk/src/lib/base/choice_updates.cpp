// Picker and text-area state kept on their outer widgets, and the updates
// that change those widgets in place.
#include "lib/base/choice_updates.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "lib/base/handlers.hpp"
#include "qev/numbers.hpp"
#include "qev_gtk/object_ref.hpp"
#include "qev_gtk/renderer_support.hpp"

namespace qev_gtk {
namespace {

// Keeps a record for each registered picker and text-area widget, so that updates can change the
// widget in place. Registration takes the outer widget with its buttons already inside; updates
// look the record up by that widget and return false when there is none. Changes of selection,
// options or text run under the record's suppress flag, which new buttons' handlers are given too.
// The selection last requested by the core is stored so that options arriving later can show it.
constexpr uint64_t no_selection = ~uint64_t{0};

// A picker's record. It holds references to its buttons in option order, so an option's index is
// also its button's index; the style decides which of the two lists an options update works on.
struct ChoiceState {
    std::vector<ObjectRef<GtkWidget>> toggles;  // toggle buttons, in option order
    std::vector<ObjectRef<GtkWidget>> checks;   // check buttons, in option order
    SuppressFlag suppress;
    qev_spec::PickerStyle style = qev_spec::PickerStyle::Dropdown;
    // The selection the core asked for last (at build or by an update), kept
    // so that options arriving after it can show it.
    uint64_t wanted = no_selection;
    // Handed to the handlers of buttons that an options update creates.
    uint64_t node = 0;

    bool drop_down() const { return style == qev_spec::PickerStyle::Dropdown; }
    bool toggle_buttons() const { return style == qev_spec::PickerStyle::Toggles; }
};

struct TextAreaState {
    ObjectRef<GtkWidget> view;
    SuppressFlag suppress;
    // Pixel height of one line in the view's font, measured once at registration; the height
    // limits are multiples of it.
    double line_height = 0;
    uint32_t min_lines = 0;
    uint32_t max_lines = 0;  // 0: no limit
};

// One table per thread: a widget registered on one thread has no record on another.
ObjectStates<std::shared_ptr<ChoiceState>>& choice_states() {
    static thread_local auto states = ObjectStates<std::shared_ptr<ChoiceState>>::create();
    return states;
}

ObjectStates<std::shared_ptr<TextAreaState>>& text_area_states() {
    static thread_local auto states = ObjectStates<std::shared_ptr<TextAreaState>>::create();
    return states;
}

// The widget's state, held for the caller; null when it has none.
template <class T>
std::shared_ptr<T> state_of(ObjectStates<std::shared_ptr<T>>& states, GtkWidget* widget) {
    // The shared pointer keeps the record alive through an update, even if a signal raised on the
    // way drops the table's entry.
    return states.get(widget).value_or(nullptr);
}

// In GTK 4 a check button is not a toggle button, so each kind needs its own calls, here and in
// the two helpers below.
bool is_active(GtkWidget* button) {
    return GTK_IS_TOGGLE_BUTTON(button) ? gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(button))
                                        : gtk_check_button_get_active(GTK_CHECK_BUTTON(button));
}

void activate(GtkWidget* button) {
    if (GTK_IS_TOGGLE_BUTTON(button))
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(button), TRUE);
    else
        gtk_check_button_set_active(GTK_CHECK_BUTTON(button), TRUE);
}

void relabel(GtkWidget* button, const std::string& text) {
    if (GTK_IS_TOGGLE_BUTTON(button))
        gtk_button_set_label(GTK_BUTTON(button), text.c_str());
    else
        gtk_check_button_set_label(GTK_CHECK_BUTTON(button), text.c_str());
}

void update_drop_down(GtkDropDown* drop_down, const std::vector<std::string>& options,
                      uint64_t wanted) {
    // Read before the model is replaced, since a new model resets the selection.
    guint selected = gtk_drop_down_get_selected(drop_down);
    // A drop-down that could not show the wanted option (it had too few)
    // shows it once the options hold it.
    if (selected == GTK_INVALID_LIST_POSITION && wanted < options.size())
        selected = static_cast<guint>(wanted);
    const auto model = ObjectRef<GtkStringList>::adopt(gtk_string_list_new(nullptr));
    for (const std::string& option : options) gtk_string_list_append(model.get(), option.c_str());
    gtk_drop_down_set_model(drop_down, G_LIST_MODEL(model.get()));
    // An empty list has nothing to select; the next update that brings options falls back to the
    // wanted one.
    if (options.empty()) return;
    // A drop-down without a selection keeps none: the new model's automatic
    // first selection is undone.
    if (selected == GTK_INVALID_LIST_POSITION) {
        gtk_drop_down_set_selected(drop_down, GTK_INVALID_LIST_POSITION);
        return;
    }
    // A selection past a shortened list moves to its last option: index 4 becomes 2 when three
    // options remain.
    const guint last = static_cast<guint>(
        std::min<std::size_t>(options.size() - 1, std::numeric_limits<guint>::max()));
    gtk_drop_down_set_selected(drop_down, std::min(last, selected));
}

void update_buttons(GtkWidget* outer, ChoiceState& state, const std::vector<std::string>& options,
                    uint64_t node) {
    const bool toggles = state.toggle_buttons();
    std::vector<ObjectRef<GtkWidget>>& buttons = toggles ? state.toggles : state.checks;
    // Found before any button is added or removed, because removing the active one would lose the
    // selection.
    std::optional<std::size_t> active;
    for (std::size_t i = 0; i < buttons.size() && !active; ++i)
        if (is_active(buttons[i].get())) active = i;
    // Buttons built without options, or without the wanted one, had none
    // active: the wanted option becomes active once it exists.
    if (!active && state.wanted < options.size()) active = static_cast<std::size_t>(state.wanted);

    // Buttons are reused by position and keep their handlers and group. Two buttons and three
    // options mean two new labels and one new button.
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (i < buttons.size()) {
            relabel(buttons[i].get(), options[i]);
            continue;
        }
        const char* text = options[i].c_str();
        GtkWidget* button = toggles ? gtk_toggle_button_new_with_label(text)
                                    : gtk_check_button_new_with_label(text);
        // The first button leads the group; a picker built without options
        // gets its leader here.
        if (!buttons.empty()) {
            GtkWidget* first = buttons.front().get();
            if (toggles)
                gtk_toggle_button_set_group(GTK_TOGGLE_BUTTON(button), GTK_TOGGLE_BUTTON(first));
            else
                gtk_check_button_set_group(GTK_CHECK_BUTTON(button), GTK_CHECK_BUTTON(first));
        }
        // The handler is tied to index i, which stays right because buttons are added and removed
        // at the end of the list.
        handlers::connect_choice_button(button, i, node, state.suppress);
        // Sinking the floating reference gives the list one of its own; the box takes another when
        // the button is appended.
        buttons.push_back(ObjectRef<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(button))));
        if (GTK_IS_BOX(outer)) gtk_box_append(GTK_BOX(outer), button);
    }
    if (GTK_IS_BOX(outer)) {
        // Surplus buttons go from the end, so the group leader at index 0 outlasts the others. The
        // list's reference keeps the button alive until the box has let go of it.
        while (buttons.size() > options.size()) {
            gtk_box_remove(GTK_BOX(outer), buttons.back().get());
            buttons.pop_back();
        }
    }
    const std::size_t last = options.empty() ? 0 : options.size() - 1;
    // With three options left, active index 4 becomes 2. When neither an active nor a wanted
    // option is found, the first button becomes active. An empty button list fails the size check
    // below, so nothing is activated.
    const std::size_t target = active ? std::min(last, *active) : 0;
    if (target < buttons.size()) activate(buttons[target].get());
}

// The natural size of a widget for one orientation.
int natural(GtkWidget* widget, GtkOrientation orientation, int for_size) {
    int minimum = 0, natural_size = 0;
    gtk_widget_measure(widget, orientation, for_size, &minimum, &natural_size, nullptr, nullptr);
    return natural_size;
}

}  // namespace

void register_choice(GtkWidget* outer, uint64_t node, SuppressFlag suppress,
                     qev_spec::PickerStyle style, int64_t selected) {
    auto state = std::make_shared<ChoiceState>();
    state->suppress = std::move(suppress);
    state->node = node;
    // The widget's own type wins over the requested style: a GtkDropDown is recorded as a
    // drop-down whatever was asked, and any other widget is recorded as radio unless toggles were
    // asked for.
    state->style = GTK_IS_DROP_DOWN(outer)                   ? qev_spec::PickerStyle::Dropdown
                   : style == qev_spec::PickerStyle::Toggles ? qev_spec::PickerStyle::Toggles
                                                             : qev_spec::PickerStyle::Radio;
    // A negative index means no selection. The sentinel is the largest 64-bit value, so the test
    // against the option count rejects it without a case of its own.
    state->wanted = selected < 0 ? no_selection : static_cast<uint64_t>(selected);
    if (!state->drop_down()) {
        // Walks direct children, so the buttons must already be in the box, in option order, when
        // the picker is registered.
        for (GtkWidget* c = gtk_widget_get_first_child(outer); c;
             c = gtk_widget_get_next_sibling(c)) {
            if (GTK_IS_TOGGLE_BUTTON(c))
                state->toggles.push_back(ObjectRef<GtkWidget>::retain(c));
            else if (GTK_IS_CHECK_BUTTON(c))
                state->checks.push_back(ObjectRef<GtkWidget>::retain(c));
        }
    }
    choice_states().insert(outer, std::move(state));
}

void register_text_area(GtkWidget* overlay, GtkTextView* view, SuppressFlag suppress,
                        uint32_t min_lines, uint32_t max_lines) {
    // The sample text is laid out with the view's own font settings, which gives the height of a
    // single line.
    const auto layout =
        ObjectRef<PangoLayout>::adopt(gtk_widget_create_pango_layout(GTK_WIDGET(view), "Ag"));
    int height = 0;
    pango_layout_get_pixel_size(layout.get(), nullptr, &height);
    text_area_states().insert(
        overlay, std::make_shared<TextAreaState>(TextAreaState{
                     ObjectRef<GtkWidget>::retain(GTK_WIDGET(view)), std::move(suppress),
                     static_cast<double>(height), min_lines, max_lines}));
}

bool update_picker(GtkWidget* widget, const qev_spec::PickerUpdate& update) {
    namespace picker = qev_spec::picker_update;
    if (const auto* s = std::get_if<picker::Selected>(&update))
        return select_choice(widget, static_cast<uint64_t>(s->index));
    const auto& options = std::get<picker::Options>(update).options;
    // Looked up here for the node id, which an options update does not carry but new buttons need.
    const std::shared_ptr<ChoiceState> state = state_of(choice_states(), widget);
    return state != nullptr && update_choice(widget, options, state->node);
}

bool update_choice(GtkWidget* widget, const std::vector<std::string>& options, uint64_t node) {
    const std::shared_ptr<ChoiceState> state = state_of(choice_states(), widget);
    if (state == nullptr) return false;
    // Held until the function returns, so the flag covers the model change, the activation and any
    // button removal.
    Suppressed quiet(state->suppress);
    if (state->drop_down())
        update_drop_down(GTK_DROP_DOWN(widget), options, state->wanted);
    else
        update_buttons(widget, *state, options, node);
    return true;
}

bool select_choice(GtkWidget* widget, uint64_t index) {
    const std::shared_ptr<ChoiceState> state = state_of(choice_states(), widget);
    if (state == nullptr) return false;
    Suppressed quiet(state->suppress);
    // Stored even when no such option exists yet: a drop-down with three options asked for index 5
    // shows nothing, then shows it once an update brings six.
    state->wanted = index;
    if (state->drop_down()) {
        // An index past the 32-bit range selects nothing, like one past the end.
        const guint wanted = index > std::numeric_limits<guint>::max() ? GTK_INVALID_LIST_POSITION
                                                                       : static_cast<guint>(index);
        GtkDropDown* drop_down = GTK_DROP_DOWN(widget);
        if (gtk_drop_down_get_selected(drop_down) != wanted)
            gtk_drop_down_set_selected(drop_down, wanted);
    } else if (index < state->toggles.size()) {
        // For radio buttons the toggle list is empty, so control falls through to the check
        // buttons. An index past both lists leaves the buttons as they are.
        activate(state->toggles[index].get());
    } else if (index < state->checks.size()) {
        activate(state->checks[index].get());
    }
    return true;
}

bool update_text_area(GtkWidget* widget, const qev_spec::TextAreaUpdate& update) {
    const std::shared_ptr<TextAreaState> state = state_of(text_area_states(), widget);
    if (state == nullptr) return false;
    namespace area = qev_spec::text_area_update;
    GtkTextView* view = GTK_TEXT_VIEW(state->view.get());
    if (const auto* t = std::get_if<area::Text>(&update)) {
        GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
        GtkTextIter start, end;
        gtk_text_buffer_get_bounds(buffer, &start, &end);
        char* current = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
        // Setting the text would replace the whole buffer and disturb the cursor, so equal text is
        // left alone. The comparison must come before the copy is freed.
        const bool same = t->text == current;
        g_free(current);
        if (!same) {
            Suppressed quiet(state->suppress);
            // GTK takes the length as an int, so longer text is cut at that limit.
            const auto length = static_cast<int>(
                std::min<std::size_t>(t->text.size(), std::numeric_limits<int>::max()));
            gtk_text_buffer_set_text(buffer, t->text.data(), length);
        }
    } else if (const auto* e = std::get_if<area::Editable>(&update)) {
        gtk_text_view_set_editable(view, e->editable != 0);
    }
    return true;
}

qev_core::Size measure_text_area(GtkWidget* widget, qev_core::ProposedSize proposal) {
    const std::shared_ptr<TextAreaState> state = state_of(text_area_states(), widget);
    // A widget without a record is measured itself for its width and gets a fixed height.
    if (state == nullptr) {
        const double w =
            proposal.width ? *proposal.width : natural(widget, GTK_ORIENTATION_HORIZONTAL, -1);
        return {std::max(w, 120.0), 44.0};
    }
    GtkWidget* view = state->view.get();
    double w = proposal.width ? *proposal.width : natural(view, GTK_ORIENTATION_HORIZONTAL, -1);
    w = std::max(w, 120.0);
    // Measured after the width has been raised to at least 120, because wrapping makes the height
    // depend on the final width.
    const double h = natural(view, GTK_ORIENTATION_VERTICAL, qev::saturating_cast<int32_t>(w));
    // With a line height of 18, 2 minimum and 5 maximum lines, low is 44 and high is 98: a natural
    // height of 20 gives 44, 60 stays 60 and 300 gives 98.
    const double low = state->line_height * state->min_lines + 8;
    // A maximum below the minimum leaves the minimum in force.
    const double high = state->max_lines == 0
                            ? std::numeric_limits<double>::infinity()
                            : std::max(low, state->line_height * state->max_lines + 8);
    return {w, std::min(high, std::max(low, h))};
}

}  // namespace qev_gtk
