// The application's colour scheme: the start-up theme (QEV_THEME, the
// viewport background rule, the layout direction and the following of the
// style manager's dark state) and the native tree's colour-scheme request.
#pragma once

#include <adwaita.h>

#include <cstdint>
#include <optional>

#include "qev_core/tree/native_types.hpp"

namespace qev_gtk {

// The style-manager scheme for a request: System follows the system, Light
// forces light and every other value (Dark, or a byte outside the table)
// forces dark.
AdwColorScheme colour_scheme_for(qev_core::tree::ColourScheme request) noexcept;

// Sets the default style manager's scheme for the request. The dark state
// the core keeps follows through the style manager's dark notification.
void set_colour_scheme(qev_core::tree::ColourScheme request);

// True when the default style manager renders dark.
bool is_dark();

// The forced scheme QEV_THEME asks for: exactly "dark" or "light"
// (case-sensitive, untrimmed); none for anything else or when unset.
std::optional<AdwColorScheme> theme_from_environment(const char* value) noexcept;

// The start-up theme, run once from the application's "startup": follows
// the style manager's dark state into the core's theme signal, applies
// QEV_THEME, adds the viewport background rule for the default display and
// turns the default direction right to left for a right-to-left interface
// language.
void apply_theme();

}  // namespace qev_gtk
