// Application fonts: the font files an application ships, and the family
// name a font file declares, so that the toolkit can register each file
// before the first window and then check that its family became available.
//
// The font root is `QEV_FONT_ROOT` when it names a folder, else the first
// folder of "../Resources/fonts", "Resources/fonts" and "fonts" beside the
// executable. Nothing here fails or logs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qev_spec::assets {

std::optional<std::filesystem::path> font_root();

// The regular files directly inside the font root whose extension is ttf,
// otf or ttc in any letter case, sorted by path; empty without a root or
// when it cannot be read.
std::vector<std::filesystem::path> bundled_font_files();

struct FontNames {
    std::string family;
    std::optional<std::string> postscript_name;
    friend bool operator==(const FontNames&, const FontNames&) = default;
};

// The names in a TrueType, OpenType or collection file's naming table (the
// first font of a collection); none when the bytes are not such a file or
// name no family. The bytes are untrusted: every offset is checked against
// the data in 64-bit arithmetic before it is read.
std::optional<FontNames> read_font_names(std::span<const uint8_t> bytes);

}  // namespace qev_spec::assets
