// Text direction: whether the interface language runs right to left.
//
// The answer is kept in the core state's `rtl_override` (0 left to right,
// 1 right to left, 2 not known). Localization stores it each time it installs
// a catalog; before that the first question reads QEV_LOCALE once.
#pragma once

#include <string_view>

namespace qev_core::locale {

// The interface language runs right to left.
bool is_rtl();
// Whether the tag's primary language subtag (the text before the first "-" or
// "_") is one of the two-letter right-to-left codes, compared without ASCII case.
bool is_rtl_language(std::string_view tag) noexcept;
// Stores the answer for the current locale.
void set_rtl_override(bool right_to_left);

}  // namespace qev_core::locale
