#include "qev/digest.hpp"

#include <glib.h>

#include "qev/panic.hpp"

namespace qev {
namespace {

GChecksumType checksum_type(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5: return G_CHECKSUM_MD5;
        case DigestAlgorithm::sha1: return G_CHECKSUM_SHA1;
        case DigestAlgorithm::sha256: return G_CHECKSUM_SHA256;
    }
    panic("qev::Digest: unknown algorithm");
}

}  // namespace

// Owns one GChecksum.
struct Digest::State {
    GChecksum* checksum;

    explicit State(GChecksum* c) : checksum(c) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { g_checksum_free(checksum); }
};

Digest::Digest(DigestAlgorithm algorithm)
    : state_(std::make_unique<State>(g_checksum_new(checksum_type(algorithm)))) {}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
    if (!state_) panic("qev::Digest used after it was moved from");
    // g_checksum_update takes a signed length: feed huge buffers in pieces.
    constexpr size_t piece = size_t{1} << 30;
    while (!bytes.empty()) {
        std::string_view part = bytes.substr(0, piece);
        g_checksum_update(state_->checksum, reinterpret_cast<const guchar*>(part.data()),
                          static_cast<gssize>(part.size()));
        bytes.remove_prefix(part.size());
    }
}

std::vector<uint8_t> Digest::finish() const {
    if (!state_) panic("qev::Digest used after it was moved from");
    // A finished GChecksum takes no more data: finish a copy.
    State copy(g_checksum_copy(state_->checksum));
    std::vector<uint8_t> out(32);
    gsize length = out.size();
    g_checksum_get_digest(copy.checksum, out.data(), &length);
    out.resize(length);
    return out;
}

std::string Digest::finish_hex() const {
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : finish()) {
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 0xF]);
    }
    return out;
}

std::vector<uint8_t> digest(DigestAlgorithm algorithm, std::string_view bytes) {
    Digest d(algorithm);
    d.update(bytes);
    return d.finish();
}

std::string digest_hex(DigestAlgorithm algorithm, std::string_view bytes) {
    Digest d(algorithm);
    d.update(bytes);
    return d.finish_hex();
}

}  // namespace qev
