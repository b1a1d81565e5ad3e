#include "qev/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

namespace qev {

namespace fs = std::filesystem;

namespace {
FileError errno_error(const char* what, const fs::path& p, int err) {
    return FileError{fmt::format("{} {}: {}", what, p.string(), std::strerror(err))};
}
}  // namespace

std::expected<void, FileError> create_private_directories(const fs::path& dir) {
    if (dir.empty()) return {};
    std::vector<fs::path> missing;
    fs::path cur = dir;
    while (!cur.empty()) {
        struct stat st{};
        if (::stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) {
                return std::unexpected(FileError{fmt::format("not a directory: {}", cur.string())});
            }
            break;
        }
        missing.push_back(cur);
        fs::path parent = cur.parent_path();
        if (parent == cur) break;
        cur = parent;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            return std::unexpected(errno_error("cannot create directory", *it, errno));
        }
    }
    return {};
}

std::expected<void, FileError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                     std::string_view temp_suffix) {
    fs::path dir = target.parent_path();
    if (auto r = create_private_directories(dir); !r) return r;

    std::string pattern = target.string();
    pattern.append(temp_suffix);
    pattern.append(".XXXXXX");
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) return std::unexpected(errno_error("cannot create temporary file for", target, errno));
    fs::path temp(name.data());

    auto fail = [&](const char* what) {
        int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(errno_error(what, target, err));
    };

    // mkstemp creates 0600; give the file ordinary permissions under the umask.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write");
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("cannot sync");
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(errno_error("cannot close", target, err));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return std::unexpected(errno_error("cannot rename over", target, err));
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

}  // namespace qev
