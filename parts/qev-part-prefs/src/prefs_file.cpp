// Parsing, formatting, reading and atomically replacing the preferences file.
#include "prefs_file.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "qev/atomic_file.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"

namespace qev_part_prefs::detail {

namespace fs = std::filesystem;

namespace {
constexpr const char* kLogTarget = "qev_part_prefs";

// Closes a file descriptor on scope exit unless released.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }
    // Closes now; false when close reports an error.
    bool close() {
        int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

  private:
    int fd_;
};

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

// Creates a fresh temporary beside `target` whose name ends ".store.tmp".
// O_EXCL makes it ours alone; mode 0666 leaves the umask to the kernel.
int create_temporary(const fs::path& target, fs::path& temp) {
    static std::atomic<unsigned> counter{0};
    fs::path stem = target.stem();
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned n = counter.fetch_add(1, std::memory_order_relaxed);
        temp =
            target.parent_path() / fmt::format("{}.{}-{}.store.tmp", stem.string(), ::getpid(), n);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}
}  // namespace

std::string prefs_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '=':
                out += "\\e";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string prefs_unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i == text.size()) break;  // a lone backslash at the end is dropped
        switch (text[i]) {
            case 'e':
                out += '=';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            default:
                out += text[i];  // "\\" gives "\", "\t" gives "t"
        }
    }
    return out;
}

PrefsMap parse_prefs(std::string_view text) {
    PrefsMap map;
    while (!text.empty()) {
        std::string_view line;
        size_t lf = text.find('\n');
        if (lf == std::string_view::npos) {
            line = text;  // a last line without LF keeps a trailing CR
            text = {};
        } else {
            line = text.substr(0, lf);
            text.remove_prefix(lf + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        }
        size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        map.insert_or_assign(prefs_unescape(line.substr(0, eq)),
                             prefs_unescape(line.substr(eq + 1)));
    }
    return map;
}

std::string format_prefs(const PrefsMap& map) {
    std::string out;
    for (const auto& [key, value] : map) {
        out += prefs_escape(key);
        out += '=';
        out += prefs_escape(value);
        out += '\n';
    }
    return out;
}

std::optional<PrefsMap> prefs_load(const std::optional<fs::path>& path) {
    if (!path) return PrefsMap{};
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return PrefsMap{};
        QEV_WARN(kLogTarget, "cannot read the preferences file {}: {}", path->string(),
                 std::strerror(errno));
        return std::nullopt;
    }
    FdGuard guard(fd);
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            QEV_WARN(kLogTarget, "cannot read the preferences file {}: {}", path->string(),
                     std::strerror(errno));
            return std::nullopt;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    if (!qev::utf8::is_valid(text)) {
        QEV_WARN(kLogTarget, "the preferences file {} is not valid UTF-8", path->string());
        return std::nullopt;
    }
    return parse_prefs(text);
}

bool prefs_save(const std::optional<fs::path>& path, const PrefsMap& map) {
    if (!path) return false;
    fs::path dir = path->parent_path();
    // A failure here shows as a failure to create the temporary below.
    (void)qev::create_private_directories(dir);

    std::string text = format_prefs(map);
    fs::path temp;
    int fd = create_temporary(*path, temp);
    if (fd < 0) {
        QEV_WARN(kLogTarget, "cannot write the preferences file {}: {}", path->string(),
                 std::strerror(errno));
        return false;
    }
    FdGuard guard(fd);
    auto fail = [&](const char* what) {
        int err = errno;
        if (guard.get() >= 0) guard.close();
        ::unlink(temp.c_str());
        QEV_WARN(kLogTarget, "cannot {} the preferences file {}: {}", what, path->string(),
                 std::strerror(err));
        return false;
    };
    if (!write_all(fd, text)) return fail("write");
    if (::fsync(fd) != 0) return fail("sync");
    if (!guard.close()) return fail("write");
    if (::rename(temp.c_str(), path->c_str()) != 0) return fail("replace");
    // Make the rename itself durable; the new file is already in place.
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

}  // namespace qev_part_prefs::detail
