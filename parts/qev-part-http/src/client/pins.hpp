// Certificate public-key pins: the SubjectPublicKeyInfo digest of a DER
// certificate, the pins that apply to a host, and the evaluation of a chain
// a transport reports.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "client/exchange.hpp"

namespace qev_part_http {

using SpkiDigest = std::array<uint8_t, 32>;

// SHA-256 of the complete SubjectPublicKeyInfo element; nothing when the
// bytes do not walk as a certificate.
std::optional<SpkiDigest> spki_sha256(std::string_view der);
// The digests of the certificates that walk, in order.
std::vector<SpkiDigest> spki_sha256_list(const std::vector<std::string>& certificates);

// "*.example.org" matches any host one or more labels below example.org
// (not example.org itself); other patterns match the equal host.
bool pin_host_matches(std::string_view pattern, std::string_view host);
// (kind, digest) of every pin for the lower-case host, in configuration order.
std::vector<std::pair<uint8_t, SpkiDigest>> pins_for_host(const std::vector<CertificatePin>& pins,
                                                          std::string_view host);

// With the lock held: accepts, rejects, asks the trust callback or leaves the
// decision to the transport.
void evaluate_server_trust(const std::shared_ptr<Exchange>& exchange,
                           transfer_event::ServerTrust event, Actions& actions);
void answer_trust(Exchange& exchange, std::shared_ptr<TransportResponder> responder,
                  TrustAnswer answer, Actions& actions);

}  // namespace qev_part_http
