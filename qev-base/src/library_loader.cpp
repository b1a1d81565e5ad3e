/*
 * Pairs `dlopen` with `dlsym` as a loader; `RTLD_NOW` makes unresolved symbols fail at load time.
 */
#include "qev/library_loader.hpp"

#include <dlfcn.h>

namespace qev {

LibraryLoader system_library_loader() {
    return LibraryLoader{
        [](const char* name) { return dlopen(name, RTLD_NOW | RTLD_LOCAL); },
        [](void* handle, const char* symbol) { return dlsym(handle, symbol); },
    };
}

}  // namespace qev
