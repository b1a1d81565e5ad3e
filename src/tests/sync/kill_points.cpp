// The interposed file calls behind `arm_kill_point`.
#include "kill_points.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace lirra_test {
namespace {

// Steps left before the kill; negative while disarmed.
std::atomic<long> steps_left{-1};

void step(const char* path) {
    // Calls on paths outside the catalog's directory pass on without using up a step.
    if (path == nullptr || std::strstr(path, "lirra-catalog") == nullptr) return;
    if (steps_left.load() < 0) return;
    // fetch_sub returns the value before the decrement: armed with 2, two calls see 2 and 1 and
    // pass, and the third sees 0 and exits.
    if (steps_left.fetch_sub(1) == 0) ::_exit(killed_at_file_step);
}

template <class Fn>
Fn* next(const char* name) {
    // RTLD_NEXT looks past this program's own definition, so a wrapper reaches the library's
    // function instead of calling itself.
    return reinterpret_cast<Fn*>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

void arm_kill_point(size_t step) {
    steps_left.store(static_cast<long>(step));
}

}  // namespace lirra_test

extern "C" {

int rename(const char* from, const char* to) {
    static auto* real = lirra_test::next<int(const char*, const char*)>("rename");
    // Only the source path decides whether a rename counts.
    lirra_test::step(from);
    return real(from, to);
}

int unlink(const char* path) {
    static auto* real = lirra_test::next<int(const char*)>("unlink");
    lirra_test::step(path);
    return real(path);
}

int remove(const char* path) {
    static auto* real = lirra_test::next<int(const char*)>("remove");
    lirra_test::step(path);
    return real(path);
}
}
