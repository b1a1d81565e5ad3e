// The structural error form and the small value operations callers use.
#include <gtest/gtest.h>

#include "qev_part_http/error.hpp"
#include "qev_part_http/request.hpp"
#include "qev_part_http/response.hpp"

using namespace qev_part_http;

// Pins down the text form of HttpError, the defaults of the request builder and the decoding of
// response bodies to text. The cases are independent values, with no transport or client involved.
TEST(ErrorAndValues, ErrorsWriteTheirStructuralForm) {
    EXPECT_EQ(to_string(HttpError::Io("aborted")), "Io(\"aborted\")");
    EXPECT_EQ(to_string(HttpError::Timeout()), "Timeout");
    EXPECT_EQ(to_string(HttpError::Status(404)), "Status(404)");
    EXPECT_EQ(to_string(HttpError::BadUrl("ftp://x")), "BadUrl(\"ftp://x\")");
    EXPECT_EQ(to_string(HttpError::Tls("a \"b\" \\c")), "Tls(\"a \\\"b\\\" \\\\c\")");
    EXPECT_EQ(to_string(HttpError::TooManyRedirects()), "TooManyRedirects");
}

TEST(ErrorAndValues, RequestBuilderKeepsDefaultsAndDuplicateHeaders) {
    const HttpRequest plain = HttpRequest::get("http://h/");
    EXPECT_TRUE(plain.headers.empty());
    EXPECT_TRUE(std::holds_alternative<EmptyBody>(plain.body));
    EXPECT_FALSE(plain.connect_timeout);
    EXPECT_FALSE(plain.timeout);
    // Adding the same name twice keeps both entries in call order; a map-like store would leave
    // one.
    const HttpRequest r = HttpRequest::post("http://h/").header("A", "1").header("A", "2");
    EXPECT_EQ(r.method, HttpMethod::Post);
    EXPECT_EQ(r.headers, (Headers{{"A", "1"}, {"A", "2"}}));
}

TEST(ErrorAndValues, ResponseTextReplacesIllFormedBytes) {
    HttpResponse r;
    r.body = "ok \xC3\xA9";
    EXPECT_EQ(r.text(), "ok \xC3\xA9");
    // The literal is split because "b" is a hex digit and would be read as part of the \xFF
    // escape.
    r.body =
        "a\xFF"
        "b";
    EXPECT_EQ(r.text(),
              "a\xEF\xBF\xBD"
              "b");
}
