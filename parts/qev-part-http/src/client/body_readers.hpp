// Readers behind prepared stream bodies: over owned bytes, over an open
// file, and a chain that reads its readers one after another.
#pragma once

#include <deque>
#include <memory>
#include <string>

#include "qev_part_http/request.hpp"

namespace qev_part_http {

class BytesReader final : public BodyReader {
  public:
    explicit BytesReader(std::string bytes) : bytes_(std::move(bytes)) {}
    std::expected<size_t, std::string> read(std::span<char> buffer) override;

  private:
    std::string bytes_;
    size_t position_ = 0;
};

// Owns the descriptor and closes it.
class FileReader final : public BodyReader {
  public:
    explicit FileReader(int fd) : fd_(fd) {}
    ~FileReader() override;
    FileReader(const FileReader&) = delete;
    FileReader& operator=(const FileReader&) = delete;
    std::expected<size_t, std::string> read(std::span<char> buffer) override;

  private:
    int fd_;
};

class ChainReader final : public BodyReader {
  public:
    void append(std::unique_ptr<BodyReader> reader) { readers_.push_back(std::move(reader)); }
    std::expected<size_t, std::string> read(std::span<char> buffer) override;

  private:
    std::deque<std::unique_ptr<BodyReader>> readers_;
};

}  // namespace qev_part_http
