// URL parsing, resolution and origins: the normal form preparation and
// redirects rely on, and the texts that must not parse.
#include <gtest/gtest.h>

#include "qev_part_http/url.hpp"

using qev_part_http::parse_url;
using qev_part_http::resolve_url;

TEST(UrlNormalisation, ParsesToNormalForm) {
    // Each input must come out in one normal form: scheme and host in lower case, default port
    // dropped, dot segments removed even when written %2E%2E, backslashes turned into slashes,
    // spaces escaped. Escapes already present, such as %7e, stay as written. The literal with \xBC
    // is split because a hex escape would swallow the "c" that follows as another digit.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"HTTP://ExAmple.COM", "http://example.com/"},
        {"http://example.com:80/a", "http://example.com/a"},
        {"https://example.com:443", "https://example.com/"},
        {"http://example.com:8080/a/./b/../c", "http://example.com:8080/a/c"},
        {"http://example.com/a/%2E%2E/b", "http://example.com/b"},
        {"http://example.com/a b?q=1 2#f g", "http://example.com/a%20b?q=1%202#f%20g"},
        {"http://example.com/%7e", "http://example.com/%7e"},
        {"http://b\xC3\xBC"
         "cher.example/",
         "http://xn--bcher-kva.example/"},
        {"http://B%C3%BCcher.example/", "http://xn--bcher-kva.example/"},
        {"http://[::FFFF:1.2.3.4]:81/", "http://[::ffff:1.2.3.4]:81/"},
        {"http://u:p@127.0.0.1:9/", "http://u:p@127.0.0.1:9/"},
        {"ws://h/x", "ws://h/x"},
        {"http://example.com/a/..", "http://example.com/"},
        {"http://example.com\\a\\b", "http://example.com/a/b"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.in);
        ASSERT_TRUE(url) << c.in;
        EXPECT_EQ(url->serialize(), c.out) << c.in;
    }
}

TEST(UrlNormalisation, RejectsWhatIsNoAbsoluteUrl) {
    // Among the reasons: no scheme, an empty host, a port above 65535 or with a letter in it, a
    // space or control character in the host, an unclosed bracket, an address part above 255, and
    // a scheme that starts with a digit.
    for (const char* text :
         {"nourl", "", "/relative", "http:///p", "http://", "http:x", "http://exa mple.com/",
          "http://example.com:99999/", "http://example.com:8a/", "http://a\r\nb/",
          "http://1.2.3.300/", "http://[::1/", "http://x\x01y/", "1http://x/"}) {
        EXPECT_FALSE(parse_url(text)) << text;
    }
    // Other schemes parse; the client refuses them later.
    EXPECT_TRUE(parse_url("ftp://x/"));
    // No "//" is needed here, although "http:x" above is refused: the demand for a host depends on
    // the scheme.
    EXPECT_TRUE(parse_url("mailto:a@b"));
}

TEST(UrlNormalisation, ResolvesReferencesAgainstBase) {
    const auto base = parse_url("http://h.example:8080/a/b/c?q#f");
    ASSERT_TRUE(base);
    // A relative path replaces the last segment of the base: "../x" against /a/b/c starts from
    // /a/b/ and gives /a/x. Surplus ".." steps stop at the root. The base query survives only an
    // empty or fragment-only reference, and the base fragment is never inherited.
    const struct {
        const char* ref;
        const char* out;
    } cases[] = {
        {"../x?y", "http://h.example:8080/a/x?y"},
        {"?z", "http://h.example:8080/a/b/c?z"},
        {"#g", "http://h.example:8080/a/b/c?q#g"},
        {"", "http://h.example:8080/a/b/c?q"},
        {"/root", "http://h.example:8080/root"},
        {"d", "http://h.example:8080/a/b/d"},
        {"//other.example/p", "http://other.example/p"},
        {"https://x.example/", "https://x.example/"},
        {"../../../../up", "http://h.example:8080/up"},
    };
    for (const auto& c : cases) {
        auto url = resolve_url(*base, c.ref);
        ASSERT_TRUE(url) << c.ref;
        EXPECT_EQ(url->serialize(), c.out) << c.ref;
    }
    // A reference with its own scheme is parsed by itself, so a good base does not rescue a bad
    // one.
    EXPECT_FALSE(resolve_url(*base, "http://"));
}

TEST(UrlNormalisation, OriginsCompareSchemeHostAndEffectivePort) {
    // The port is written out here and left out in the next line; both mean 80 for http, so the
    // origins must be equal.
    const auto a = parse_url("http://h:80/x")->origin();
    EXPECT_EQ(a, parse_url("http://H/y")->origin());
    EXPECT_NE(a, parse_url("https://h/")->origin());
    EXPECT_NE(a, parse_url("http://h:81/")->origin());
    // The default port is left out of the text form, while 8443 in the next check is kept.
    EXPECT_EQ(a.ascii_serialization(), "http://h");
    EXPECT_EQ(parse_url("https://h:8443/")->origin().ascii_serialization(), "https://h:8443");
}

TEST(UrlNormalisation, NumericHostsAreReadAsBrowsersReadThem) {
    const struct {
        const char* in;
        const char* host;
    } cases[] = {
        {"http://0x7f000001/", "127.0.0.1"},
        {"http://010.010.010.010/", "8.8.8.8"},
        {"http://192.0x00A80001/", "192.168.0.1"},
        {"http://0xffffffff/", "255.255.255.255"},
        {"http://4294967295/", "255.255.255.255"},
        {"http://127.1/", "127.0.0.1"},
        {"http://1.2.3.4./", "1.2.3.4"},
        {"http://0x/", "0.0.0.0"},
        {"http://%30x7f.1/", "127.0.0.1"},
        {"http://0x7f000001.example/", "0x7f000001.example"},
        {"http://foo.0x4x/", "foo.0x4x"},
        {"http://1.2.3.4.example/", "1.2.3.4.example"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.in);
        ASSERT_TRUE(url) << c.in;
        EXPECT_EQ(url->host, c.host) << c.in;
    }
    EXPECT_TRUE(parse_url("http://0x7f000001/")->host_is_ip_address());
    // A last label that is a number makes the host an address or nothing.
    for (const char* text :
         {"http://1.2.3.08/", "http://0x100000000/", "http://foo.0x4/", "http://4294967296/",
          "http://1.2.3.4.5/", "http://256.1.1.1/", "http://1.2.3.256/", "http://1.2.65536/",
          "http://09/", "http://foo.09/", "http://1..2/", "http://.1/"}) {
        // For example, 08 and 09 are no octal numbers, 4294967296 is one more than 32 bits hold,
        // and in 1.2.65536 the last part has two bytes to fill, so 65535 is its maximum. "foo.0x4"
        // fails because its last label is a number and its first is not.
        EXPECT_FALSE(parse_url(text)) << text;
    }
}

TEST(UrlNormalisation, InternationalNamesAreMappedAsBrowsersMapThem) {
    // Sharp s and final sigma keep their own encoding and are not folded to "ss" or a plain sigma.
    // Fullwidth letters become ASCII, the ideographic full stop separates labels like a dot, and a
    // label that is already encoded is only put in lower case.
    const struct {
        const char* in;
        const char* host;
    } cases[] = {
        {"http://FA\u1E9E.de/", "xn--fa-hia.de"},
        {"http://fa\u00DF.de/", "xn--fa-hia.de"},
        {"http://\uFF21\uFF22\uFF23.com/", "abc.com"},
        {"http://a\u3002b.com/", "a.b.com"},
        {"http://\u2665.com/", "xn--g6h.com"},
        {"http://\u03C2.gr/", "xn--3xa.gr"},
        {"http://-x\u00FC.com/", "xn---x-yka.com"},
        {"http://XN--BCHER-KVA.example/", "xn--bcher-kva.example"},
    };
    for (const auto& c : cases) {
        auto url = parse_url(c.in);
        ASSERT_TRUE(url) << c.in;
        EXPECT_EQ(url->host, c.host) << c.in;
    }
    // A joiner out of context, a right-to-left label starting with a digit,
    // and an "xn--" label that does not decode.
    for (const char* text : {"http://a\u200Db.com/", "http://1\u05D0.com/", "http://xn--a.com/",
                             "http://\uFFFD.com/"}) {
        EXPECT_FALSE(parse_url(text)) << text;
    }
}

TEST(UrlNormalisation, RecognisesAddressLiterals) {
    EXPECT_TRUE(parse_url("http://10.0.0.1/")->host_is_ip_address());
    EXPECT_TRUE(parse_url("http://[::1]/")->host_is_ip_address());
    // Digits and dots alone do not make an address: the last label, "example", is no number.
    EXPECT_FALSE(parse_url("http://a10.0.0.1.example/")->host_is_ip_address());
}

TEST(UrlNormalisation, PercentEncodingRoundTrips) {
    using qev_part_http::PercentSet;
    // The Component set escapes the slash as well, and a character outside ASCII is escaped byte
    // by byte: ü is C3 BC in UTF-8.
    EXPECT_EQ(qev_part_http::percent_encode("a b/ü", PercentSet::Component), "a%20b%2F%C3%BC");
    // Decoding does not fail on a malformed escape. "%zz" has no hex digits and "%4" is cut short,
    // so both are copied as they stand.
    EXPECT_EQ(qev_part_http::percent_decode("a%20b%2F%C3%BC%zz%4"), "a b/ü%zz%4");
}
