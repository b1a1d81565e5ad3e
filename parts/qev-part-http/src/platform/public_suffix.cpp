// Public-suffix lookups through libpsl, with the newer of its built-in list
// and the system's list file.
#include "qev_part_http/public_suffix.hpp"

#include <libpsl.h>

#include <string>

namespace qev_part_http {
namespace {

const psl_ctx_t* load_list() {
    // The system's list when it is newer than the built-in one; kept for the
    // process.
    if (psl_ctx_t* ctx = psl_latest(nullptr)) return ctx;
    return psl_builtin();
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
    static const psl_ctx_t* const list = load_list();
    // A fully qualified name ("co.uk.") names the same suffix as without its
    // final dot.
    if (domain.ends_with('.')) domain.remove_suffix(1);
    const std::string text(domain);
    if (list == nullptr) {
        // No list at all: only the implicit rule remains, every single label
        // is a suffix.
        return !text.empty() && text.find('.') == std::string::npos;
    }
    return psl_is_public_suffix(list, text.c_str()) != 0;
}

}  // namespace qev_part_http
