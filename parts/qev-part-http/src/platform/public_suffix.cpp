// Public-suffix lookups through libpsl, with the newer of its built-in list
// and the system's list file. The library is opened on the first lookup, not
// linked: only the cookie jar asks, and linking it (with the IDNA and
// Unicode libraries it needs) would make every start map and relocate them.
#include "qev_part_http/public_suffix.hpp"

#include <libpsl.h>

#include <string>

#include "qev/library_loader.hpp"
#include "qev/panic.hpp"

namespace qev_part_http {
namespace {

struct PublicSuffixList {
    decltype(&psl_is_public_suffix) is_public_suffix = nullptr;
    const psl_ctx_t* list = nullptr;
};

// A missing library is an installation the process cannot go on from: the
// cookie jar without the list would take cookies for whole registries.
PublicSuffixList load_list() {
    const qev::LibraryLoader loader = qev::system_library_loader();
    void* library = loader.open("libpsl.so.5");
    if (library == nullptr) qev::panic("qev http: could not load libpsl.so.5");
    decltype(&psl_latest) latest = nullptr;
    decltype(&psl_builtin) builtin = nullptr;
    PublicSuffixList out;
    qev::require_symbol(loader, library, "psl_latest", latest, "qev http: libpsl");
    qev::require_symbol(loader, library, "psl_builtin", builtin, "qev http: libpsl");
    qev::require_symbol(loader, library, "psl_is_public_suffix", out.is_public_suffix,
                        "qev http: libpsl");
    // The system's list when it is newer than the built-in one; kept for the
    // process.
    out.list = latest(nullptr);
    if (out.list == nullptr) out.list = builtin();
    return out;
}

}  // namespace

bool is_public_suffix(std::string_view domain) {
    static const PublicSuffixList suffixes = load_list();
    // A fully qualified name ("co.uk.") names the same suffix as without its
    // final dot.
    if (domain.ends_with('.')) domain.remove_suffix(1);
    const std::string text(domain);
    if (suffixes.list == nullptr) {
        // No list at all: only the implicit rule remains, every single label
        // is a suffix.
        return !text.empty() && text.find('.') == std::string::npos;
    }
    return suffixes.is_public_suffix(suffixes.list, text.c_str()) != 0;
}

}  // namespace qev_part_http
