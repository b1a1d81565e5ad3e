// The shell services' pump slots.
#include "qev_core/shell_services.hpp"

#include "qev_core/nav/router.hpp"
#include "qev_core/present/modal.hpp"

namespace qev_core {

void install_shell_services() {
    nav::install_pump_slots();
    present::install_pump_slot();
}

}  // namespace qev_core
