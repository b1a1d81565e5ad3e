/*
 * Gives each thread its own localization state, built on first use: the catalogs and the current
 * locale as a reactive signal, with the system locales in a separate list. Installing an
 * application catalog picks the locale from the environment or that list, so the list has to be
 * filled before the call. Lookups read any signals in their arguments first, then borrow the state
 * and hand it to the overloads that take Catalogs.
 */
#include "qev_l10n/state.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>

#include "qev/borrow_cell.hpp"
#include "qev/utf8.hpp"
#include "qev_l10n/tags.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_l10n {

namespace {

struct L10nState {
    Catalogs catalogs;
    qev_reactive::Signal<std::string> locale;
    qev::BorrowFlag borrow;
};

std::optional<std::string> env_locale() {
    const char* value = std::getenv("QEV_LOCALE");
    if (!value || !qev::utf8::is_valid(value)) return std::nullopt;
    return std::string(value);
}

L10nState& state() {
    thread_local std::unique_ptr<L10nState> current;
    if (!current) {
        // Built in a local and stored last, so if a step throws, current stays null and the next
        // call starts over.
        auto made = std::make_unique<L10nState>();
        auto from_env = env_locale();
        made->catalogs.core_bundles = build_bundle(core_catalog());
        // Owned by the root owner, not by whichever scope happens to make the first call on this
        // thread.
        made->locale = qev_reactive::Signal<std::string>::create_under(
            qev_reactive::root_owner(), from_env ? normalize_tag(*from_env) : std::string("en"));
        current = std::move(made);
    }
    return *current;
}

struct SystemLocales {
    std::vector<std::string> tags;
    qev::BorrowFlag borrow;
};

SystemLocales& system_list() {
    thread_local SystemLocales list;
    return list;
}

}  // namespace

qev_ftl::Arguments to_arguments(const TrArguments& arguments) {
    qev_ftl::Arguments out;
    for (const auto& [name, value] : arguments) {
        std::visit(
            [&out, &name](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, std::string>) {
                    out.set(name, v);
                } else if constexpr (std::is_same_v<T, double>) {
                    out.set(name, qev_ftl::number_value(v));
                } else if constexpr (std::is_same_v<T, qev_reactive::Signal<std::string>>) {
                    out.set(name, v.get());
                } else if constexpr (std::is_same_v<T, qev_reactive::Signal<int64_t>>) {
                    // Counts beyond 2^53 can lose their low digits in the conversion to double.
                    out.set(name, qev_ftl::number_value(static_cast<double>(v.get())));
                } else {
                    out.set(name, qev_ftl::number_value(v.get()));
                }
            },
            value);
    }
    return out;
}

qev_reactive::Signal<std::string> locale() {
    return state().locale;
}

void set_locale(std::string_view tag) {
    // No negotiation takes place here: de_AT becomes de-AT and is stored even if no bundle matches
    // it.
    qev_reactive::Signal<std::string> signal = state().locale;
    signal.set(normalize_tag(tag));  // also for an equal tag: every reader re-runs
}

void set_system_locales(const std::vector<std::string>& tags) {
    SystemLocales& list = system_list();
    auto borrow = list.borrow.borrow_mut("the system locale list");
    for (const auto& tag : tags) {
        // Order is kept because negotiation tries earlier tags first.
        if (std::find(list.tags.begin(), list.tags.end(), tag) == list.tags.end()) {
            list.tags.push_back(tag);
        }
    }
}

std::vector<std::string> system_locales() {
    SystemLocales& list = system_list();
    auto borrow = list.borrow.borrow("the system locale list");
    return list.tags;
}

void install_app_catalog(std::string_view fallback, const ResourceTable& resources) {
    L10nState& s = state();
    std::vector<std::string> candidates;
    if (auto from_env = env_locale()) {
        // The variable replaces the system list and is not merged with it: QEV_LOCALE=de with an
        // English-only application gives the fallback, even if the system list has en.
        candidates.push_back(*from_env);
    } else {
        candidates = system_locales();
    }
    auto borrow = s.borrow.borrow_mut("the localization state");
    s.catalogs.app_bundles = build_bundle(resources);
    s.catalogs.fallback_locale = std::string(fallback);
    const BundleMap& against =
        s.catalogs.app_bundles.empty() ? s.catalogs.core_bundles : s.catalogs.app_bundles;
    // The chosen tag is kept whole: en_US matching an en bundle sets en-US. The fallback is used
    // as given, without normalizing.
    std::string chosen = negotiate(candidates, against).value_or(std::string(fallback));
    s.locale.set(std::move(chosen));
}

std::string lookup(std::string_view locale, std::string_view id, const TrArguments& arguments) {
    qev_ftl::Arguments converted = to_arguments(arguments);  // tracked reads, outside the borrow
    L10nState& s = state();
    auto borrow = s.borrow.borrow_mut("the localization state");
    return lookup(s.catalogs, locale, id, converted);
}

std::string format_message(std::string_view locale, std::string_view id,
                           const TrArguments& arguments) {
    return lookup(locale, id, arguments);
}

std::string format_in_catalog(const TrCatalog& catalog, std::string_view locale,
                              std::string_view key, const TrArguments& arguments) {
    qev_ftl::Arguments converted = to_arguments(arguments);
    L10nState& s = state();
    auto borrow = s.borrow.borrow_mut("the localization state");
    return format_in_catalog(s.catalogs, catalog, locale, key, converted);
}

std::string tr(std::string_view id) {
    // A tracked read, so an effect that calls tr re-runs after set_locale. The local copy also
    // keeps the text alive behind the view passed on.
    std::string current = state().locale.get();
    return lookup(current, id, {});
}

}  // namespace qev_l10n
