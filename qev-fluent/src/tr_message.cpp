/*
 * Formats a message by reading the locale signal first, then passing that locale with the key and
 * arguments to the message's named catalog, or to the general lookup when it names none.
 * Installation sends the negotiated locale once through the thread's two hooks.
 */
#include "qev_fluent/tr_message.hpp"

#include <memory>

#include "qev_fluent/install_catalog.hpp"

namespace qev_fluent {

std::string tr(const TrMessage& message) {
    std::string locale = qev_l10n::locale().get();
    if (const qev_l10n::TrCatalog* catalog = message.catalog()) {
        return qev_l10n::format_in_catalog(*catalog, locale, message.key(), message.arguments());
    }
    return qev_l10n::format_message(locale, message.key(), message.arguments());
}

qev::SharedFn<std::string()> TrMessage::into_text() && {
    // Copies of the returned function share this one immutable message; its catalog remains a
    // borrowed pointer.
    auto kept = std::make_shared<const TrMessage>(std::move(*this));
    return [kept] { return tr(*kept); };
}

namespace {
RtlHooks& rtl_hooks() {
    thread_local RtlHooks hooks;
    return hooks;
}
}  // namespace

void set_rtl_hooks(RtlHooks hooks) {
    rtl_hooks() = std::move(hooks);
}

void install_catalog(std::string_view fallback, const qev_l10n::ResourceTable& resources) {
    qev_l10n::install_app_catalog(fallback, resources);
    // Read after the install, which negotiates the locale, and untracked so that a calling effect
    // does not subscribe to it.
    std::string locale = qev_l10n::locale().get_untracked();
    RtlHooks hooks = rtl_hooks();  // copied: the hooks may replace themselves
    if (hooks.is_rtl_language && hooks.set_rtl_override) {
        hooks.set_rtl_override(hooks.is_rtl_language(locale));
    }
}

}  // namespace qev_fluent
