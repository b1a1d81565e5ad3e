#include "qev/atomic_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "qev/log.hpp"

namespace qev {

namespace fs = std::filesystem;

namespace {
// GNU strerror_r answers a pointer (maybe to static text); XSI answers a
// status and fills the buffer. Both forms are handled by overload.
[[maybe_unused]] const char* strerror_result(const char* text, const char*) {
    return text;
}
[[maybe_unused]] const char* strerror_result(int status, const char* buffer) {
    return status == 0 ? buffer : "unknown error";
}

FileError errno_error(const char* what, const fs::path& p, int err) {
    return FileError{fmt::format("{} {}: {}", what, p.string(), error_text(err)), err};
}

// Follows symbolic links at `target` to the file they lead to (relative
// links are taken from the link's directory); the target itself otherwise.
std::expected<fs::path, FileError> resolve_links(const fs::path& target) {
    fs::path at = target;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        std::error_code ec;
        fs::path next = fs::read_symlink(at, ec);
        if (ec) return std::unexpected(errno_error("cannot read the link", at, ec.value()));
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return std::unexpected(errno_error("cannot follow the links of", target, ELOOP));
}

std::string unique_part() {
    static std::atomic<uint64_t> counter{0};
    const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
    return fmt::format("{}-{:x}-{}", ::getpid(), static_cast<uint64_t>(now),
                       counter.fetch_add(1, std::memory_order_relaxed));
}

bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

// Creates the temporary with O_EXCL, so that it is ours alone and a link
// planted at its name is never followed.
int create_temporary(const fs::path& file, const AtomicWrite& how, fs::path& temp) {
    const std::string stem = file.stem().string();
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (how.naming == TemporaryName::Fixed) {
            temp = file.parent_path() / fmt::format("{}{}", stem, how.temp_suffix);
        } else {
            temp =
                file.parent_path() / fmt::format("{}.{}{}", stem, unique_part(), how.temp_suffix);
        }
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, how.mode);
        if (fd >= 0 || errno != EEXIST) return fd;
        // A fixed name's leftover belongs to a killed write of this caller.
        if (how.naming == TemporaryName::Fixed && ::unlink(temp.c_str()) != 0 && errno != ENOENT)
            return -1;
    }
    errno = EEXIST;
    return -1;
}
}  // namespace

std::string error_text(int err) {
    char buffer[256] = {};
    return strerror_result(::strerror_r(err, buffer, sizeof buffer), buffer);
}

std::expected<void, FileError> create_private_directories(const fs::path& dir) {
    std::vector<fs::path> missing;
    for (fs::path cur = dir; !cur.empty();) {
        struct stat st {};
        if (::stat(cur.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return std::unexpected(errno_error("cannot create directory", dir, ENOTDIR));
            break;
        }
        if (errno != ENOENT)
            return std::unexpected(errno_error("cannot create directory", dir, errno));
        missing.push_back(cur);
        fs::path parent = cur.parent_path();
        if (parent == cur) break;
        cur = std::move(parent);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) == 0) continue;
        const int err = errno;
        struct stat st {};
        // Someone else created it meanwhile: no error when it is a directory.
        if (err == EEXIST && ::stat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        return std::unexpected(errno_error("cannot create directory", *it, err));
    }
    return {};
}

std::expected<void, FileError> write_file_atomically(const fs::path& target, std::string_view bytes,
                                                     const AtomicWrite& how) {
    if (auto r = create_private_directories(target.parent_path()); !r) return r;
    const auto resolved = resolve_links(target);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path& file = *resolved;
    const fs::path dir = file.parent_path();
    if (file != target) {
        if (auto r = create_private_directories(dir); !r) return r;
    }

    fs::path temp;
    const int fd = create_temporary(file, how, temp);
    if (fd < 0)
        return std::unexpected(errno_error("cannot create a temporary file for", file, errno));

    auto fail = [&](const char* what, int err, bool open) {
        if (open) ::close(fd);
        ::unlink(temp.c_str());
        return std::unexpected(errno_error(what, file, err));
    };
    if (!write_all(fd, bytes)) return fail("cannot write", errno, true);
    if (::fsync(fd) != 0) return fail("cannot sync", errno, true);
    if (::close(fd) != 0) return fail("cannot close", errno, false);
    if (::rename(temp.c_str(), file.c_str()) != 0) return fail("cannot rename over", errno, false);
    // Make the rename itself durable; a directory that cannot be synced
    // (some filesystems refuse) leaves the new file in place all the same.
    const int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

void WriteFailureLog::note(const std::expected<void, FileError>& result,
                           std::string_view what) noexcept {
    if (result) {
        failing_.store(false, std::memory_order_relaxed);
        return;
    }
    if (failing_.exchange(true, std::memory_order_relaxed)) return;
    QEV_WARN(target_, "{}: {}", what, result.error().message);
}

}  // namespace qev
