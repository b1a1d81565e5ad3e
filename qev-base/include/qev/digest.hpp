// MD5, SHA-1 and SHA-256 digests, one-shot and incremental (a streamed download is
// hashed while it is written), as raw bytes or lower-case hex. libcrypto (the
// library the HTTP client's TLS already loads) computes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qev {

// SHA-1 only where a protocol fixes it (the WebSocket handshake key).
enum class DigestAlgorithm { md5, sha256, sha1 };

class Digest {
  public:
    explicit Digest(DigestAlgorithm algorithm);
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;
    ~Digest();

    void update(std::string_view bytes);

    // The digest of everything fed so far (16 bytes for MD5, 20 for SHA-1, 32
    // for SHA-256);
    // the state is left as it was, so feeding may go on.
    std::vector<uint8_t> finish() const;
    // The same as lower-case hex (32, 40 or 64 characters).
    std::string finish_hex() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

std::vector<uint8_t> digest(DigestAlgorithm algorithm, std::string_view bytes);
std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes);

}  // namespace qev
