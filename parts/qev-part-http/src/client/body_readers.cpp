/*
 * Copies a prepared request body into the caller's buffer piece by piece. A read returns the bytes
 * it placed at the front; 0 for a non-empty buffer means the end.
 */
#include "client/body_readers.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "qev/atomic_file.hpp"

namespace qev_part_http {

std::expected<size_t, std::string> BytesReader::read(std::span<char> buffer) {
    const size_t n = std::min(buffer.size(), bytes_.size() - position_);
    std::memcpy(buffer.data(), bytes_.data() + position_, n);
    position_ += n;
    return n;
}

FileReader::~FileReader() {
    if (fd_ >= 0) ::close(fd_);
}

std::expected<size_t, std::string> FileReader::read(std::span<char> buffer) {
    for (;;) {
        const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
        if (n >= 0) return static_cast<size_t>(n);
        // A signal that interrupts the read before data arrived is retried; other errors end it
        // with their text.
        if (errno != EINTR) return std::unexpected(qev::error_text(errno));
    }
}

std::expected<size_t, std::string> ChainReader::read(std::span<char> buffer) {
    while (!readers_.empty()) {
        auto n = readers_.front()->read(buffer);
        if (!n) return n;
        // An empty buffer also yields 0, which must not pass for the reader's end and drop its
        // remaining bytes.
        if (*n > 0 || buffer.empty()) return n;
        readers_.pop_front();
    }
    return 0;
}

}  // namespace qev_part_http
