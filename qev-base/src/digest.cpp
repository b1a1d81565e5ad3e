#include "qev/digest.hpp"

#include <openssl/evp.h>

#include "qev/panic.hpp"

namespace qev {
namespace {

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5:
            return EVP_md5();
        case DigestAlgorithm::sha1:
            return EVP_sha1();
        case DigestAlgorithm::sha256:
            return EVP_sha256();
    }
    panic("qev::Digest: unknown algorithm");
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};
using ContextHandle = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// libcrypto fails these calls only when it cannot allocate or the algorithm is
// missing from its provider: neither is a state the process can go on from.
ContextHandle new_context() {
    ContextHandle context(EVP_MD_CTX_new());
    if (!context) panic("qev::Digest: libcrypto could not create a digest context");
    return context;
}

}  // namespace

// Owns one libcrypto digest context. libcrypto's SHA-256 uses the processor's
// SHA extensions where it has them, several times GLib's speed on a catalog.
struct Digest::State {
    ContextHandle context = new_context();
};

Digest::Digest(DigestAlgorithm algorithm) : state_(std::make_unique<State>()) {
    if (EVP_DigestInit_ex(state_->context.get(), message_digest(algorithm), nullptr) != 1)
        panic("qev::Digest: libcrypto could not start the digest");
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
    if (!state_) panic("qev::Digest used after it was moved from");
    if (bytes.empty()) return;
    if (EVP_DigestUpdate(state_->context.get(), bytes.data(), bytes.size()) != 1)
        panic("qev::Digest: libcrypto could not update the digest");
}

std::vector<uint8_t> Digest::finish() const {
    if (!state_) panic("qev::Digest used after it was moved from");
    // A finished context takes no more data: finish a copy.
    ContextHandle copy = new_context();
    if (EVP_MD_CTX_copy_ex(copy.get(), state_->context.get()) != 1)
        panic("qev::Digest: libcrypto could not copy the digest");
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(copy.get(), out.data(), &length) != 1)
        panic("qev::Digest: libcrypto could not finish the digest");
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
