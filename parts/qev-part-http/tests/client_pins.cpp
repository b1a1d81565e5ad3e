// Public-key pins: the DER walk, host patterns, the verdicts on a reported
// chain, and the refusal of pins on a transport that reports no chains.
#include <gtest/gtest.h>

#include <mutex>

#include "client/pins.hpp"
#include "client_support.hpp"
#include "fake_transport.hpp"
#include "qev/digest.hpp"
#include "qev_http_test/test_server.hpp"

using namespace qev_part_http;
using http_test::send_and_wait;

namespace {

// Writes tag, length and content. Below 128 bytes the length is a single byte; above that it is
// 0x82 and two bytes, high one first, so 140 becomes 82 00 8C. Content must stay under 65536
// bytes, or the upper bits of its size are lost.
std::string der(uint8_t tag, std::string_view content) {
    std::string out(1, static_cast<char>(tag));
    if (content.size() < 0x80) {
        out += static_cast<char>(content.size());
    } else {
        out += static_cast<char>(0x82);
        out += static_cast<char>(content.size() >> 8);
        out += static_cast<char>(content.size() & 0xFF);
    }
    return out + std::string(content);
}

// The 140 bytes of key push the element past 127 bytes, so both it and the certificate around it
// use long-form lengths.
const std::string kSpki =
    der(0x30, der(0x30, der(0x06, "\x2a\x86")) + der(0x03, std::string(140, 'k')));

// A certificate around `spki`, with or without the explicit version.
std::string certificate(const std::string& spki, bool with_version = true) {
    std::string tbs;
    // The version is optional and shifts what follows: the key is the seventh element with it and
    // the sixth without.
    if (with_version) tbs += der(0xA0, der(0x02, "\x02"));
    // The fillers have proper tags and lengths, but text such as "issuer" is not valid DER inside,
    // so the walk has to step over these elements without entering them.
    tbs += der(0x02, "\x01") + der(0x30, der(0x06, "\x2a")) + der(0x30, "issuer") +
           der(0x30, "validity") + der(0x30, "subject") + spki;
    return der(0x30, der(0x30, tbs) + der(0x30, "alg") + der(0x03, "sig"));
}

// The copy is not bounded by the target, so the digest must fit into SpkiDigest.
SpkiDigest sha256(std::string_view bytes) {
    const auto d = qev::digest(qev::DigestAlgorithm::sha256, bytes);
    SpkiDigest out{};
    std::copy(d.begin(), d.end(), out.begin());
    return out;
}

// Keeps just the kind of each verdict, in order, so a test can also see a second or a missing one.
struct Recorder : TransportResponder {
    std::mutex mutex;
    std::vector<TransportVerdict::Kind> verdicts;
    void verdict(TransportVerdict v) override {
        std::lock_guard lock(mutex);
        verdicts.push_back(v.kind);
    }
};

}  // namespace

TEST(ClientPins, SpkiDigestOfTheWalkedCertificate) {
    // The digest covers the whole key element with its own tag and length, not just its content.
    EXPECT_EQ(spki_sha256(certificate(kSpki)), sha256(kSpki));
    EXPECT_EQ(spki_sha256(certificate(kSpki, false)), sha256(kSpki));  // version 1
    // Bytes after the outer sequence are ignored.
    EXPECT_EQ(spki_sha256(certificate(kSpki) + "trailing"), sha256(kSpki));
    // Non-minimal long-form lengths are read.
    std::string long_form = certificate(kSpki);
    // Rewrites the outer header from 30 82 hi lo to 30 84 00 00 hi lo: substr(2, 2) takes the two
    // length bytes and substr(4) the content. The zero bytes need an explicit count, as a plain
    // literal would end at the first of them.
    const std::string redone =
        "\x30\x84" + std::string("\x00\x00", 2) + long_form.substr(2, 2) + long_form.substr(4);
    EXPECT_EQ(spki_sha256(redone), sha256(kSpki));

    std::vector<std::string> broken;
    // Five length bytes that spell 16, the size of what follows.
    broken.push_back("\x30\x85" + std::string("\x00\x00\x00\x00\x10", 5) + std::string(16, 'x'));
    broken.push_back("\x30\x80" + certificate(kSpki).substr(2));  // indefinite
    broken.push_back(certificate(der(0x31, "set")));              // not a sequence
    broken.push_back(certificate(kSpki).substr(0, 40));           // truncated
    broken.push_back(der(0x30, der(0x30, der(0x02, "\x01"))));    // too few elements
    broken.push_back("");
    for (const std::string& b : broken) EXPECT_FALSE(spki_sha256(b)) << b.size();
    // An unreadable entry is skipped without failing the list, and equal digests are kept: three
    // entries give two.
    EXPECT_EQ(spki_sha256_list({"junk", certificate(kSpki), certificate(kSpki, false)}),
              (std::vector{sha256(kSpki), sha256(kSpki)}));
}

TEST(ClientPins, HostPatterns) {
    struct Case {
        const char* pattern;
        const char* host;
        bool matches;
    };
    // The dot belongs to the suffix, so "aexample.org" does not match "*.example.org". Any depth
    // of labels before it does, but the bare domain does not.
    const Case cases[] = {
        {"example.org", "example.org", true},
        {"example.org", "www.example.org", false},
        {"*.example.org", "example.org", false},
        {"*.example.org", "a.example.org", true},
        {"*.example.org", "a.b.example.org", true},
        {"*.example.org", "aexample.org", false},
        {"*", "*", true},
        {"*.example.org", "a.example.com", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pin_host_matches(c.pattern, c.host), c.matches) << c.pattern << " " << c.host;
}

TEST(ClientPins, ReportedChainsAreJudgedByTheHostsPins) {
    const SpkiDigest good = sha256(kSpki);
    const SpkiDigest other = sha256("other");
    struct Case {
        std::vector<CertificatePin> pins;
        bool verified;
        bool with_callback;
        TransportVerdict::Kind verdict;
    };
    // For a host with pins, a mismatch rejects even when the callback would accept. A match
    // accepts a verified chain, but does not vouch for an unverified one: without a callback that
    // stays Default.
    const Case cases[] = {
        {{{"h.test", 1, good}}, true, false, TransportVerdict::Kind::Accept},
        {{{"h.test", 1, other}}, true, true, TransportVerdict::Kind::Reject},
        {{{"h.test", 0, good}},
         true,
         true,
         TransportVerdict::Kind::Reject},  // kind 0 never matches
        {{{"h.test", 1, good}}, false, false, TransportVerdict::Kind::Default},
        {{{"h.test", 1, good}},
         false,
         true,
         TransportVerdict::Kind::Accept},  // the callback decides
        {{{"*.h.test", 1, other}},
         true,
         false,
         TransportVerdict::Kind::Default},  // no pin for the host
        {{}, true, true, TransportVerdict::Kind::Accept},
    };
    for (const Case& c : cases) {
        auto caps = http_test::FakeTransport::defaults();
        caps.flags[TransportCapabilities::kReportsPeerCertificates] = true;
        auto transport = std::make_shared<http_test::FakeTransport>(caps);
        ClientConfig config;
        config.transport = transport;
        config.pins = c.pins;
        if (c.with_callback)
            config.on_trust = TrustCallback([](const TrustQuestion& q, TrustResponder r) {
                // The callback sees the host as the transport reported it, while the pin for
                // "h.test" still applies, so case is ignored just for the comparison.
                EXPECT_EQ(q.host, "H.test");
                std::move(r).answer(TrustAnswer::Accept);
            });
        const HttpClient client(config);
        client.send(HttpRequest::get("http://h.test/"), [](HttpResult) {});
        auto responder = std::make_shared<Recorder>();
        // The first entry gives no digest, so a match has to come from the second: one matching
        // certificate anywhere in the chain is enough.
        transport->transfer(0)->deliver(transfer_event::ServerTrust{
            "H.test", {"junk", certificate(kSpki)}, {}, c.verified, responder});
        // Ends the transfer, which lets go of the exchange.
        transport->transfer(0)->deliver(transfer_event::Failed{HttpError::Io("end")});
        std::lock_guard lock(responder->mutex);
        // Comparing whole vectors demands exactly one verdict. The pointer difference prints the
        // index of the failing case.
        EXPECT_EQ(responder->verdicts, std::vector{c.verdict}) << &c - cases;
    }
}

TEST(ClientPins, PinsOnLibcurlRefuseEveryRequestBeforeConnecting) {
    qev_http_test::TestServer server;
    server.respond("/", 200);
    ClientConfig config;
    config.pins = {{"127.0.0.1", 1, {}}};
    const HttpClient client(config);
    // Sent twice to show that the refusal holds for later requests too, not just the first.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(send_and_wait(client, HttpRequest::get(server.url("/"))).error(),
                  HttpError::Unsupported());
    // The error alone could also come after a connection, so the count shows that none was opened.
    EXPECT_EQ(server.connections(), 0u);
}
