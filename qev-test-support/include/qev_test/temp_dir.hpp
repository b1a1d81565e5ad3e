// Temporary directories for tests: a fresh one made with mkdtemp (mode 0700)
// under the system's temporary folder, or under a folder the test names.
#pragma once

#include <filesystem>
#include <string_view>

namespace qev_test {

// Makes a new directory `<base>/<prefix>-XXXXXX` that the caller owns and
// removes; throws std::runtime_error when it cannot be made.
std::filesystem::path make_temp_dir(
    std::string_view prefix = "qev-test",
    const std::filesystem::path& base = std::filesystem::temp_directory_path());

// A fresh temporary directory, removed with everything in it when the object
// goes (a failure to remove is ignored: it only leaves a folder behind).
class TempDir {
  public:
    explicit TempDir(std::string_view prefix = "qev-test",
                     const std::filesystem::path& base = std::filesystem::temp_directory_path());
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

}  // namespace qev_test
