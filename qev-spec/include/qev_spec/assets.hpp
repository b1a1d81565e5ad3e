// Asset roots: the files behind short asset, image and vector-icon names.
//
// Each kind of file has its roots, tried in order: the roots named by
// environment variables (used unchanged when set to valid UTF-8; an empty
// value is the current directory), then folders beside the executable, so
// that a build run from its own folder and an application bundle with a
// Resources folder both work without configuration:
//
//   assets        QEV_ASSET_ROOT, QEV_PIECE_ASSET_ROOT;
//                 ../Resources/assets, Resources/assets, assets
//   images        QEV_IMAGE_ROOT, QEV_VECTOR_RASTER_ROOT, QEV_ASSET_ROOT;
//                 ../Resources/images, ../Resources/vectors/raster,
//                 ../Resources/assets, images, vectors/raster, assets
//   vector icons  QEV_VECTOR_SVG_ROOT; ../Resources/vectors/svg, vectors/svg
//
// Names may come from outside (application data, automation requests), so
// every lookup first vets the name: an empty name, a NUL, an absolute path or
// a ".." segment finds nothing and never leaves its root.
//
// Lookups are plain file-system queries, safe on any thread; they answer none
// instead of failing and log nothing. The asset loader slot is set once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace qev_spec::assets {

// Whether a name may be looked up below a root: not empty, no NUL, not
// absolute and no ".." segment.
bool acceptable_name(std::string_view name);

// The running program's resolved path and its folder; none when unknown.
std::optional<std::filesystem::path> executable_path();
std::optional<std::filesystem::path> executable_dir();

// The first root/name that exists (any kind of entry, links followed).
std::optional<std::filesystem::path> asset_path(std::string_view name);

// A file's bytes mapped read-only; the mapping lives as long as any copy.
class MappedAsset {
  public:
    std::span<const std::byte> bytes() const noexcept { return bytes_; }

  private:
    friend std::optional<MappedAsset> map_asset(std::string_view name);
    std::shared_ptr<const void> mapping_;
    std::span<const std::byte> bytes_;
};

// The file `asset_path` finds, mapped whole; none when it is not found or
// cannot be opened, measured or mapped.
std::optional<MappedAsset> map_asset(std::string_view name);

// Answers an asset's bytes, or none.
using AssetLoader = std::function<std::optional<std::vector<uint8_t>>(std::string_view name)>;

// Stores the loader unless one is stored already (the first one stays).
void set_asset_loader(AssetLoader loader);

// An asset's bytes: from the stored loader when there is one, else from the
// mapped file.
std::optional<std::vector<uint8_t>> read_asset(std::string_view name);

// The image file of the name: the name itself, then with each image
// extension (png, jpg, jpeg, gif, bmp, webp, pdf, svg) when it has none; a
// name ending "__light" or "__bold" falls back to the name without it. Every
// candidate is tried in every root before the next; only regular files count.
std::optional<std::filesystem::path> image_path(std::string_view name);

// The vector icon "<name>.svg" in the first root holding it as a regular
// file, else the same for the name without a "__light" or "__bold" suffix.
std::optional<std::filesystem::path> svg_path(std::string_view name);

}  // namespace qev_spec::assets
