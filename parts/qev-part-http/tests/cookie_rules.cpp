// Which cookies are stored, and which are sent where, in what order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "client_support.hpp"
#include "qev_http_test/test_server.hpp"
#include "qev_part_http/cookie_jar.hpp"
#include "qev_test/temp_dir.hpp"

using namespace qev_part_http;

namespace {

// Checks how a CookieJar takes in Set-Cookie values and what Cookie header it gives back for a
// target URL. Two helpers carry this: set feeds values to a jar as one response from a given URL,
// and header_for reads back the header for another URL. parse_set_cookie is called directly where
// a parsed field matters, such as the default path or a clamped expiry. A jar keeps its state
// between calls, so a test that calls set twice relies on the order of those calls.
Url url(const char* text) {
    auto u = parse_url(text);
    EXPECT_TRUE(u) << text;
    return *u;
}

std::string header_for(const CookieJar& jar, const char* target) {
    return jar.cookie_header(url(target)).value_or("<none>");
}

// Each value becomes a Set-Cookie header of its own in one response, so the order of values is
// also the order in which the cookies are created.
void set(CookieJar& jar, const char* from, std::vector<std::string> values) {
    Headers headers;
    for (auto& v : values) headers.push_back({"Set-Cookie", v});
    jar.store_set_cookies(url(from), headers);
}

}  // namespace

TEST(CookieRules, PathMatchesOnSegmentBoundaries) {
    CookieJar jar;
    set(jar, "http://h/docs/page", {"a=1; Path=/docs"});
    for (const char* sent : {"http://h/docs", "http://h/docs/", "http://h/docs/x"})
        EXPECT_EQ(header_for(jar, sent), "a=1") << sent;
    // "/docsx" shares the prefix "/docs", but the character after it is not a slash, so it is a
    // different segment.
    EXPECT_EQ(header_for(jar, "http://h/docsx"), "<none>");
}

TEST(CookieRules, DefaultPathComesFromTheResponseUrl) {
    const auto now = WallTime{};
    // The default path drops the last segment: "/a/b/c" gives "/a/b", and "/a" has only its
    // leading slash, which gives "/". Path=nope does not start with a slash, so the default "/a"
    // applies instead.
    const struct {
        const char* from;
        const char* value;
        const char* path;
    } cases[] = {
        {"http://h/a/b/c", "x=1", "/a/b"},
        {"http://h/", "x=1", "/"},
        {"http://h/a", "x=1", "/"},
        {"http://h/a/b", "x=1; Path=nope", "/a"},
        {"http://h/a/b", "x=1; Path=/z", "/z"},
    };
    for (const auto& c : cases) {
        auto cookie = parse_set_cookie(url(c.from), c.value, now);
        ASSERT_TRUE(cookie) << c.value;
        EXPECT_EQ(cookie->path, c.path) << c.from << " " << c.value;
    }
}

TEST(CookieRules, DomainAttributeIsLowerCasedDotStrippedAndDomainWide) {
    CookieJar jar;
    set(jar, "http://a.example.com/", {"d=1; Domain=.EXAMPLE.com"});
    const auto stored = jar.cookies();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].domain, "example.com");
    EXPECT_FALSE(stored[0].host_only);
    for (const char* sent :
         {"http://example.com/", "http://a.example.com/", "http://x.y.example.com/"})
        EXPECT_EQ(header_for(jar, sent), "d=1") << sent;
    // The name ends in "example.com" but has no dot before it, so a plain suffix comparison would
    // wrongly match.
    EXPECT_EQ(header_for(jar, "http://badexample.com/"), "<none>");
}

TEST(CookieRules, IgnoredSetCookieValuesChangeNothing) {
    const struct {
        const char* from;
        const char* value;
    } cases[] = {
        {"http://h/", "noequals"},
        {"http://h/", "=v"},
        {"http://h/", " = v"},
        {"http://h/", "s=1; Secure"},                        // Secure over http
        {"http://a.example.com/", "d=1; Domain=com"},        // public suffix
        {"http://a.example.com/", "d=1; Domain=other.com"},  // not a parent
        {"http://10.0.0.1/", "d=1; Domain=0.0.1"},           // address literal
    };
    for (const auto& c : cases) {
        CookieJar jar;
        set(jar, c.from, {c.value});
        EXPECT_TRUE(jar.cookies().empty()) << c.value;
    }
    CookieJar jar;
    set(jar, "https://h/", {"s=1; Secure"});
    EXPECT_EQ(header_for(jar, "https://h/"), "s=1");
    EXPECT_EQ(header_for(jar, "http://h/"), "<none>");
}

TEST(CookieRules, PublicSuffixHostKeepsItsCookiesToItself) {
    // A host that is itself a public suffix may name itself, but the cookie
    // must not reach the hosts below it.
    CookieJar jar;
    set(jar, "http://co.uk/", {"p=1; Domain=co.uk"});
    ASSERT_EQ(jar.cookies().size(), 1u);
    EXPECT_TRUE(jar.cookies()[0].host_only);
    EXPECT_EQ(header_for(jar, "http://co.uk/"), "p=1");
    EXPECT_EQ(header_for(jar, "http://shop.co.uk/"), "<none>");
    // An ordinary host naming itself sets a domain cookie.
    set(jar, "http://example.com/", {"q=1; Domain=example.com"});
    EXPECT_EQ(header_for(jar, "http://www.example.com/"), "q=1");
}

TEST(CookieRules, FullyQualifiedPublicSuffixesAreRefusedToo) {
    // Each suffix comes with and without the trailing root dot, because a lookup that misses
    // "com." would let one host set a cookie for all of com.
    const struct {
        const char* from;
        const char* domain;
    } cases[] = {
        {"http://evil.com./", "com."},
        {"http://evil.com/", "com"},
        {"http://evil.co.uk./", "co.uk."},
        {"http://evil.co.uk/", "co.uk"},
        {"http://evil.github.io./", "github.io."},
        {"http://evil.github.io/", "github.io"},
    };
    for (const auto& c : cases) {
        CookieJar jar;
        set(jar, c.from, {std::string("sc=1; Domain=").append(c.domain)});
        EXPECT_TRUE(jar.cookies().empty()) << c.from << " " << c.domain;
    }
    // A suffix naming itself keeps the cookie to itself, with or without the dot.
    for (const char* self : {"co.uk.", "co.uk"}) {
        CookieJar jar;
        set(jar, (std::string("http://") + self + "/").c_str(),
            {std::string("p=1; Domain=").append(self)});
        ASSERT_EQ(jar.cookies().size(), 1u) << self;
        EXPECT_TRUE(jar.cookies()[0].host_only) << self;
        // The temporary string lives until the end of the full expression, so the pointer from
        // c_str stays valid throughout the call.
        EXPECT_EQ(header_for(jar, (std::string("http://shop.") + self + "/").c_str()), "<none>");
    }
    // An ordinary fully qualified name still sets a domain cookie.
    CookieJar jar;
    set(jar, "http://www.example.com./", {"d=1; Domain=example.com."});
    EXPECT_EQ(header_for(jar, "http://shop.example.com./"), "d=1");
}

TEST(CookieRules, ControlCharactersInNameOrValueAreIgnored) {
    using namespace std::string_literals;
    // The s suffix matters for "a=b\0c": the std::string keeps the zero byte and what follows,
    // while a plain C string would end at "a=b" and look valid.
    for (const std::string value :
         {"AAA=BB\rZYX"s, "a=x\ny"s, "a\x01=1"s, "a=\x7f"s, "a=b\0c"s, "a\x1f=1"s}) {
        CookieJar jar;
        set(jar, "http://h/", {value});
        EXPECT_TRUE(jar.cookies().empty()) << value;
    }
    // One subdomain cannot block its whole registrable domain.
    CookieJar jar;
    set(jar, "http://evil.example.com/",
        {"bad=a\rb; Domain=example.com", "ok=1; Domain=example.com"});
    EXPECT_EQ(header_for(jar, "http://www.example.com/"), "ok=1");
    // A tab inside a value, and whitespace around it, are not controls that matter.
    set(jar, "http://h/", {"t=a\tb", "u=1\r"});
    EXPECT_EQ(header_for(jar, "http://h/"), "t=a\tb; u=1");
}

TEST(CookieRules, NumericHostsAreTheAddressesTheyName) {
    CookieJar jar;
    set(jar, "http://0x7f000001/", {"a=1"});
    EXPECT_EQ(header_for(jar, "http://127.0.0.1/"), "a=1");
    EXPECT_EQ(header_for(jar, "http://127.1/"), "a=1");
    // An address never takes a Domain suffix, however it is written.
    set(jar, "http://0x7f000001/", {"b=2; Domain=0.0.1"});
    EXPECT_EQ(header_for(jar, "http://0x7f000001/"), "a=1");
}

TEST(CookieRules, CookieOfANumericHostComesBackToIt) {
    qev_http_test::TestServer server;
    server.respond("/set", 200, {{"Set-Cookie", "n=1"}});
    server.on("/echo", qev_http_test::echo);
    const std::string base = "http://0x7f000001:" + std::to_string(server.port());
    HttpClient client{ClientConfig{}};  // a jar of its own
    ASSERT_TRUE(http_test::send_and_wait(client, HttpRequest::get(base + "/set")));
    ASSERT_TRUE(http_test::send_and_wait(client, HttpRequest::get(base + "/echo")));
    EXPECT_EQ(server.received().back().header("cookie"), "n=1");
}

TEST(CookieRules, AddressHostsGetOnlyExactDomainCookies) {
    CookieJar jar;
    set(jar, "http://127.0.0.1/", {"a=1", "b=2; Domain=127.0.0.1"});
    EXPECT_EQ(header_for(jar, "http://127.0.0.1/"), "a=1; b=2");
    EXPECT_EQ(header_for(jar, "http://127.0.0.2/"), "<none>");
}

TEST(CookieRules, ExpiryRules) {
    CookieJar jar;
    set(jar, "http://h/",
        {"a=1", "b=2; Expires=Thu, 01 Jan 1970 00:00:00 GMT",
         "c=3; Expires=Wed, 21-Oct-2099 07:28:00 GMT",
         "d=4; Expires=Wed, 21-Oct-2099 07:28:00 GMT; Max-Age=x"});
    // b is already past and is not kept. Max-Age=x is not a number, so it is ignored and d falls
    // back to its Expires date.
    EXPECT_EQ(header_for(jar, "http://h/"), "a=1; c=3; d=4");
    for (const auto& c : jar.cookies()) {
        if (c.name == "c" || c.name == "d") {
            ASSERT_TRUE(c.expires);
            // 4096250880 is 21 October 2099, 07:28:00 UTC: 4070908800 for the start of 2099, plus
            // 293 days and 26880 seconds.
            EXPECT_EQ(
                std::chrono::duration_cast<std::chrono::seconds>(c.expires->time_since_epoch())
                    .count(),
                4096250880);
        }
    }
    set(jar, "http://h/", {"a=gone; Max-Age=0", "c=gone; Max-Age=-5"});
    // Zero and negative Max-Age values expire at once, which removes the stored a and c and adds
    // nothing in their place.
    EXPECT_EQ(header_for(jar, "http://h/"), "d=4");
    set(jar, "http://h/", {"e=5; Max-Age=+60"});
    EXPECT_EQ(header_for(jar, "http://h/"), "d=4; e=5");
    // Dates beyond the clock's range: kept until its last instant after it,
    // long past before it.
    set(jar, "http://h/",
        {"f=6; Expires=Wed, 21 Oct 2415 07:28:00 GMT",
         "d=gone; Expires=Sat, 01 Jan 1000 00:00:00 GMT"});
    EXPECT_EQ(header_for(jar, "http://h/"), "e=5; f=6");
}

TEST(CookieRules, ExpiresIsReadAsBrowsersReadIt) {
    CookieJar jar;
    set(jar, "http://h/", {"gone=1", "old=1", "keep=1"});
    set(jar, "http://h/",
        {"gone=; Expires=Thursday, 01-Jan-1970 00:00:00 GMT",
         "old=; Expires=Sat, 01 Jan 1600 00:00:00 GMT",
         "keep=2; Expires=Wed, 1 Jan 2120 00:00:00 GMT"});
    // The second response reuses the names of the first: dates in the past delete gone and old,
    // despite the long weekday name and the dashes, while keep takes its new value.
    EXPECT_EQ(header_for(jar, "http://h/"), "keep=2");
}

TEST(CookieRules, DatesBeyondTheClockSaturate) {
    const struct {
        const char* expires;
        WallTime stored;
    } cases[] = {
        {"Sat, 01 Jan 1600 00:00:00 GMT", WallTime::min()},
        {"Mon, 01 Jan 1601 00:00:00 GMT", WallTime::min()},
        {"Sun, 31 Dec 2262 23:59:59 GMT", WallTime::max()},
        {"Fri, 31 Dec 9999 23:59:59 GMT", WallTime::max()},
    };
    for (const auto& c : cases) {
        auto cookie = parse_set_cookie(url("http://h/"), std::string("a=1; Expires=") + c.expires,
                                       WallTime{});
        ASSERT_TRUE(cookie && cookie->expires) << c.expires;
        // An out-of-range date is clamped to the nearest end of the clock. Letting the conversion
        // overflow could turn year 9999 into a past time and delete the cookie.
        EXPECT_EQ(*cookie->expires, c.stored) << c.expires;
    }
    // "Never expires" replaces a stored cookie instead of deleting it.
    CookieJar jar;
    set(jar, "http://h/", {"n=1"});
    set(jar, "http://h/", {"n=2; Expires=Fri, 31 Dec 9999 23:59:59 GMT"});
    EXPECT_EQ(header_for(jar, "http://h/"), "n=2");
}

TEST(CookieRules, LongerPathsFirstThenCreationOrder) {
    CookieJar jar;
    set(jar, "http://h/",
        {"short=1; Path=/", "tie1=1; Path=/a", "long=1; Path=/a/b", "tie2=1; Path=/b"});
    // For /a/b/c the paths sort as "/a/b", "/a", "/", and tie2 is left out since "/b" does not
    // match.
    EXPECT_EQ(header_for(jar, "http://h/a/b/c"), "long=1; tie1=1; short=1");
    // Replacing a cookie keeps its place among equals.
    set(jar, "http://h/", {"tie1=2; Path=/a"});
    set(jar, "http://h/", {"tie3=1; Path=/a"});
    EXPECT_EQ(header_for(jar, "http://h/a/x"), "tie1=2; tie3=1; short=1");
}

TEST(CookieRules, JarIsBounded) {
    CookieJar jar;
    EXPECT_FALSE(parse_set_cookie(url("http://h/"), "big=" + std::string(5000, 'x'), WallTime{}));
    for (size_t i = 0; i < CookieJar::kMaxCookiesPerDomain + 5; ++i)
        set(jar, "http://h/", {std::string("c").append(std::to_string(i)).append("=1")});
    const auto stored = jar.cookies();
    // Five more cookies than the limit are sent for one host, so c0 to c4 are evicted and c5 is
    // the oldest left. cookies() lists them oldest first.
    EXPECT_EQ(stored.size(), CookieJar::kMaxCookiesPerDomain);
    EXPECT_EQ(stored.front().name, "c5");  // the oldest went first
}

TEST(CookieRules, JarBoundToAFileSavesLastingCookies) {
    const qev_test::TempDir dir("qev-http-jar");
    const std::filesystem::path file = dir.path() / "sub" / "jar.txt";
    CookieJar jar(file);
    set(jar, "https://h/",
        {"keep=1; Max-Age=3600; Secure; HttpOnly", "session=2",
         "dom=3; Domain=h; Expires=Thu, 01 Jan 2099 00:00:00 GMT"});
    // The jar is still alive while its file is read, so saving is part of storing and does not
    // wait for the destructor.
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const std::string saved = text.str();
    // The match stops before the expiry field, since Max-Age=3600 counts from the current time and
    // has no fixed value.
    EXPECT_NE(saved.find("keep\t1\th\t/\t"), std::string::npos) << saved;
    EXPECT_NE(saved.find("\tsho\n"), std::string::npos) << saved;
    // 4070908800 is the start of 2099 in seconds. The flags are just "o" here, since dom has
    // neither Secure nor HttpOnly, whereas keep ends in "sho".
    EXPECT_NE(saved.find("dom\t3\th\t/\t4070908800\to\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find("session"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(file.parent_path() / "jar.partial"));
}
