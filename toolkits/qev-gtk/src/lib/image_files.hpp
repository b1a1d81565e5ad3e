// Image files by name: the image root the backend resolves names in.
#pragma once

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

}  // namespace qev_gtk
