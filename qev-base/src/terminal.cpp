/*
 * Decides whether output to a file descriptor gets colour. The order of the tests is their
 * precedence: a forced setting beats `NO_COLOR`, and both beat the terminal check.
 */
#include "qev/terminal.hpp"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace qev::terminal {

namespace {
const char* env(const char* name) {
    return std::getenv(name);
}
bool set_nonzero(const char* v) {
    return v != nullptr && *v != '\0' && std::strcmp(v, "0") != 0;
}
}  // namespace

bool takes_colour(int fd) noexcept {
    if (set_nonzero(env("CLICOLOR_FORCE"))) return true;
    if (const char* nc = env("NO_COLOR"); nc != nullptr && *nc != '\0') return false;
    if (const char* cc = env("CLICOLOR"); cc != nullptr && std::strcmp(cc, "0") == 0) return false;
    if (::isatty(fd) != 1) return false;
    const char* term = env("TERM");
    // Without a terminal type, the mere presence of `CI` decides, even if empty.
    if (term == nullptr || *term == '\0') return env("CI") != nullptr;
    return std::strcmp(term, "dumb") != 0;
}

}  // namespace qev::terminal
