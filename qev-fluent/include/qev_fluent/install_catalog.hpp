// Installing the application's catalog from the framework launch, and the
// right-to-left decision made from the locale it chooses.
#pragma once

#include <string_view>

#include "qev/shared_fn.hpp"
#include "qev_l10n/catalog.hpp"

namespace qev_fluent {

// Where the right-to-left decision goes: the core state provides these.
struct RtlHooks {
    qev::SharedFn<bool(std::string_view locale)> is_rtl_language;
    qev::SharedFn<void(bool rtl)> set_rtl_override;
};

// Replaces the hooks for this thread (empty hooks: no decision is stored).
void set_rtl_hooks(RtlHooks hooks);

// Installs the catalog and negotiates the locale, then stores once whether
// that locale is written right to left. Later locale changes leave the
// stored decision alone.
void install_catalog(std::string_view fallback, const qev_l10n::ResourceTable& resources);

}  // namespace qev_fluent
