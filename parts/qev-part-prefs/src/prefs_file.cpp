// Parsing, formatting, reading and atomically replacing the preferences file.
#include "prefs_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <utility>

#include "qev/atomic_file.hpp"
#include "qev/log.hpp"
#include "qev/utf8.hpp"

namespace qev_part_prefs::detail {

namespace fs = std::filesystem;

namespace {
constexpr const char* kLogTarget = "qev_part_prefs";

// A preferences file larger than this is not ours: it is treated like an
// unreadable one.
constexpr off_t kMaxFileBytes = 1024 * 1024;

// Closes a file descriptor on scope exit.
class FdGuard {
  public:
    explicit FdGuard(int fd) : fd_(fd) {}
    ~FdGuard() {
        if (fd_ >= 0) ::close(fd_);
    }
    FdGuard(const FdGuard&) = delete;
    FdGuard& operator=(const FdGuard&) = delete;
    int get() const { return fd_; }

  private:
    int fd_;
};

// Earlier versions named each save's temporary after the process,
// "qev-part-prefs.<pid>-<n>.store.tmp"; killed saves left them behind.
bool is_stale_temporary(std::string_view name, std::string_view stem) {
    constexpr std::string_view kSuffix = ".store.tmp";
    if (!name.starts_with(stem) || !name.ends_with(kSuffix)) return false;
    name.remove_prefix(stem.size());
    name.remove_suffix(kSuffix.size());
    if (!name.starts_with('.')) return false;
    name.remove_prefix(1);
    const size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return false;
    const auto digits = [](std::string_view part) {
        return part.find_first_not_of("0123456789") == std::string_view::npos;
    };
    return digits(name.substr(0, dash)) && digits(name.substr(dash + 1));
}

void remove_stale_temporaries(const fs::path& file) {
    std::error_code ec;
    const std::string stem = file.stem().string();
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (is_stale_temporary(name, stem)) ::unlink(it->path().c_str());
    }
}

// The whole file, or nothing when it is not a regular file, is larger than
// the cap or cannot be read. Opening never blocks (a FIFO at the path).
std::optional<std::string> read_capped(const fs::path& path, bool& missing) {
    missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        const int err = errno;
        missing = err == ENOENT;
        if (!missing) {
            QEV_WARN(kLogTarget, "cannot read the preferences file {}: {}", path.string(),
                     qev::error_text(err));
        }
        return std::nullopt;
    }
    FdGuard guard(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        QEV_WARN(kLogTarget, "the preferences file {} is not a regular file", path.string());
        return std::nullopt;
    }
    if (st.st_size > kMaxFileBytes) {
        QEV_WARN(kLogTarget, "the preferences file {} is larger than {} bytes", path.string(),
                 kMaxFileBytes);
        return std::nullopt;
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            QEV_WARN(kLogTarget, "cannot read the preferences file {}: {}", path.string(),
                     qev::error_text(errno));
            return std::nullopt;
        }
        // The file may grow while it is read.
        if (text.size() + static_cast<size_t>(n) > static_cast<size_t>(kMaxFileBytes)) {
            QEV_WARN(kLogTarget, "the preferences file {} is larger than {} bytes", path.string(),
                     kMaxFileBytes);
            return std::nullopt;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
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
    try {
        bool missing = false;
        std::optional<std::string> text = read_capped(*path, missing);
        if (!text) {
            if (missing) return PrefsMap{};
            return std::nullopt;
        }
        if (!qev::utf8::is_valid(*text)) {
            QEV_WARN(kLogTarget, "the preferences file {} is not valid UTF-8", path->string());
            return std::nullopt;
        }
        return parse_prefs(*text);
    } catch (const std::bad_alloc&) {
        // Treated like an unreadable file: nothing is read and nothing written.
        return std::nullopt;
    }
}

bool prefs_save(const std::optional<fs::path>& path, const PrefsMap& map) {
    if (!path) return false;
    const std::string text = format_prefs(map);
    // A file the reader refuses would lose every setting and block every
    // later write: such a save is refused and the file kept as it is.
    if (text.size() > static_cast<size_t>(kMaxFileBytes)) {
        QEV_WARN(kLogTarget,
                 "not writing the preferences file {}: {} bytes is over the {} the reader takes",
                 path->string(), text.size(), kMaxFileBytes);
        return false;
    }
    // Written under the preferences lock, so one fixed temporary serves
    // every process; a killed save's leftover is replaced by the next one.
    const qev::AtomicWrite how{
        .temp_suffix = ".store.tmp", .mode = 0666, .naming = qev::TemporaryName::Fixed};
    if (auto written = qev::write_file_atomically(*path, text, how); !written) {
        QEV_WARN(kLogTarget, "cannot write the preferences file: {}", written.error().message);
        return false;
    }
    remove_stale_temporaries(*path);
    return true;
}

std::optional<PrefsLock> PrefsLock::take(const fs::path& path) {
    // A failure here shows as a failure to open the lock below.
    (void)qev::create_private_directories(path.parent_path());
    fs::path lock_path = path;
    lock_path.replace_extension("lock");
    const int fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        QEV_WARN(kLogTarget, "cannot lock the preferences file {}: {}", path.string(),
                 qev::error_text(errno));
        return std::nullopt;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno == EINTR) continue;
        QEV_WARN(kLogTarget, "cannot lock the preferences file {}: {}", path.string(),
                 qev::error_text(errno));
        ::close(fd);
        return std::nullopt;
    }
    return PrefsLock(fd);
}

PrefsLock::PrefsLock(PrefsLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

PrefsLock::~PrefsLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

}  // namespace qev_part_prefs::detail
