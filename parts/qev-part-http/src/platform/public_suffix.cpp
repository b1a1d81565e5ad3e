// Public-suffix lookups through libpsl with the system's list file.
#include "qev_part_http/public_suffix.hpp"

#include <libpsl.h>

#include <string>

namespace qev_part_http {
namespace {

const psl_ctx_t* load_list() {
    for (const char* path : {"/usr/share/publicsuffix/public_suffix_list.dafsa",
                             "/usr/share/publicsuffix/public_suffix_list.dat"}) {
        if (psl_ctx_t* ctx = psl_load_file(path)) return ctx;  // kept for the process
    }
    return psl_builtin();
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
    static const psl_ctx_t* const list = load_list();
    const std::string text(domain);
    if (list == nullptr) {
        // No list at all: only the implicit rule remains, every single label
        // is a suffix.
        return !text.empty() && text.find('.') == std::string::npos;
    }
    return psl_is_public_suffix(list, text.c_str()) != 0;
}

}  // namespace qev_part_http
