/*
 * Converts bytes to standard base64 text and back, letting GLib do the conversion and copying its
 * heap result into a std::string before GFreeDeleter releases it. Decoding is strict: text must
 * pass is_canonical before GLib sees it, so malformed input gives nullopt, while empty text gives
 * an empty string.
 */
#include "qev/base64.hpp"

#include <glib.h>

#include <memory>

namespace qev {

namespace {

struct GFreeDeleter {
    void operator()(void* p) const noexcept { g_free(p); }
};

int sextet(char c) noexcept {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// GLib's decoder skips what it does not know; the text is checked first.
bool is_canonical(std::string_view text) noexcept {
    if (text.size() % 4 != 0) return false;
    size_t padding = 0;
    if (!text.empty() && text.back() == '=') {
        ++padding;
        if (text[text.size() - 2] == '=') ++padding;
    }
    const size_t data = text.size() - padding;
    for (size_t i = 0; i < data; ++i) {
        if (sextet(text[i]) < 0) return false;
    }
    if (padding == 0) return true;
    // The bits after the last whole byte must be zero.
    const int last = sextet(text[data - 1]);
    // One '=' leaves 2 spare bits in the last character and two leave 4. "QQ==" passes because Q
    // is 16 and its low four bits are zero; "QR==" fails because R is 17.
    return padding == 1 ? (last & 0x03) == 0 : (last & 0x0F) == 0;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
    if (bytes.empty()) return {};
    std::unique_ptr<gchar, GFreeDeleter> text(
        g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size()));
    return std::string(text.get());
}

std::optional<std::string> base64_decode(std::string_view text) {
    if (!is_canonical(text)) return std::nullopt;
    if (text.empty()) return std::string();
    std::string zero_terminated(text);
    gsize length = 0;
    std::unique_ptr<guchar, GFreeDeleter> bytes(g_base64_decode(zero_terminated.c_str(), &length));
    return std::string(reinterpret_cast<const char*>(bytes.get()), length);
}

}  // namespace qev
