// Image files by name.
#include "lib/images/image_files.hpp"

#include "qev_spec/assets.hpp"

namespace qev_gtk {

// Resolves an image name through the asset roots and hands the path back as a string.
std::optional<std::string> image_file(std::string_view name) {
    std::optional<std::filesystem::path> path = qev_spec::assets::image_path(name);
    if (!path) return std::nullopt;
    return path->string();
}

}  // namespace qev_gtk
