// Standard base64 (alphabet A–Z a–z 0–9 + /, "=" padding), computed by GLib.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qev {

std::string base64_encode(std::string_view bytes);

// The bytes of a canonical base64 text: a multiple of four characters from the
// alphabet, "=" only as one or two final padding characters, and unused bits
// of the last group zero. Anything else (white space included) gives nothing.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace qev
