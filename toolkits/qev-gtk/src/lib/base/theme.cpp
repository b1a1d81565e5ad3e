// The colour scheme and the start-up theme.
#include "lib/base/theme.hpp"

#include <gtk/gtk.h>

#include <cstdlib>
#include <cstring>

#include "lib/base/widget_helpers.hpp"
#include "qev_core/ambient/text_direction.hpp"
#include "qev_core/ambient/theme.hpp"
#include "qev_core/tree/core_state.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_gtk/ffi_guard.hpp"
#include "qev_gtk/posting.hpp"

namespace qev_gtk {
namespace {

constexpr const char* kViewportRule = "viewport { background-color: @view_bg_color; }";

// What the start-up theme installed on this thread, so that a second
// start-up neither connects the dark notification twice nor adds a second
// viewport rule.
struct ThemeSetup {
    gulong dark_handler = 0;
    bool viewport_rule_added = false;
};

ThemeSetup& theme_setup() {
    thread_local ThemeSetup setup;
    return setup;
}

// Stores the style manager's dark state in the core's theme signal. The
// notification also fires while a colour-scheme request holds the tree; the
// re-read then waits for an idle moment, when the tree is free again.
void follow_dark_state() {
    if (qev_core::core_state().tree_borrow.is_borrowed()) {
        post_idle([] { follow_dark_state(); });
        return;
    }
    if (!qev_core::tree::tree_installed()) return;  // no theme signal to keep current
    qev_core::theme::sync_dark();
}

void on_dark_changed(AdwStyleManager*, GParamSpec*, gpointer) noexcept {
    ffi_guard_void([] { follow_dark_state(); });
}

}  // namespace

AdwColorScheme colour_scheme_for(qev_core::tree::ColourScheme request) noexcept {
    using qev_core::tree::ColourScheme;
    switch (request) {
        case ColourScheme::System:
            return ADW_COLOR_SCHEME_DEFAULT;
        case ColourScheme::Light:
            return ADW_COLOR_SCHEME_FORCE_LIGHT;
        default:
            return ADW_COLOR_SCHEME_FORCE_DARK;
    }
}

void set_colour_scheme(qev_core::tree::ColourScheme request) {
    adw_style_manager_set_color_scheme(adw_style_manager_get_default(), colour_scheme_for(request));
}

bool is_dark() {
    return adw_style_manager_get_dark(adw_style_manager_get_default()) != FALSE;
}

std::optional<AdwColorScheme> theme_from_environment(const char* value) noexcept {
    if (value == nullptr) return std::nullopt;
    if (std::strcmp(value, "dark") == 0) return ADW_COLOR_SCHEME_FORCE_DARK;
    if (std::strcmp(value, "light") == 0) return ADW_COLOR_SCHEME_FORCE_LIGHT;
    return std::nullopt;
}

void apply_theme() {
    AdwStyleManager* manager = adw_style_manager_get_default();
    ThemeSetup& setup = theme_setup();
    if (setup.dark_handler == 0 || !g_signal_handler_is_connected(manager, setup.dark_handler))
        setup.dark_handler =
            g_signal_connect(manager, "notify::dark", G_CALLBACK(&on_dark_changed), nullptr);

    if (std::optional<AdwColorScheme> forced = theme_from_environment(std::getenv("QEV_THEME")))
        adw_style_manager_set_color_scheme(manager, *forced);

    if (!setup.viewport_rule_added) {
        if (GdkDisplay* display = gdk_display_get_default()) {
            add_display_style_sheet(display, kViewportRule);
            setup.viewport_rule_added = true;
        }
    }

    if (qev_core::locale::is_rtl()) gtk_widget_set_default_direction(GTK_TEXT_DIR_RTL);
}

}  // namespace qev_gtk
