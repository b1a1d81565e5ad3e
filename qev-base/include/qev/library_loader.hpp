// Opening a shared library while the program runs and finding its entry
// points, for the libraries a process needs only on some paths (loading them
// at start would map and relocate them for every start). Tests present fake
// libraries through a loader of their own.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qev/panic.hpp"

namespace qev {

// `open` gives an opaque handle or null; handles are never closed.
struct LibraryLoader {
    std::function<void*(const char* name)> open;
    std::function<void*(void* handle, const char* symbol)> symbol;
};

// The system's: each library opened with its symbols bound at once and kept
// to itself.
LibraryLoader system_library_loader();

// Sets `slot` to the entry point `name` of the library `handle`; false, and
// `slot` untouched, when the library has none.
template <class Fn>
bool resolve_symbol(const LibraryLoader& loader, void* handle, const char* name, Fn& slot) {
    void* p = loader.symbol(handle, name);
    if (p == nullptr) return false;
    slot = reinterpret_cast<Fn>(p);
    return true;
}

// As `resolve_symbol`, for a library the process cannot go on without: a
// missing entry point ends it with "{library} has no {name}",
// `library` naming who asked and for what ("qev::Digest: libcrypto").
template <class Fn>
void require_symbol(const LibraryLoader& loader, void* handle, const char* name, Fn& slot,
                    std::string_view library) {
    if (!resolve_symbol(loader, handle, name, slot))
        panic(std::string(library) + " has no " + name);
}

}  // namespace qev
