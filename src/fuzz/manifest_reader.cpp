// Fuzz entry point for the catalog manifest reader: any bytes either fail
// with a positioned text or read to a manifest whose kept copy reads back to
// the same manifest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sync/manifest.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto manifest = qevapp::parse_manifest(bytes);
    if (!manifest) {
        if (manifest.error().find(" at line ") == std::string::npos) std::abort();
        return 0;
    }
    auto again = qevapp::parse_manifest(qevapp::manifest_text(*manifest));
    if (!again || !(*again == *manifest)) std::abort();
    return 0;
}
