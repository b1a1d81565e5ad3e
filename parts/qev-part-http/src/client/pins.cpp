// Certificate public-key pins (see pins.hpp).
#include "client/pins.hpp"

#include <algorithm>

#include "client/auth.hpp"
#include "qev/digest.hpp"

namespace qev_part_http {
namespace {

// Computes SHA-256 digests of the public-key element in DER certificates and uses them to decide
// on a server's certificate chain. A small DER reader steps from element to element, each read
// bounded by the end of its parent, and the digests found are compared with the pins configured
// for the host. The resulting verdict goes to the transport's responder through the action list,
// at once or after the trust callback has answered.
struct Element {
    uint8_t tag = 0;
    size_t start = 0;    // of the tag byte
    size_t content = 0;  // of the first content byte
    size_t end = 0;      // one past the last content byte
};

// One DER element at `pos`, which must fit before `limit`. Long-form lengths
// of 1 to 4 bytes are read big-endian, minimal or not; the indefinite form
// and longer lengths are refused.
std::optional<Element> read_element(std::string_view der, size_t pos, size_t limit) {
    // The subtraction is unsigned, so pos must not exceed limit; callers pass offsets taken from
    // elements already checked against the same or an enclosing limit.
    if (limit - pos < 2) return std::nullopt;
    Element e;
    e.tag = static_cast<uint8_t>(der[pos]);
    e.start = pos;
    const auto first = static_cast<uint8_t>(der[pos + 1]);
    size_t at = pos + 2;
    uint64_t length = first;
    // The low seven bits count the length bytes that follow: 30 82 01 0A gives count 2 and length
    // 0x010A = 266, with content starting at pos + 4.
    if (first >= 0x80) {
        const size_t count = first & 0x7F;
        if (count == 0 || count > 4 || limit - at < count) return std::nullopt;
        length = 0;
        for (size_t i = 0; i < count; ++i)
            length = (length << 8) | static_cast<uint8_t>(der[at + i]);
        at += count;
    }
    // Comparing with the bytes left, instead of adding to the offset first, keeps a huge length
    // from wrapping.
    if (length > limit - at) return std::nullopt;
    e.content = at;
    e.end = at + static_cast<size_t>(length);
    return e;
}

}  // namespace

std::optional<SpkiDigest> spki_sha256(std::string_view der) {
    const auto certificate = read_element(der, 0, der.size());
    if (!certificate || certificate->tag != 0x30 || certificate->end - certificate->content < 2)
        return std::nullopt;
    const auto tbs = read_element(der, certificate->content, certificate->end);
    if (!tbs || tbs->tag != 0x30 || tbs->end - tbs->content < 2) return std::nullopt;
    size_t pos = tbs->content;
    const auto first = read_element(der, pos, tbs->end);
    if (!first) return std::nullopt;
    // Without a version element pos stays put, and the element just read is walked again as the
    // serial number.
    if (first->tag == 0xA0) pos = first->end;  // the explicit version
    // Serial number, signature algorithm, issuer, validity, subject.
    for (int i = 0; i < 5; ++i) {
        const auto skipped = read_element(der, pos, tbs->end);
        if (!skipped) return std::nullopt;
        pos = skipped->end;
    }
    const auto spki = read_element(der, pos, tbs->end);
    if (!spki || spki->tag != 0x30) return std::nullopt;
    // Hashing begins at the tag byte, so the element's own tag and length are part of the digest.
    const auto bytes =
        qev::digest(qev::DigestAlgorithm::sha256, der.substr(spki->start, spki->end - spki->start));
    SpkiDigest out{};
    std::copy_n(bytes.begin(), std::min(bytes.size(), out.size()), out.begin());
    return out;
}

std::vector<SpkiDigest> spki_sha256_list(const std::vector<std::string>& certificates) {
    std::vector<SpkiDigest> out;
    // Certificates that fail to parse are skipped, so positions here need not match those in the
    // input.
    for (const std::string& der : certificates)
        if (auto d = spki_sha256(der)) out.push_back(*d);
    return out;
}

bool pin_host_matches(std::string_view pattern, std::string_view host) {
    if (pattern.size() >= 2 && pattern.starts_with("*.")) {
        const std::string_view suffix = pattern.substr(2);
        // For "*.example.org", "a.example.org" has its dot at index 13 - 11 - 1 = 1 and matches,
        // while "badexample.org" has a 'd' there and fails. The size test keeps that index at 1 or
        // more.
        return host.size() >= pattern.size() && host.ends_with(suffix) &&
               host[host.size() - suffix.size() - 1] == '.';
    }
    return pattern == host;
}

std::vector<std::pair<uint8_t, SpkiDigest>> pins_for_host(const std::vector<CertificatePin>& pins,
                                                          std::string_view host) {
    std::vector<std::pair<uint8_t, SpkiDigest>> out;
    for (const CertificatePin& pin : pins)
        if (pin_host_matches(pin.host_pattern, host)) out.emplace_back(pin.kind, pin.digest);
    return out;
}

void evaluate_server_trust(const std::shared_ptr<Exchange>& exchange,
                           transfer_event::ServerTrust event, Actions& actions) {
    const ClientCore& client = *exchange->client;
    std::string host = event.host;
    // Only the copy used for pin lookup is lowered, ASCII letters alone; the trust question keeps
    // the host as reported.
    std::transform(host.begin(), host.end(), host.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    const auto pins = pins_for_host(client.pins, host);
    if (!pins.empty()) {
        const auto digests = spki_sha256_list(event.certificates);
        // Only pins of kind 1 can match, yet pins of other kinds still make the list non-empty, so
        // a host with nothing else is rejected.
        const bool matched = std::any_of(pins.begin(), pins.end(), [&](const auto& pin) {
            return pin.first == 1 &&
                   std::find(digests.begin(), digests.end(), pin.second) != digests.end();
        });
        if (!matched) {
            answer_transport(std::move(event.responder), {TransportVerdict::Kind::Reject, {}},
                             actions);
            return;
        }
        // A match on a chain that is not verified settles nothing, and the decision passes on to
        // the callback or the transport.
        if (event.verified) {
            answer_transport(std::move(event.responder), {TransportVerdict::Kind::Accept, {}},
                             actions);
            return;
        }
    }
    if (!client.on_trust) {
        answer_transport(std::move(event.responder), TransportVerdict{}, actions);
        return;
    }
    TrustQuestion question{std::move(event.host), std::move(event.certificates),
                           std::move(event.text), event.verified};
    ask<TrustResponder>(exchange, *client.on_trust, std::move(question),
                        prompt::Transport{std::move(event.responder), true}, actions);
}

void answer_trust(Exchange&, std::shared_ptr<TransportResponder> responder, TrustAnswer answer,
                  Actions& actions) {
    TransportVerdict verdict;
    switch (answer) {
        case TrustAnswer::Accept:
            verdict.kind = TransportVerdict::Kind::Accept;
            break;
        case TrustAnswer::Reject:
        case TrustAnswer::Cancel:
            verdict.kind = TransportVerdict::Kind::Reject;
            break;
        // Leaves the verdict as constructed, the same one sent when no trust callback is set.
        case TrustAnswer::Default:
            break;
    }
    answer_transport(std::move(responder), std::move(verdict), actions);
}

}  // namespace qev_part_http
