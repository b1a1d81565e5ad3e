// The cached window command ids.
#include "qev_core/windows/window_actions.hpp"

#include "qev_core/tree/core_state.hpp"

namespace qev_core::windows {

uint64_t preferences_action() {
    return core_state().preferences_action;
}

uint64_t new_window_action() {
    return core_state().new_window_action;
}

}  // namespace qev_core::windows
