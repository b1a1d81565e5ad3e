// Loading libcurl at run time and deriving the transport's capabilities.
#include "linux/libcurl.hpp"

#include <cstring>

#include "qev/utf8.hpp"

namespace qev_part_http {
namespace {

// Packs a version the way libcurl does, one byte per part, so that plain integer comparison orders
// versions: 8.11.0 becomes 0x080B00, which is above 7.71.0 at 0x074700.
constexpr unsigned version(unsigned major, unsigned minor, unsigned patch) {
    return (major << 16) | (minor << 8) | patch;
}

}  // namespace

// Every early return hands back a result without a table, which callers read as libcurl being
// unavailable.
LoadedCurl load_libcurl(const LibraryLoader& loader) {
    LoadedCurl result;  // all flags false: unavailable
    void* handle = nullptr;
    // The first name that opens is final: if that library later lacks a symbol, the remaining
    // names are not tried.
    for (const char* name : kLibCurlNames) {
        handle = loader.open(name);
        if (handle != nullptr) break;
    }
    if (handle == nullptr) return result;

    curl::global_init_fn global_init = nullptr;
    if (!qev::resolve_symbol(loader, handle, "curl_global_init", global_init)) return result;
    if (global_init(curl::kGlobalAll) != curl::code::kOk) return result;
    curl::version_info_fn version_info = nullptr;
    if (!qev::resolve_symbol(loader, handle, "curl_version_info", version_info)) return result;
    const curl::VersionInfo* info = version_info(curl::kVersionFourth);
    if (info == nullptr) return result;

    LibCurl lib;
    lib.version_num = info->version_num & 0xFFFFFF;
    if (info->protocols != nullptr) {
        for (const char* const* p = info->protocols; *p != nullptr; ++p)
            lib.protocols.push_back(qev::utf8::decode_lossy(*p));
    }
    // Looked up without failing the load: an absent WebSocket function only leaves a null pointer
    // and turns the WebSocket capability off.
    lib.curl_ws_recv = loader.symbol(handle, "curl_ws_recv");
    lib.curl_ws_send = loader.symbol(handle, "curl_ws_send");
    bool has_ws = false;
    for (const std::string& p : lib.protocols) {
        if (p == "ws") {
            has_ws = true;
            break;
        }
    }
    // The exported functions alone are not enough, since a libcurl can have them and still be
    // built without the ws protocol; its own protocol list decides that.
    const bool websocket = lib.version_num >= version(8, 11, 0) && has_ws &&
                           lib.curl_ws_recv != nullptr && lib.curl_ws_send != nullptr;
    const bool client_cert_blob = lib.version_num >= version(7, 71, 0);

    // The chain stops at the first missing symbol, and the load then counts as failed, so a table
    // that exists has all of these pointers set.
    const bool all =
        qev::resolve_symbol(loader, handle, "curl_easy_init", lib.curl_easy_init) &&
        qev::resolve_symbol(loader, handle, "curl_easy_cleanup", lib.curl_easy_cleanup) &&
        qev::resolve_symbol(loader, handle, "curl_easy_setopt", lib.curl_easy_setopt) &&
        qev::resolve_symbol(loader, handle, "curl_easy_getinfo", lib.curl_easy_getinfo) &&
        qev::resolve_symbol(loader, handle, "curl_easy_pause", lib.curl_easy_pause) &&
        qev::resolve_symbol(loader, handle, "curl_easy_strerror", lib.curl_easy_strerror) &&
        qev::resolve_symbol(loader, handle, "curl_multi_init", lib.curl_multi_init) &&
        qev::resolve_symbol(loader, handle, "curl_multi_add_handle", lib.curl_multi_add_handle) &&
        qev::resolve_symbol(loader, handle, "curl_multi_remove_handle",
                            lib.curl_multi_remove_handle) &&
        qev::resolve_symbol(loader, handle, "curl_multi_perform", lib.curl_multi_perform) &&
        qev::resolve_symbol(loader, handle, "curl_multi_poll", lib.curl_multi_poll) &&
        qev::resolve_symbol(loader, handle, "curl_multi_wakeup", lib.curl_multi_wakeup) &&
        qev::resolve_symbol(loader, handle, "curl_multi_info_read", lib.curl_multi_info_read) &&
        qev::resolve_symbol(loader, handle, "curl_slist_append", lib.curl_slist_append) &&
        qev::resolve_symbol(loader, handle, "curl_slist_free_all", lib.curl_slist_free_all);
    if (!all) return result;

    auto& f = result.capabilities.flags;
    f[0] = f[1] = f[2] = true;
    f[TransportCapabilities::kClientFollowsRedirects] = true;
    f[TransportCapabilities::kClientCertificateFromMemory] = client_cert_blob;
    f[10] = true;
    f[TransportCapabilities::kWebSocket] = websocket;
    f[TransportCapabilities::kWebSocketMessages] = websocket;
    // Filled in last, together with the flags, so a present table goes with complete capabilities.
    result.table = std::move(lib);
    return result;
}

const LoadedCurl& libcurl() {
    // Allocated and never freed, because the detached worker thread may still call through the
    // table while the process exits. The static is initialised once even under concurrent first
    // calls, and a failed load is kept as well.
    static const LoadedCurl& loaded = *new LoadedCurl(load_libcurl(qev::system_library_loader()));
    return loaded;
}

}  // namespace qev_part_http
