// The picker's event binding and the current-window slot installation.
#include "qev_core/hooks/reactive_bindings.hpp"

#include <variant>

#include "qev_core/tree/core_state.hpp"
#include "qev_reactive/hooks.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::hooks {

void set_from_event(qev_reactive::OwnerKey owner, qev_reactive::Signal<uint64_t> index,
                    const tree::NodeEvent& event, qev_reactive::CallSite at) {
    qev_reactive::with_owner(owner, [&] {
        const auto* selected = std::get_if<tree::events::Selected>(&event);
        if (selected == nullptr || selected->index < 0) return;
        // A disposed signal drops the write and notes `at`.
        index.set(static_cast<uint64_t>(selected->index), at);
    });
}

void install_current_window_slot() {
    qev_reactive::set_current_window_slot(qev_reactive::CurrentWindowSlot{
        [] { return core_state().current_window.pack(); },
        [](uint64_t window) { core_state().current_window = NodeId::unpack(window); },
    });
}

}  // namespace qev_core::hooks
