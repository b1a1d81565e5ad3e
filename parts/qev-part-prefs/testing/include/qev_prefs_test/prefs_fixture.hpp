// A private configuration directory per test: XDG_CONFIG_HOME points into a
// fresh temporary directory that is removed afterwards.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "qev_test/stderr_capture.hpp"
#include "qev_test/temp_dir.hpp"

namespace prefs_test {

namespace fs = std::filesystem;

inline std::optional<std::string> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class PrefsDir : public ::testing::Test {
  protected:
    PrefsDir() : PrefsDir(fs::temp_directory_path()) {}
    explicit PrefsDir(const fs::path& base) : temp_("qev-prefs-test", base) {}

    qev_test::TempDir temp_;
    fs::path root_ = temp_.path();
    qev_test::ScopedEnv config_{"XDG_CONFIG_HOME", root_.c_str()};
    fs::path dir_ = root_ / "qev";
    fs::path file_ = dir_ / "qev-part-prefs.store";
};

// The same in memory where the system has a memory filesystem: for tests
// that save thousands of times to check locking, not the disk.
class PrefsDirInMemory : public PrefsDir {
  protected:
    PrefsDirInMemory()
        : PrefsDir(fs::is_directory("/dev/shm") ? fs::path("/dev/shm")
                                                : fs::temp_directory_path()) {}
};

}  // namespace prefs_test
