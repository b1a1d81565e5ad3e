// Preparation: URL validation and normal form, header merging, the jar's
// Cookie header, bodies and multipart framing, refused header text.
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <fstream>

#include "qev_part_http/prepare.hpp"

using namespace qev_part_http;

namespace {

// A core without transport: preparation never touches it.
ClientCore make_core(Headers defaults = {}) {
    // Value initialisation clears the fields that are not set below. Each core gets its own jar,
    // so cookies do not pass from one test to the next.
    ClientCore core{};
    core.default_headers = std::move(defaults);
    core.cookie_jar = std::make_shared<CookieJar>();
    core.connect_timeout = std::chrono::seconds(30);
    return core;
}

// Reads the stream to its end through a buffer of the given size. The small default makes one body
// span many reads, which exposes errors where a piece ends in the middle of a header or boundary.
// It uses up the reader, so a stream can be drained once.
std::string drain(const prepared::Stream& stream, size_t room = 7) {
    // The reader in the slot is shared state guarded by this mutex, so the lock is held for the
    // whole read.
    std::lock_guard lock(stream.slot->mutex);
    std::string out;
    std::vector<char> buf(room);
    for (;;) {
        auto n = stream.slot->reader->read(buf);
        EXPECT_TRUE(n);
        // Zero bytes marks the end. An error is reported by the check above and also ends the
        // loop, which would otherwise go on for ever.
        if (!n || *n == 0) return out;
        out.append(buf.data(), *n);
    }
}

}  // namespace

// Spaces around the URL go, scheme and host become lower case, and an empty path becomes "/".
TEST(RequestPreparation, UrlIsTrimmedAndNormalised) {
    const ClientCore core = make_core();
    auto p = prepare_request(core, HttpRequest::get(" HTTP://ExAmple.COM "), SchemeFamily::Http);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->url, "http://example.com/");
    EXPECT_EQ(p->method, "GET");
    // The request names no connect timeout, so the core's value is taken over.
    EXPECT_EQ(p->connect_timeout, std::chrono::seconds(30));
    // The two escaped bytes are the UTF-8 form of a single letter, u with two dots. A host outside
    // ASCII is turned into its Punycode form, while the path stays as it was.
    auto idn =
        prepare_request(core, HttpRequest::get("https://\xC3\xBC.example/p"), SchemeFamily::Http);
    ASSERT_TRUE(idn);
    EXPECT_EQ(idn->url, "https://xn--tda.example/p");
}

TEST(RequestPreparation, BadUrlCarriesTheUntrimmedOriginal) {
    const ClientCore core = make_core();
    // In order: foreign scheme, empty host, no scheme, no scheme with spaces around it, and a
    // WebSocket scheme where HTTP is expected. The error for " nourl " must keep its spaces.
    for (const char* text : {"ftp://x/", "http:///p", "nourl", " nourl ", "ws://h/"}) {
        auto p = prepare_request(core, HttpRequest::get(text), SchemeFamily::Http);
        ASSERT_FALSE(p) << text;
        EXPECT_EQ(p.error(), HttpError::BadUrl(text));
    }
    // The scheme family chosen by the caller decides which schemes pass, so wss is accepted here
    // although ws was refused above.
    EXPECT_TRUE(prepare_request(core, HttpRequest::get("wss://h/"), SchemeFamily::WebSocket));
}

// Names are compared without regard to case, so "accept" displaces the default "Accept". The
// remaining defaults come first, then the request's headers in their own spelling.
TEST(RequestPreparation, DefaultHeadersGiveWayToRequestHeaders) {
    const ClientCore core = make_core({{"User-Agent", "qev"}, {"Accept", "*/*"}});
    auto p = prepare_request(core, HttpRequest::get("http://h/").header("accept", "text/plain"),
                             SchemeFamily::Http);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->headers, (Headers{{"User-Agent", "qev"}, {"accept", "text/plain"}}));
}

// Withholding drops Authorization, Cookie and Proxy-Authorization from the defaults in any letter
// case. The dropped default cookie no longer counts as one set by the caller, so the jar adds
// "a=1" after User-Agent.
TEST(RequestPreparation, WithheldDefaultCredentialsStayOutButTheJarStillServes) {
    const ClientCore core = make_core({{"Authorization", "Bearer d"},
                                       {"cookie", "d=1"},
                                       {"Proxy-Authorization", "Basic p"},
                                       {"User-Agent", "qev"}});
    core.cookie_jar->store_set_cookies(*parse_url("http://h/"), {{"Set-Cookie", "a=1"}});
    auto p = prepare_request(core, HttpRequest::get("http://h/"), SchemeFamily::Http,
                             DefaultCredentials::Withheld);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->headers, (Headers{{"User-Agent", "qev"}, {"Cookie", "a=1"}}));
}

// A Cookie header from the caller, in any letter case, replaces the jar's value; the two are not
// merged.
TEST(RequestPreparation, JarSuppliesCookieUnlessCallerSetsOne) {
    const ClientCore core = make_core();
    core.cookie_jar->store_set_cookies(*parse_url("http://h/"), {{"Set-Cookie", "a=1"}});
    auto with_jar = prepare_request(core, HttpRequest::get("http://h/"), SchemeFamily::Http);
    EXPECT_EQ(with_jar->headers, (Headers{{"Cookie", "a=1"}}));
    auto own = prepare_request(core, HttpRequest::get("http://h/").header("COOKIE", "mine=2"),
                               SchemeFamily::Http);
    EXPECT_EQ(own->headers, (Headers{{"COOKIE", "mine=2"}}));
}

// CR or LF would end the header line early and let the rest be read as a header of its own. Either
// character alone is enough for refusal, in the name as well as in the value.
TEST(RequestPreparation, LineBreaksInHeaderTextAreRefused) {
    const ClientCore core = make_core();
    for (const Header& h :
         {Header{"X", "a\r\nInjected: 1"}, Header{"X\nY", "v"}, Header{"X", "\r"}}) {
        auto p = prepare_request(core, HttpRequest::get("http://h/").header(h.name, h.value),
                                 SchemeFamily::Http);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), HttpError::Io("a request header contains CR or LF"));
    }
    // Line breaks inside a URL are refused too; just the failure is checked here, not its kind.
    EXPECT_FALSE(prepare_request(core, HttpRequest::get("http://h/a\r\nX: 1"), SchemeFamily::Http));
    // A multipart part's header text is refused the same way.
    for (const MultipartPart& part :
         {MultipartPart{"f\r\nX-Injected: 1", std::nullopt, std::nullopt, std::string("x")},
          MultipartPart{"f", std::string("a\n.txt"), std::nullopt, std::string("x")},
          MultipartPart{"f", std::nullopt, std::string("text/plain\r"), std::string("x")}}) {
        HttpRequest r = HttpRequest::post("http://h/");
        r.body = MultipartBody{"B", {part}};
        auto p = prepare_request(core, r, SchemeFamily::Http);
        ASSERT_FALSE(p);
        EXPECT_EQ(p.error(), HttpError::Io("a request header contains CR or LF"));
    }
}

TEST(RequestPreparation, MultipartFramingIsExactAndLengthMatches) {
    const ClientCore core = make_core();
    // Prepares a POST with the fixed boundary "B", which makes the framing predictable to the
    // byte.
    const auto frame = [&](std::vector<MultipartPart> parts, Headers headers = {}) {
        HttpRequest r = HttpRequest::post("http://h/");
        r.headers = std::move(headers);
        r.body = MultipartBody{"B", std::move(parts)};
        auto p = prepare_request(core, r, SchemeFamily::Http);
        EXPECT_TRUE(p);
        return std::move(*p);
    };
    // The first body has 61 bytes: 5 for the opening boundary line, 44 for the part header and
    // blank line, 3 for the content, 2 for its line break and 7 for the closing line. With no
    // parts just those last 7 remain. In the third case quotes and backslashes in the name are
    // escaped, and empty content keeps its line break.
    const struct {
        std::vector<MultipartPart> parts;
        std::string bytes;
    } cases[] = {
        {{{"f", std::nullopt, std::nullopt, std::string("xyz")}},
         "--B\r\nContent-Disposition: form-data; name=\"f\"\r\n\r\nxyz\r\n--B--\r\n"},
        {{}, "--B--\r\n"},
        {{{"a\"b\\", std::string("n.txt"), std::string("text/plain"), std::string("")}},
         "--B\r\nContent-Disposition: form-data; name=\"a\\\"b\\\\\"; filename=\"n.txt\"\r\n"
         "Content-Type: text/plain\r\n\r\n\r\n--B--\r\n"},
    };
    for (const auto& c : cases) {
        PreparedRequest p = frame(c.parts);
        const auto& stream = std::get<prepared::Stream>(p.body);
        EXPECT_EQ(drain(stream), c.bytes);
        // The length is fixed before anything is read and must equal the bytes really produced, or
        // the announced body size would be wrong.
        EXPECT_EQ(stream.length, c.bytes.size());
        EXPECT_EQ(p.headers.back(), (Header{"Content-Type", "multipart/form-data; boundary=B"}));
    }
    // A content type set by the caller, in any letter case, suppresses the generated one, so the
    // caller must name the same boundary.
    PreparedRequest own = frame({}, {{"content-type", "multipart/mixed; boundary=B"}});
    EXPECT_EQ(own.headers, (Headers{{"content-type", "multipart/mixed; boundary=B"}}));
}

TEST(RequestPreparation, FilePartsAndFileBodiesAreOpenedAtPreparation) {
    const ClientCore core = make_core();
    // A writable array, because mkstemp replaces the X characters in place with the name it chose.
    char path[] = "/tmp/qev-http-prepare-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "0123456789", 10), 10);
    close(fd);

    HttpRequest r = HttpRequest::post("http://h/");
    r.body = MultipartBody{"B", {{"f", std::nullopt, std::nullopt, std::filesystem::path(path)}}};
    auto p = prepare_request(core, r, SchemeFamily::Http);
    ASSERT_TRUE(p);
    const auto& stream = std::get<prepared::Stream>(p->body);
    // Ten bytes of file content need at least three reads of four, so the file is continued across
    // calls.
    const std::string bytes = drain(stream, 4);
    EXPECT_NE(bytes.find("\r\n\r\n0123456789\r\n--B--"), std::string::npos);
    // The announced length has to include the file's size as found during preparation.
    EXPECT_EQ(stream.length, bytes.size());

    r.body = FileBody{path};
    auto file = prepare_request(core, r, SchemeFamily::Http);
    ASSERT_TRUE(file);
    EXPECT_EQ(std::get<prepared::File>(file->body).size, 10u);
    // From here on the same path no longer exists, so preparing it again must fail at once and not
    // later during sending. That holds for a plain file body and for a file inside a multipart
    // body.
    unlink(path);

    auto missing = prepare_request(core, r, SchemeFamily::Http);
    EXPECT_EQ(missing.error(), HttpError::Io("No such file or directory"));
    r.body = MultipartBody{"B", {{"f", std::nullopt, std::nullopt, std::filesystem::path(path)}}};
    EXPECT_EQ(prepare_request(core, r, SchemeFamily::Http).error(),
              HttpError::Io("No such file or directory"));
}

// The bytes are held by shared pointer, so this equality compares addresses: a copy with the same
// "abc" would fail.
TEST(RequestPreparation, BytesAndStreamsAreSharedNotCopied) {
    const ClientCore core = make_core();
    HttpRequest r = HttpRequest::put("http://h/");
    r.body = bytes_body("abc");
    auto p = prepare_request(core, r, SchemeFamily::Http);
    EXPECT_EQ(std::get<prepared::Bytes>(p->body).bytes, std::get<BytesBody>(r.body).bytes);
    EXPECT_EQ(p->method, "PUT");
}
