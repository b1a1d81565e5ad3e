// Image and vector-icon files by name, through the framework's asset roots.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qev_gtk {

// The file of the named image (`qev_spec::assets::image_path`): the image
// roots in order, the name as given and with each image extension. A name
// that is empty, absolute, holds a NUL or climbs out of its root ("..")
// resolves to nothing.
std::optional<std::string> image_file(std::string_view name);

}  // namespace qev_gtk
