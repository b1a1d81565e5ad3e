// Toolkit support kept beside the piece kinds: the warning given once per
// piece kind drawn as a placeholder (with the list of such kinds for the
// automation layer), the choice of black or white text over a colour, and
// the folder relative output paths are taken against.
//
// The placeholder kinds are process-wide, guarded by one mutex held only for
// the lookup, the insertion and the log call; they only grow.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "qev/rgba.hpp"

namespace qev_spec {

inline constexpr const char* kPlaceholderTarget = "qev_spec::placeholder";

// Records the kind; the first time a kind is seen it warns at
// "qev_spec::placeholder":
// no renderer for piece kind "K" on B — is the piece's B feature enabled?
// (rendering a placeholder)
void warn_placeholder(std::string_view kind, std::string_view backend);

// The kinds drawn as placeholders so far, in ascending order.
std::vector<std::string> placeholder_kinds();

// Opaque black or opaque white, whichever contrasts more with the
// background's relative luminance (black on a tie); alpha plays no part.
qev::Rgba contrasting_text_colour(qev::Rgba background);

// The system temporary folder: TMPDIR when set and not empty, else "/tmp".
std::filesystem::path output_dir();

}  // namespace qev_spec
