// The whole content of a file, for tests that compare it or show it in a
// failure; empty when the file can't be read.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace qev_test {

inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

}  // namespace qev_test
