// Printing of call sites.
#include "qev_reactive/keys.hpp"

#include <fmt/format.h>

namespace qev_reactive {

std::string format_call_site(const CallSite& site) {
    return fmt::format("{}:{}:{}", site.file_name(), site.line(), site.column());
}

}  // namespace qev_reactive
