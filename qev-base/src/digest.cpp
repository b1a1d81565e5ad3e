#include "qev/digest.hpp"

#include <openssl/evp.h>
#include <openssl/opensslv.h>

#include <string>

#include "qev/library_loader.hpp"
#include "qev/panic.hpp"

namespace qev {
namespace {

// The libcrypto entry points the digests use. The library is opened on the
// first digest, not linked: the program's start computes none, and linking
// it would make every start map and relocate all of libcrypto.
struct Crypto {
    decltype(&EVP_md5) md5 = nullptr;
    decltype(&EVP_sha1) sha1 = nullptr;
    decltype(&EVP_sha256) sha256 = nullptr;
    decltype(&EVP_MD_CTX_new) context_new = nullptr;
    decltype(&EVP_MD_CTX_free) context_free = nullptr;
    decltype(&EVP_MD_CTX_copy_ex) context_copy = nullptr;
    decltype(&EVP_DigestInit_ex) init = nullptr;
    decltype(&EVP_DigestUpdate) update = nullptr;
    decltype(&EVP_DigestFinal_ex) final = nullptr;
};

template <class Fn>
void resolve(const LibraryLoader& loader, void* library, const char* name, Fn& slot) {
    require_symbol(loader, library, name, slot, "qev::Digest: libcrypto");
}

// The library of the major version the headers describe, with the one
// handle the process keeps (libcurl's TLS, when loaded, shares it). A
// library that is missing is an installation the process cannot go on from.
Crypto load_crypto() {
#define QEV_DIGEST_TEXT(x) #x
#define QEV_DIGEST_SONAME(major) "libcrypto.so." QEV_DIGEST_TEXT(major)
    const char* name = QEV_DIGEST_SONAME(OPENSSL_VERSION_MAJOR);
#undef QEV_DIGEST_SONAME
#undef QEV_DIGEST_TEXT
    const LibraryLoader loader = system_library_loader();
    void* library = loader.open(name);
    if (library == nullptr) panic(std::string("qev::Digest: could not load ") + name);
    Crypto c;
    resolve(loader, library, "EVP_md5", c.md5);
    resolve(loader, library, "EVP_sha1", c.sha1);
    resolve(loader, library, "EVP_sha256", c.sha256);
    resolve(loader, library, "EVP_MD_CTX_new", c.context_new);
    resolve(loader, library, "EVP_MD_CTX_free", c.context_free);
    resolve(loader, library, "EVP_MD_CTX_copy_ex", c.context_copy);
    resolve(loader, library, "EVP_DigestInit_ex", c.init);
    resolve(loader, library, "EVP_DigestUpdate", c.update);
    resolve(loader, library, "EVP_DigestFinal_ex", c.final);
    return c;
}

const Crypto& crypto() {
    static const Crypto& table = *new Crypto(load_crypto());
    return table;
}

const EVP_MD* message_digest(DigestAlgorithm algorithm) {
    switch (algorithm) {
        case DigestAlgorithm::md5:
            return crypto().md5();
        case DigestAlgorithm::sha1:
            return crypto().sha1();
        case DigestAlgorithm::sha256:
            return crypto().sha256();
    }
    panic("qev::Digest: unknown algorithm");
}

struct ContextFree {
    void operator()(EVP_MD_CTX* context) const noexcept { crypto().context_free(context); }
};
using ContextHandle = std::unique_ptr<EVP_MD_CTX, ContextFree>;

// libcrypto fails these calls only when it cannot allocate or the algorithm is
// missing from its provider: neither is a state the process can go on from.
ContextHandle new_context() {
    ContextHandle context(crypto().context_new());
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
    if (crypto().init(state_->context.get(), message_digest(algorithm), nullptr) != 1)
        panic("qev::Digest: libcrypto could not start the digest");
}

Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;
Digest::~Digest() = default;

void Digest::update(std::string_view bytes) {
    if (!state_) panic("qev::Digest used after it was moved from");
    if (bytes.empty()) return;
    if (crypto().update(state_->context.get(), bytes.data(), bytes.size()) != 1)
        panic("qev::Digest: libcrypto could not update the digest");
}

std::vector<uint8_t> Digest::finish() const {
    if (!state_) panic("qev::Digest used after it was moved from");
    // A finished context takes no more data: finish a copy.
    ContextHandle copy = new_context();
    if (crypto().context_copy(copy.get(), state_->context.get()) != 1)
        panic("qev::Digest: libcrypto could not copy the digest");
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    if (crypto().final(copy.get(), out.data(), &length) != 1)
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
