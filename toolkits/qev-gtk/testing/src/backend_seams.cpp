// The backend's operations for tests, over its private headers.
#include "qev_gtk_test/backend_seams.hpp"

#include <type_traits>
#include <utility>

#include "lib/base/cell.hpp"
#include "lib/input/caret.hpp"
#include "lib/state/backend_state.hpp"

namespace qev_gtk_test {

// Each function passes its call straight to the `qev_gtk` function of the same name and keeps no
// state here; the build stops if the public and private sink types ever differ, so a sink is
// handed over without conversion.
static_assert(std::is_same_v<EventSink, qev_gtk::EventSink>);

void set_event_sink(EventSink sink) {
    qev_gtk::set_event_sink(std::move(sink));
}

void teardown_backend_state() {
    qev_gtk::teardown_backend_state();
}

GtkWidget* filling_cell() {
    return qev_gtk::filling_cell();
}

bool is_cell(GtkWidget* widget) noexcept {
    return qev_gtk::is_cell(widget);
}

bool blink_carets_on_timer() {
    return qev_gtk::blink_carets_on_timer();
}

}  // namespace qev_gtk_test
