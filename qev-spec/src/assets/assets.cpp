// Asset, image and vector-icon lookups and the asset loader slot.
#include "qev_spec/assets.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <system_error>

#include "qev/utf8.hpp"

namespace qev_spec::assets {

namespace {

namespace fs = std::filesystem;

// Turns an asset, image or icon name into a file path or into bytes. The path lookups first check
// that the name stays relative, then try it under a list of roots: folders from environment
// variables come before folders beside the executable, and the first hit wins. Reading asks an
// installed loader when there is one, and otherwise maps the file that the path lookup finds. The
// loader slot is shared by the whole process and is filled at most once.
constexpr std::array<const char*, 8> kImageExtensions = {"png", "jpg",  "jpeg", "gif",
                                                         "bmp", "webp", "pdf",  "svg"};
constexpr std::array<std::string_view, 2> kVariantSuffixes = {"__light", "__bold"};

// An environment root: set and valid UTF-8 (possibly empty).
std::optional<fs::path> env_root(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || !qev::utf8::is_valid(value)) return std::nullopt;
    // An empty value gives an empty path, and joining a name to that leaves the bare name, which
    // resolves against the working directory.
    return fs::path(value);
}

// The order of the result is the search order. Unset variables add nothing, and if the
// executable's folder can't be found only the environment roots remain. Whether a root exists is
// not checked here.
std::vector<fs::path> roots(std::initializer_list<const char*> variables,
                            std::initializer_list<const char*> beside_executable) {
    std::vector<fs::path> found;
    for (const char* variable : variables)
        if (std::optional<fs::path> root = env_root(variable)) found.push_back(std::move(*root));
    if (std::optional<fs::path> dir = executable_dir())
        for (const char* relative : beside_executable) found.push_back(*dir / relative);
    return found;
}

bool entry_exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(path, error);
}

bool regular_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// The name without a variant suffix, when it carries one and is longer.
std::optional<std::string_view> without_variant(std::string_view name) {
    // At most one suffix comes off, so "a__light__bold" gives "a__light", and a bare "__bold" is
    // left alone because nothing would remain. The result is a view into the caller's text.
    for (std::string_view suffix : kVariantSuffixes)
        if (name.size() > suffix.size() && name.ends_with(suffix))
            return name.substr(0, name.size() - suffix.size());
    return std::nullopt;
}

std::atomic<const AssetLoader*>& loader_slot() noexcept {
    static std::atomic<const AssetLoader*> slot{nullptr};
    return slot;
}
const AssetLoader* stored_loader() noexcept {
    return loader_slot().load(std::memory_order_acquire);
}

}  // namespace

bool acceptable_name(std::string_view name) {
    // A NUL would end the path early once it is passed to the system as a C string.
    if (name.empty() || name.find('\0') != std::string_view::npos) return false;
    const fs::path path{std::string(name)};
    // Joining an absolute path to a root would discard the root, so such names are refused.
    if (path.has_root_name() || path.has_root_directory()) return false;
    // Whole components are compared: "a/../b" is refused, while "a..b" passes.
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

std::optional<fs::path> executable_dir() {
    std::optional<fs::path> exe = executable_path();
    if (!exe) return std::nullopt;
    return exe->parent_path();
}

std::optional<fs::path> asset_path(std::string_view name) {
    if (!acceptable_name(name)) return std::nullopt;
    for (const fs::path& root : roots({"QEV_ASSET_ROOT", "QEV_PIECE_ASSET_ROOT"},
                                      {"../Resources/assets", "Resources/assets", "assets"})) {
        fs::path candidate = root / std::string(name);
        if (entry_exists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<MappedAsset> map_asset(std::string_view name) {
    const std::optional<fs::path> path = asset_path(name);
    if (!path) return std::nullopt;
    const int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || info.st_size < 0) {
        ::close(fd);
        return std::nullopt;
    }
    MappedAsset asset;
    const auto size = static_cast<std::size_t>(info.st_size);
    // Mapping zero bytes is an error for mmap, so an empty file skips it and yields an asset with
    // no bytes and no mapping.
    if (size > 0) {
        void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (data == MAP_FAILED) {
            ::close(fd);
            return std::nullopt;
        }
        // The deleter carries the size because munmap needs it. The mapping stays valid after the
        // descriptor is closed, until the last owner of the pointer goes.
        asset.mapping_ = std::shared_ptr<const void>(
            data, [size](const void* p) { ::munmap(const_cast<void*>(p), size); });
        asset.bytes_ = {static_cast<const std::byte*>(data), size};
    }
    ::close(fd);
    return asset;
}

void set_asset_loader(AssetLoader loader) {
    // The exchange succeeds only while the slot is still null, so the first loader stays and later
    // calls change nothing. Readers can therefore use the stored pointer without a lock.
    const AssetLoader* expected = nullptr;
    auto* stored = new AssetLoader(std::move(loader));
    // The slot lives as long as the process; a refused loader is freed again.
    if (!loader_slot().compare_exchange_strong(expected, stored, std::memory_order_acq_rel))
        delete stored;
}

std::optional<std::vector<uint8_t>> read_asset(std::string_view name) {
    // The loader's answer is final: when it returns nothing, the files are not tried. A stored
    // loader that holds no function is passed over.
    if (const AssetLoader* loader = stored_loader(); loader != nullptr && *loader)
        return (*loader)(name);
    std::optional<MappedAsset> mapped = map_asset(name);
    if (!mapped) return std::nullopt;
    const auto bytes = mapped->bytes();
    // The bytes are copied because the mapping ends with this call.
    return std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size());
}

std::optional<fs::path> image_path(std::string_view name) {
    if (!acceptable_name(name)) return std::nullopt;
    const std::vector<fs::path> image_roots =
        roots({"QEV_IMAGE_ROOT", "QEV_VECTOR_RASTER_ROOT", "QEV_ASSET_ROOT"},
              {"../Resources/images", "../Resources/vectors/raster", "../Resources/assets",
               "images", "vectors/raster", "assets"});
    // The full name is tried in every root before the base name, so "star__bold" in the last root
    // beats "star" in the first.
    std::vector<std::string_view> candidates{name};
    if (std::optional<std::string_view> base = without_variant(name)) candidates.push_back(*base);
    // Decided once from the name as given. "star.png" is looked up only as it stands, while "star"
    // is tried plain and then as "star.png", "star.jpg" and so on, within one root before the
    // next.
    const bool try_extensions = !fs::path(std::string(name)).has_extension();
    for (std::string_view candidate : candidates) {
        for (const fs::path& root : image_roots) {
            const fs::path plain = root / std::string(candidate);
            if (regular_file(plain)) return plain;
            if (!try_extensions) continue;
            for (const char* extension : kImageExtensions) {
                fs::path with_extension = plain;
                with_extension += ".";
                with_extension += extension;
                if (regular_file(with_extension)) return with_extension;
            }
        }
    }
    return std::nullopt;
}

std::optional<fs::path> svg_path(std::string_view name) {
    if (!acceptable_name(name)) return std::nullopt;
    const std::vector<fs::path> svg_roots =
        roots({"QEV_VECTOR_SVG_ROOT"}, {"../Resources/vectors/svg", "vectors/svg"});
    auto find = [&](std::string_view candidate) -> std::optional<fs::path> {
        for (const fs::path& root : svg_roots) {
            fs::path file = root / (std::string(candidate) + ".svg");
            if (regular_file(file)) return file;
        }
        return std::nullopt;
    };
    // "star__light" looks for "star__light.svg" in both kinds of root first, and only then for
    // "star.svg".
    if (std::optional<fs::path> found = find(name)) return found;
    if (std::optional<std::string_view> base = without_variant(name)) return find(*base);
    return std::nullopt;
}

}  // namespace qev_spec::assets
