// The process-wide table of libcurl entry points and what that libcurl can
// do, loaded once on first use. Loading goes through a `LibraryLoader`, so
// tests can present fake libraries with chosen versions and symbols.
#pragma once

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "linux/curl_api.hpp"
#include "qev/library_loader.hpp"
#include "qev_part_http/capabilities.hpp"

namespace qev_part_http {

struct LibCurl {
    curl::easy_init_fn curl_easy_init = nullptr;
    curl::easy_cleanup_fn curl_easy_cleanup = nullptr;
    curl::easy_setopt_fn curl_easy_setopt = nullptr;
    curl::easy_getinfo_fn curl_easy_getinfo = nullptr;
    curl::easy_pause_fn curl_easy_pause = nullptr;
    curl::easy_strerror_fn curl_easy_strerror = nullptr;
    curl::multi_init_fn curl_multi_init = nullptr;
    curl::multi_add_handle_fn curl_multi_add_handle = nullptr;
    curl::multi_remove_handle_fn curl_multi_remove_handle = nullptr;
    curl::multi_perform_fn curl_multi_perform = nullptr;
    curl::multi_poll_fn curl_multi_poll = nullptr;
    curl::multi_wakeup_fn curl_multi_wakeup = nullptr;
    curl::multi_info_read_fn curl_multi_info_read = nullptr;
    curl::slist_append_fn curl_slist_append = nullptr;
    curl::slist_free_all_fn curl_slist_free_all = nullptr;
    void* curl_ws_recv = nullptr;  // may be absent
    void* curl_ws_send = nullptr;  // may be absent
    std::vector<std::string> protocols;
    unsigned version_num = 0;  // 0xMMmmpp
};

// How libraries are opened and symbols found: the system's for the real
// thing, a fake one in tests.
using qev::LibraryLoader;

struct LoadedCurl {
    std::optional<LibCurl> table;  // absent: unavailable
    TransportCapabilities capabilities;
};

// The library names tried, in order.
inline constexpr const char* kLibCurlNames[] = {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so",
                                                "libcurl.4.dylib"};

// Loads libcurl through `loader` (no caching; used by tests and by `libcurl`).
LoadedCurl load_libcurl(const LibraryLoader& loader);

// The process-wide result, loaded with dlopen on first call.
const LoadedCurl& libcurl();

// Typed wrappers over the variadic setopt.
inline curl::Code setopt_long(const LibCurl& lib, curl::Easy* easy, curl::Option option, long v) {
    return lib.curl_easy_setopt(easy, option, v);
}
inline curl::Code setopt_offset(const LibCurl& lib, curl::Easy* easy, curl::Option option,
                                curl::off_t v) {
    return lib.curl_easy_setopt(easy, option, v);
}
inline curl::Code setopt_pointer(const LibCurl& lib, curl::Easy* easy, curl::Option option,
                                 const void* v) {
    return lib.curl_easy_setopt(easy, option, v);
}
template <class Fn>
requires std::is_pointer_v<Fn> && std::is_function_v<std::remove_pointer_t<Fn>>
inline curl::Code setopt_function(const LibCurl& lib, curl::Easy* easy, curl::Option option,
                                  Fn fn) {
    return lib.curl_easy_setopt(easy, option, fn);
}

}  // namespace qev_part_http
