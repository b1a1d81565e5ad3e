// Image files by name: the image root the backend resolves names in.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qev_gtk {

// The file of the named image: looked for under `QEV_IMAGE_ROOT`, then
// `QEV_VECTOR_RASTER_ROOT`, then the "images" folder beside the executable,
// with the extensions png, jpg, jpeg, gif, bmp, webp, pdf and svg in that
// order. A name that is empty, absolute, or steps out of its folder ("..")
// resolves to nothing.
std::optional<std::string> image_file(std::string_view name);

// Whether an asset name may be looked up below a folder: not empty, no NUL,
// not absolute and never climbing out ("..").
bool acceptable_image_name(std::string_view name);

// The running program's own path (asset folders sit beside it); none when
// it cannot be read.
std::optional<std::filesystem::path> executable_path();

}  // namespace qev_gtk
