// The per-thread localization state: the current locale as a signal, the
// catalogs, and the lookups that read them.
//
// The state is made on first use on a thread: the locale starts as the
// normalised QEV_LOCALE (when set and valid UTF-8) or "en", and the core
// catalog is built. `install_app_catalog` installs the application's catalog
// and negotiates the locale (QEV_LOCALE alone when set, else the recorded
// system locales; the application's default when nothing is accepted).
// `set_locale` stores any tag without negotiating. Lookups never fail: a
// missing id shows as "⟨id⟩".
//
// The state is borrowed for the length of one operation; functions and
// formatters that run inside a lookup must not look messages up themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qev_l10n/catalog.hpp"
#include "qev_reactive/signal.hpp"

namespace qev_l10n {

// The value of a message argument. Signal kinds are read tracked when the
// message is formatted, so the formatting caller re-runs when they change.
using TrArgValue = std::variant<std::string, double, qev_reactive::Signal<std::string>,
                                qev_reactive::Signal<int64_t>, qev_reactive::Signal<double>>;
using TrArguments = std::vector<std::pair<std::string, TrArgValue>>;

// Converts to formatter arguments; a later name replaces an earlier one.
qev_ftl::Arguments to_arguments(const TrArguments& arguments);

qev_reactive::Signal<std::string> locale();
void set_locale(std::string_view tag);

// Appends the tags not yet recorded (compared as given), in order.
void set_system_locales(const std::vector<std::string>& tags);
std::vector<std::string> system_locales();

void install_app_catalog(std::string_view fallback, const ResourceTable& resources);

// The message in the locale (with the fallbacks of `Catalogs` lookups).
std::string lookup(std::string_view locale, std::string_view id, const TrArguments& arguments);
std::string format_message(std::string_view locale, std::string_view id,
                           const TrArguments& arguments);
std::string format_in_catalog(const TrCatalog& catalog, std::string_view locale,
                              std::string_view key, const TrArguments& arguments);

// The message without arguments in the current locale, read tracked.
std::string tr(std::string_view id);

}  // namespace qev_l10n
