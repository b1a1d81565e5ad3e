// The catalog's directory, the name of a fetched artifact, and the file
// operations of the sync.
#include "sync/catalog_paths.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "qev/atomic_file.hpp"
#include "qev/utf8.hpp"
#include "qev_persistence/app_data.hpp"

namespace qevapp {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view fallback_artifact = "stations.sqlite";

}  // namespace

std::string artifact_file_name(std::string_view path) {
    const size_t slash = path.rfind('/');
    // A path without a slash is the name itself, and one that ends in a slash leaves an empty
    // name: "v2/stations-7.sqlite" gives "stations-7.sqlite", while "v2/" ends at the fallback
    // below.
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const bool plain =
        !name.empty() && name != "." && name != ".." && std::ranges::none_of(name, [](char c) {
            // Where char is signed, a UTF-8 byte such as 0xC3 is negative and would count as a
            // control character; as unsigned it is 195, so names beyond ASCII are kept.
            const auto byte = static_cast<unsigned char>(c);
            return c == '\\' || byte < 0x20 || byte == 0x7f;
        });
    return std::string(plain ? name : fallback_artifact);
}

std::expected<CatalogPaths, std::string> catalog_paths() {
    auto data = qev_persistence::app_data_dir();
    if (!data) return std::unexpected(data.error().display());
    CatalogPaths paths;
    paths.dir = *data / "lirra-catalog";
    paths.database = paths.dir / "stations.sqlite";
    paths.manifest = paths.dir / "manifest.json";
    paths.partial = paths.dir / "stations.sqlite.part";
    paths.previous = paths.dir / "stations.sqlite.old";
    paths.counts = paths.dir / "counts.json";
    paths.new_manifest = paths.dir / "manifest.json.new";
    // Made before the paths are returned, so that a caller holding them can create files there at
    // once; when it fails the caller gets the text and no paths.
    if (auto made = qev::create_private_directories(paths.dir); !made) {
        return std::unexpected(system_failure(paths.dir, made.error().code));
    }
    return paths;
}

std::string path_text(const fs::path& path) {
    return qev::utf8::decode_lossy(path.native());
}

std::string system_failure(const fs::path& path, int err) {
    return fmt::format("{}: {}", path_text(path), qev::error_text(err));
}

std::expected<std::string, std::string> read_whole_file(const fs::path& path, uint64_t max_bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(system_failure(path, errno));
    std::string bytes;
    std::array<char, 1 << 16> buffer;
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            // Taken before the close, which may set errno itself and hide why the read failed.
            const int err = errno;
            ::close(fd);
            return std::unexpected(system_failure(path, err));
        }
        if (n == 0) break;
        // Compared with the room left, as a sum could overflow under the default limit. The string
        // never grows past `max_bytes`, so the subtraction cannot wrap. With a limit of 100000 and
        // 65536 bytes read, 34464 more still fit and 34465 fail.
        if (static_cast<uint64_t>(n) > max_bytes - bytes.size()) {
            ::close(fd);
            return std::unexpected(system_failure(path, EFBIG));
        }
        bytes.append(buffer.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    return bytes;
}

void remove_side_files(const fs::path& database) {
    for (std::string_view suffix : {"-wal", "-shm", "-journal"}) {
        std::error_code ignored;
        // The suffix goes after the whole name, extension included: "stations.sqlite" has
        // "stations.sqlite-wal". A file that is not there is no error, and the error_code overload
        // keeps a refused removal from throwing.
        fs::remove(fs::path(database.native() + std::string(suffix)), ignored);
    }
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

}  // namespace qevapp
