// Full Unicode lower-casing through ICU's root case map.
#include "qev_persistence/fold.hpp"

#include <unicode/ucasemap.h>

#include <limits>

#include "qev/panic.hpp"
#include "qev/utf8.hpp"

namespace qev_persistence {

namespace {
// Created once and never destroyed: background threads may fold too. The
// root locale ("") gives the locale-independent mapping.
const UCaseMap* root_case_map() {
    // Initialisation of a function-local static is thread-safe, so concurrent first calls still
    // open one map.
    static const UCaseMap* map = [] {
        UErrorCode status = U_ZERO_ERROR;
        UCaseMap* m = ucasemap_open("", 0, &status);
        if (U_FAILURE(status)) qev::panic("qev_fold: ICU case map unavailable");
        return m;
    }();
    return map;
}
}  // namespace

std::string fold_text(std::string_view text) {
    // Invalid UTF-8 is repaired first, so ICU is given well-formed input.
    std::string input =
        qev::utf8::is_valid(text) ? std::string(text) : qev::utf8::decode_lossy(text);
    if (input.empty()) return input;
    // The limit of 536870911 bytes also keeps the enlarged buffer below, at most 805306374 bytes,
    // within ICU's int32_t lengths.
    if (input.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 4)) {
        qev::panic("qev_fold: text too long to fold");
    }
    const auto in_len = static_cast<int32_t>(input.size());
    // Lower-casing can lengthen text: U+0130 takes two bytes and becomes three. Half as much again
    // plus 8 usually avoids a second pass.
    std::string out(input.size() + input.size() / 2 + 8, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                     input.data(), in_len, &status);
    // On overflow n is the full length needed. The status must be cleared before the retry, since
    // ICU calls return at once when handed a failure.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), '\0');
        status = U_ZERO_ERROR;
        n = ucasemap_utf8ToLower(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                 input.data(), in_len, &status);
    }
    if (U_FAILURE(status)) qev::panic(std::string("qev_fold: ") + u_errorName(status));
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace qev_persistence
