// The launch steps that touch localization and the title (steps 3 to 5),
// and the release of the root owner's values (step 7).
#include "qev_core/launch/launch.hpp"

#include <fmt/format.h>

#include "qev_core/ambient/text_direction.hpp"
#include "qev_fluent/install_catalog.hpp"
#include "qev_l10n/state.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_core::launch_steps {

void prepare_localization(LaunchSettings& settings, std::vector<std::string> system_locales) {
    // Localization sits below the core; the core lends it the text-direction
    // decision here, before any catalog is installed on this thread.
    qev_fluent::set_rtl_hooks({&locale::is_rtl_language, &locale::set_rtl_override});

    qev_l10n::set_system_locales(system_locales);
    system_locales = {};

    if (settings.fallback_locale) {
        qev_fluent::install_catalog(*settings.fallback_locale, settings.resources);
    }
    if (settings.title_callback) settings.title = settings.title_callback();
}

void release_root_values() {
    qev_reactive::Owner::drop_values(qev_reactive::root_owner());
}

void missing_collaborator(const char* name) {
    qev::panic(fmt::format("qev_core::launch: the collaborator `{}` is missing", name));
}

}  // namespace qev_core::launch_steps
