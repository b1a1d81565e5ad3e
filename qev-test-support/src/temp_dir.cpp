// Temporary directories for tests, made with mkdtemp.
#include "qev_test/temp_dir.hpp"

#include <stdlib.h>

#include <stdexcept>
#include <string>
#include <system_error>

namespace qev_test {

namespace fs = std::filesystem;

fs::path make_temp_dir(std::string_view prefix, const fs::path& base) {
    // mkdtemp writes the chosen name over the X characters in place, so after the call this string
    // is the directory's path.
    std::string pattern = (base / (std::string(prefix) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed under " + base.string());
    return fs::path(pattern);
}

TempDir::TempDir(std::string_view prefix, const fs::path& base)
    : path_(make_temp_dir(prefix, base)) {}

TempDir::~TempDir() {
    // With an error code, remove_all reports file system failures there instead of throwing out of
    // the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace qev_test
