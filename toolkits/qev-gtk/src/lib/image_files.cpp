// Image files by name.
#include "image_files.hpp"

#include <glib.h>

#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace qev_gtk {

namespace {

namespace fs = std::filesystem;

// Gathered anew at each lookup, in search order. An unset or empty variable adds no folder, and
// without a readable program path the last one is left out.
std::vector<fs::path> image_roots() {
    std::vector<fs::path> roots;
    for (const char* variable : {"QEV_IMAGE_ROOT", "QEV_VECTOR_RASTER_ROOT"}) {
        const char* value = g_getenv(variable);
        if (value != nullptr && *value != '\0') roots.emplace_back(value);
    }
    if (std::optional<fs::path> exe = executable_path()) roots.push_back(exe->parent_path() / "images");
    return roots;
}

}  // namespace

bool acceptable_image_name(std::string_view name) {
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const fs::path path{std::string(name)};
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    // Compares whole parts, so "a..b" passes while "a/../b" is refused.
    for (const fs::path& part : path)
        if (part == "..") return false;
    return true;
}

std::optional<fs::path> executable_path() {
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    if (error || exe.empty()) return std::nullopt;
    return exe;
}

std::optional<std::string> image_file(std::string_view name) {
    if (!acceptable_image_name(name)) return std::nullopt;
    static constexpr std::array<const char*, 8> kExtensions = {"png", "jpg", "jpeg", "gif",
                                                               "bmp", "webp", "pdf", "svg"};
    // The folder outranks the extension: an svg in the first root wins over a png in the second.
    for (const fs::path& root : image_roots()) {
        for (const char* extension : kExtensions) {
            fs::path candidate = root / std::string(name);
            // Appends text without cutting at a dot, so "logo.v2" is looked up as "logo.v2.png".
            candidate += ".";
            candidate += extension;
            // With an error code given, an unreachable candidate counts as absent instead of
            // throwing.
            std::error_code error;
            if (fs::is_regular_file(candidate, error)) return candidate.string();
        }
    }
    return std::nullopt;
}

}  // namespace qev_gtk
