// A libcurl table whose entry points record what the client asks of them,
// for tests of option order and of the callbacks without a network.
#pragma once

#include <cstdarg>
#include <map>
#include <string>
#include <vector>

#include "linux/libcurl.hpp"

namespace fake_curl {

// One recorded option: its number and its value as text ("1", "-1", a
// string option's text, "fn" for a function, "ptr" for other pointers).
struct SetOption {
    int option;
    std::string value;
    bool operator==(const SetOption&) const = default;
};

struct State {
    std::vector<SetOption> options;
    std::vector<std::string> header_lines;
    const char* effective_url = nullptr;
    int live_handles = 0;
};

// One state is shared by the whole process, so that the plain C entry points can reach it. Nothing
// locks it, so use it from one thread at a time.
inline State& state() {
    static State s;
    return s;
}

inline bool is_string_option(int option) {
    using namespace qev_part_http::curl::opt;
    return option == kUrl || option == kCustomRequest || option == kSslCertType ||
           option == kKeyPasswd;
}

extern "C" inline qev_part_http::curl::Code setopt(qev_part_http::curl::Easy*, int option, ...) {
    va_list args;
    va_start(args, option);
    std::string value;
    // A variadic argument has to be read as the type that was passed. libcurl encodes it in the
    // option number: below 10000 a long, from 10000 an object pointer, from 20000 a function
    // pointer, from 30000 an off_t.
    if (option < 10000) {
        value = std::to_string(va_arg(args, long));
    } else if (option >= 30000 && option < 40000) {
        value = std::to_string(va_arg(args, qev_part_http::curl::off_t));
    } else if (option >= 20000 && option < 30000) {
        (void)va_arg(args, void*);
        value = "fn";
    } else {
        void* p = va_arg(args, void*);
        // Only the options listed in is_string_option are read as text, which needs a non-null,
        // null-terminated string.
        value = is_string_option(option) ? std::string(static_cast<const char*>(p)) : "ptr";
    }
    va_end(args);
    state().options.push_back({option, value});
    return 0;
}

extern "C" inline qev_part_http::curl::Code getinfo(qev_part_http::curl::Easy*, int what, ...) {
    va_list args;
    va_start(args, what);
    void* out = va_arg(args, void*);
    va_end(args);
    if (what == qev_part_http::curl::info::kEffectiveUrl) {
        *static_cast<const char**>(out) = state().effective_url;
        return 0;
    }
    // Nonzero means failure in libcurl, so queries other than the effective URL report an error
    // and leave the output unwritten.
    return 1;
}

extern "C" inline qev_part_http::curl::Easy* easy_init() {
    ++state().live_handles;
    static char handle;
    // The handle is just an address that the fakes do not dereference; live_handles tracks whether
    // init and cleanup balance.
    return reinterpret_cast<qev_part_http::curl::Easy*>(&handle);
}
extern "C" inline void easy_cleanup(qev_part_http::curl::Easy*) {
    --state().live_handles;
}
extern "C" inline qev_part_http::curl::StringList* slist_append(qev_part_http::curl::StringList* l,
                                                                const char* line) {
    state().header_lines.push_back(line);
    static qev_part_http::curl::StringList node{};
    // Returns the given list, or a static node when starting one, so the result is non-null as
    // success requires. Nothing is allocated, which is why slist_free_all is empty.
    return l != nullptr ? l : &node;
}
extern "C" inline void slist_free_all(qev_part_http::curl::StringList*) {}

inline qev_part_http::LibCurl table() {
    // Clears what earlier tests recorded, so set effective_url after this call.
    state() = State{};
    qev_part_http::LibCurl lib;
    lib.curl_easy_init = &easy_init;
    lib.curl_easy_cleanup = &easy_cleanup;
    lib.curl_easy_setopt = &setopt;
    lib.curl_easy_getinfo = &getinfo;
    lib.curl_slist_append = &slist_append;
    lib.curl_slist_free_all = &slist_free_all;
    return lib;
}

}  // namespace fake_curl
