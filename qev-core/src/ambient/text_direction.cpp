// Right-to-left detection by primary language subtag.
#include "qev_core/ambient/text_direction.hpp"

#include <array>
#include <cstdlib>

#include "qev/ascii.hpp"
#include "qev/utf8.hpp"
#include "qev_core/tree/core_state.hpp"

namespace qev_core::locale {
namespace {

// Decides whether text runs right to left, from a language tag or a stored answer. is_rtl returns
// the core state's rtl_override when it holds 0 or 1; otherwise it derives the answer from
// QEV_LOCALE and stores it there, so later calls skip the environment.
constexpr std::array<std::string_view, 11> kRtlLanguages{"ar", "he", "iw", "fa", "ur", "ps",
                                                         "sd", "ug", "yi", "dv", "ku"};

}  // namespace

bool is_rtl_language(std::string_view tag) noexcept {
    // The primary subtag ends at the first hyphen or underscore, so "AR_eg" yields "AR"; a tag
    // without either is taken whole.
    const std::string_view primary = tag.substr(0, tag.find_first_of("-_"));
    if (primary.size() != 2) return false;  // also the empty subtag
    const std::array<char, 2> lowered{qev::ascii::lower(primary[0]), qev::ascii::lower(primary[1])};
    const std::string_view code(lowered.data(), lowered.size());
    for (std::string_view rtl : kRtlLanguages) {
        if (code == rtl) return true;
    }
    return false;
}

bool is_rtl() {
    CoreState& state = core_state();
    if (state.rtl_override == 0 || state.rtl_override == 1) return state.rtl_override == 1;
    bool answer = false;
    if (const char* raw = std::getenv("QEV_LOCALE")) {
        const std::string_view value(raw);
        // An unset variable or invalid UTF-8 leaves the answer false, which is stored like a real
        // one.
        answer = qev::utf8::is_valid(value) && is_rtl_language(value);
    }
    state.rtl_override = answer ? 1 : 0;
    return answer;
}

void set_rtl_override(bool right_to_left) {
    core_state().rtl_override = right_to_left ? 1 : 0;
}

}  // namespace qev_core::locale
