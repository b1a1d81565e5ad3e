// The per-thread backend state and the event sink.
#include "lib/state/backend_state.hpp"

#include <memory>

#include "qev/panic.hpp"
#include "qev_spec/widget_states.hpp"

namespace qev_gtk {
namespace {
struct Slot {
    std::unique_ptr<BackendState> state;
    bool tearing_down = false;
};
thread_local Slot slot;
}  // namespace

BackendState& backend_state() {
    if (slot.tearing_down) qev::panic("qev_gtk: the backend state was used during its teardown");
    if (!slot.state) slot.state = std::make_unique<BackendState>();
    return *slot.state;
}

bool backend_state_live() {
    return slot.state != nullptr && !slot.tearing_down;
}

void teardown_backend_state() {
    // State kept beside widgets goes first: it may hold widgets that the
    // tables below hold too.
    qev_spec::clear_widget_states();
    if (!slot.state) return;
    slot.tearing_down = true;
    BackendState& s = *slot.state;
    // Take each table out under its borrow, release the references after.
    std::vector<WindowFiller> fillers = std::move(*s.window_fillers.borrow_mut());
    auto motions = std::move(*s.motion_records.borrow_mut());
    auto positions = std::move(*s.placed_positions.borrow_mut());
    auto containers = std::move(*s.nav_containers.borrow_mut());
    auto inspectors = std::move(*s.split_hosts.borrow_mut());
    auto completions = std::move(*s.pending_completions.borrow_mut());
    auto choosers = std::move(*s.file_choosers.borrow_mut());
    auto toolbars = std::move(*s.header_toolbars.borrow_mut());
    auto header_bars = std::move(*s.header_bars.borrow_mut());
    ObjectRef<GtkWidget> menu_bar = std::move(*s.menu_bar.borrow_mut());
    auto context_popovers = std::move(*s.context_popovers.borrow_mut());
    auto nav_menu_popovers = std::move(*s.nav_menu_popovers.borrow_mut());
    auto images = std::move(*s.image_records.borrow_mut());
    std::optional<EventSink> sink = std::move(*s.event_sink.borrow_mut());
    // A later run counts its frames afresh.
    if (const ObjectRef<GdkFrameClock> clock = s.frame_clock.lock(); clock && s.after_paint_handler)
        g_signal_handler_disconnect(clock.get(), s.after_paint_handler);
    fillers.clear();
    motions.clear();
    positions.clear();
    inspectors.clear();
    containers.clear();
    completions.clear();
    choosers.clear();
    toolbars.clear();
    header_bars.clear();
    menu_bar.reset();
    context_popovers.clear();
    nav_menu_popovers.clear();
    images.clear();
    sink.reset();
    slot.state.reset();
    slot.tearing_down = false;
}

void set_event_sink(EventSink sink) {
    std::optional<EventSink> previous =
        std::exchange(*backend_state().event_sink.borrow_mut(), std::move(sink));
    previous.reset();  // released after the borrow: it may hold widgets
}

void emit_node_event(uint64_t target, qev_core::tree::NodeEvent event) {
    std::optional<EventSink> sink = *backend_state().event_sink.borrow();
    if (!sink) return;  // before the first activation: dropped
    (*sink)(target, std::move(event));
}

}  // namespace qev_gtk
