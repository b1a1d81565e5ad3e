// Redirects followed by the client: limits, method and header rules, cookies
// across hops, Location handling, and the redirect callback.
#include <gtest/gtest.h>

#include "client/exchange.hpp"
#include "client_support.hpp"
#include "qev_http_test/test_server.hpp"

using namespace qev_part_http;
using namespace std::chrono_literals;
using http_test::get;
using http_test::send_and_wait;
using qev_http_test::ServerExchange;
using qev_http_test::TestServer;

namespace {

// /hop/N redirects to /hop/N-1; /hop/0 answers 200.
void chain(TestServer& server, int length) {
    // Each hop points one lower, so a request for /hop/N costs exactly N redirects: /hop/10 takes
    // ten and /hop/11 eleven. The loop starts at 1 because /hop/0 must end the chain, not extend
    // it.
    for (int n = 1; n <= length; ++n)
        server.respond("/hop/" + std::to_string(n), 302,
                       {{"Location", "/hop/" + std::to_string(n - 1)}});
    server.respond("/hop/0", 200, {}, "end");
}

// Gives a request a body, a header that describes that body, and X-Keep, which has nothing to do
// with it. The assignment replaces the whole header list, so headers set earlier are lost; add
// extra ones after this call.
HttpRequest with_body(HttpRequest r) {
    r.body = bytes_body("payload");
    r.headers = {{"Content-Type", "text/plain"}, {"X-Keep", "1"}};
    return r;
}

}  // namespace

TEST(ClientRedirects, TenAreFollowedTheEleventhFails) {
    TestServer server;
    chain(server, 11);
    auto ten = get(server.url("/hop/10"));
    ASSERT_TRUE(ten) << ten.error();
    EXPECT_EQ(ten->status, 200);
    EXPECT_EQ(ten->body, "end");
    EXPECT_EQ(ten->url, server.url("/hop/0"));
    // The count is of redirects followed, not of requests made: eleven requests reach the server
    // here, /hop/10 down to /hop/0, and ten are counted.
    EXPECT_EQ(ten->metrics->redirect_count, 10u);
    EXPECT_EQ(get(server.url("/hop/11")).error(), HttpError::TooManyRedirects());

    // A limit of zero and a disabled policy differ. With Limited(0) the first redirect is already
    // one too many and the result is an error; with Disabled the 302 itself is the successful
    // result.
    ClientConfig none;
    none.redirect_policy = RedirectPolicy::Limited(0);
    EXPECT_EQ(send_and_wait(HttpClient(none), HttpRequest::get(server.url("/hop/1"))).error(),
              HttpError::TooManyRedirects());
    ClientConfig disabled;
    disabled.redirect_policy = RedirectPolicy::Disabled();
    EXPECT_EQ(send_and_wait(HttpClient(disabled), HttpRequest::get(server.url("/hop/1")))->status,
              302);
}

TEST(ClientRedirects, MethodRulesPerStatus) {
    TestServer server;
    server.on("/echo", qev_http_test::echo);
    for (int status : {302, 303, 307})
        server.respond(std::string("/").append(std::to_string(status)), status,
                       {{"Location", "/echo"}});
    // Each row gives the request, the redirecting path, and what must arrive at /echo. A 302 turns
    // POST into GET and drops the body, but leaves PUT and its body alone; a 307 keeps both; a 303
    // leaves HEAD as HEAD. The URLs are empty until the loop fills them in.
    const struct {
        HttpRequest request;
        const char* path;
        const char* method;
        bool keeps_body;
    } cases[] = {
        {with_body(HttpRequest::post("")), "/302", "GET", false},
        {with_body(HttpRequest::post("")), "/307", "POST", true},
        {with_body(HttpRequest::put("")), "/302", "PUT", true},
        {HttpRequest::head(""), "/303", "HEAD", false},
        {HttpRequest::get(""), "/303", "GET", false},
    };
    for (const auto& c : cases) {
        HttpRequest r = c.request;
        r.url = server.url(c.path);
        ASSERT_TRUE(send_and_wait(HttpClient::shared(), r)) << c.path;
        // The redirecting path was requested first, so the last record is the request at the
        // target; the /echo check confirms it. The record is copied so that it does not depend on
        // the list it came from.
        const auto last = server.received().back();
        EXPECT_EQ(last.path, "/echo");
        EXPECT_EQ(last.method, c.method) << c.path;
        EXPECT_EQ(last.body, c.keeps_body ? "payload" : "") << c.path << " " << c.method;
        // Content-Type must go when the body goes, since it would then describe nothing. The HEAD
        // and GET rows had neither to begin with.
        EXPECT_EQ(last.header("content-type").has_value(), c.keeps_body) << c.path;
        // This tests the method first asked for, not the one that arrived: a POST that became a
        // GET must still carry X-Keep. The HEAD and GET rows are built without with_body and so
        // have no such header.
        if (r.method != HttpMethod::Head && r.method != HttpMethod::Get) {
            EXPECT_EQ(last.header("x-keep"), "1");
        }
    }
}

TEST(ClientRedirects, CredentialsStayWithinTheOrigin) {
    // Two servers running at once have two origins: /away crosses from one to the other, while
    // /near stays on the first.
    TestServer server, other;
    other.on("/echo", qev_http_test::echo);
    server.on("/echo", qev_http_test::echo);
    server.respond("/away", 302, {{"Location", other.url("/echo")}});
    server.respond("/near", 302, {{"Location", "/echo"}});
    // Three credentials and one ordinary header. X-Other is the control: its arrival at the other
    // server shows that credentials are picked out, rather than all headers being dropped.
    const auto request = [](std::string url) {
        return HttpRequest::get(std::move(url))
            .header("Cookie", "c=1")
            .header("Authorization", "Bearer t")
            .header("Proxy-Authorization", "Basic p")
            .header("X-Other", "o");
    };
    ASSERT_TRUE(send_and_wait(HttpClient::shared(), request(server.url("/away"))));
    const auto away = other.received().back();
    EXPECT_FALSE(away.header("cookie"));
    EXPECT_FALSE(away.header("authorization"));
    EXPECT_FALSE(away.header("proxy-authorization"));
    EXPECT_EQ(away.header("x-other"), "o");
    ASSERT_TRUE(send_and_wait(HttpClient::shared(), request(server.url("/near"))));
    const auto near = server.received().back();
    EXPECT_EQ(near.header("cookie"), "c=1");
    EXPECT_EQ(near.header("authorization"), "Bearer t");
    // Proxy credentials are for a proxy: the transport never sends them to the origin.
    EXPECT_FALSE(near.header("proxy-authorization"));
    // Since no server gets to see Proxy-Authorization, its redirect rule is checked by calling
    // redirect_request directly; nothing is sent to a.test. The host is the same in both cases,
    // but going from http to https changes the scheme and thus the origin, so only the first keeps
    // the header.
    const auto from = *parse_url("http://a.test/x");
    const auto proxy_header = [&](const char* to) {
        return find_header(
                   redirect_request(request("http://a.test/x"), 302, from, *parse_url(to)).headers,
                   "proxy-authorization")
            .has_value();
    };
    EXPECT_TRUE(proxy_header("http://a.test/y"));
    EXPECT_FALSE(proxy_header("https://a.test/y"));

    // The client's default headers are held to the same rule.
    const HttpClient client(ClientConfig{
        .default_headers = {{"Authorization", "Bearer d"}, {"Cookie", "d=1"}, {"X-Other", "o"}}});
    ASSERT_TRUE(send_and_wait(client, HttpRequest::get(server.url("/away"))));
    const auto defaults_away = other.received().back();
    EXPECT_FALSE(defaults_away.header("cookie"));
    EXPECT_FALSE(defaults_away.header("authorization"));
    EXPECT_EQ(defaults_away.header("x-other"), "o");
    // The last request this server saw is /away itself, before the redirect. It shows that the
    // default headers were really sent, so their absence at the other server means they were
    // removed on the way.
    EXPECT_EQ(server.received().back().header("authorization"), "Bearer d");
}

TEST(ClientRedirects, CookieSetOnARedirectReachesItsTarget) {
    TestServer server;
    server.on("/echo", qev_http_test::echo);
    // The cookie comes with the 302, not with the final response, so the jar must take it in
    // before the next request is built. Path=/ makes it apply to /echo.
    server.respond("/login", 302, {{"Set-Cookie", "session=abc; Path=/"}, {"Location", "/echo"}});
    HttpClient client{ClientConfig{}};  // a jar of its own
    ASSERT_TRUE(send_and_wait(client, HttpRequest::get(server.url("/login"))));
    // The request set no Cookie header of its own, so this value can only have come from the jar.
    EXPECT_EQ(server.received().back().header("cookie"), "session=abc");
}

TEST(ClientRedirects, LocationHandling) {
    TestServer server;
    // A Location that the client cannot follow, here one with another scheme and one without a
    // host, is not an error: the 301 is delivered as the result, with its own body.
    server.respond("/ftp", 301, {{"Location", "ftp://files.example/x"}}, "ftp body");
    server.respond("/garbage", 301, {{"Location", "http://"}}, "garbage body");
    // With two Location headers the first one counts. No response is set up for /second, so
    // following it could not yield the body "first".
    server.respond("/two", 302, {{"Location", "/first"}, {"Location", "/second"}});
    server.respond("/first", 200, {}, "first");
    // The reference is resolved against the folder of the current path: /a/b/rel lies in /a/b/,
    // one level up is /a/, and the result is /a/x?y with the query kept.
    server.respond("/a/b/rel", 302, {{"Location", "../x?y"}});
    server.on("/x", qev_http_test::echo);
    const auto ftp = get(server.url("/ftp"));
    EXPECT_EQ(ftp->status, 301);
    EXPECT_EQ(ftp->body, "ftp body");
    const auto garbage = get(server.url("/garbage"));
    EXPECT_EQ(garbage->status, 301);
    EXPECT_EQ(garbage->body, "garbage body");
    EXPECT_EQ(get(server.url("/two"))->body, "first");
    const auto relative = get(server.url("/a/b/rel"));
    EXPECT_EQ(relative->url, server.url("/a/x?y"));
    EXPECT_EQ(server.received().back().target, "/a/x?y");
}

TEST(ClientRedirects, RedirectCallbackDecides) {
    TestServer server;
    server.respond("/moved", 302, {{"Location", "/target"}}, "moved body");
    server.respond("/target", 200, {}, "target");
    std::vector<RedirectInfo> seen;
    std::mutex mutex;
    // Builds a client whose callback gives the chosen answer, or none for nullopt. The answer is
    // captured by value because it is a parameter of this lambda, and a reference to it would
    // dangle once the client is returned.
    const auto client_answering = [&](std::optional<RedirectAnswer> answer) {
        ClientConfig config;
        config.on_redirect =
            RedirectCallback([&, answer](const RedirectInfo& info, RedirectResponder r) {
                {
                    std::lock_guard lock(mutex);
                    seen.push_back(info);
                }
                // Answering consumes the responder. Without an answer it is destroyed when the
                // callback returns, which is what the last case of this test relies on.
                if (answer) std::move(r).answer(*answer);
            });
        return HttpClient(config);
    };
    const auto follow = send_and_wait(client_answering(RedirectAnswer::Follow),
                                      HttpRequest::post(server.url("/moved")));
    EXPECT_EQ(follow->body, "target");
    EXPECT_EQ(follow->metrics->redirect_count, 1u);
    // Checked before the other clients run, because they append to the same list.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].from, server.url("/moved"));
    EXPECT_EQ(seen[0].to, server.url("/target"));
    // The callback sees the method of the request about to be made: the POST has already become a
    // GET under the 302 rule.
    EXPECT_EQ(seen[0].method, "GET");
    EXPECT_EQ(seen[0].status, 302);
    // Here the count is of redirects followed before this one, so it is 0, while the metrics of
    // the finished exchange say 1.
    EXPECT_EQ(seen[0].count, 0u);

    const auto deliver = send_and_wait(client_answering(RedirectAnswer::Deliver),
                                       HttpRequest::get(server.url("/moved")));
    EXPECT_EQ(deliver->status, 302);
    EXPECT_EQ(deliver->body, "moved body");
    EXPECT_EQ(send_and_wait(client_answering(RedirectAnswer::Cancel),
                            HttpRequest::get(server.url("/moved")))
                  .error(),
              HttpError::Cancelled());
    // A responder dropped unanswered follows.
    EXPECT_EQ(
        send_and_wait(client_answering(std::nullopt), HttpRequest::get(server.url("/moved")))->body,
        "target");
}

TEST(ClientRedirects, UnansweredCallbackFollowsAfterTheDecisionLimit) {
    TestServer server;
    server.respond("/moved", 302, {{"Location", "/target"}});
    server.respond("/target", 200, {}, "target");
    // The responder has to stay alive as well as unanswered: dropping it would make the client
    // follow at once, and the time limit would not be tested. The callback shares ownership of the
    // list.
    auto kept = std::make_shared<std::vector<RedirectResponder>>();
    std::mutex mutex;
    ClientConfig config;
    config.decision_timeout = 200ms;
    config.on_redirect = RedirectCallback([&, kept](const RedirectInfo&, RedirectResponder r) {
        std::lock_guard lock(mutex);
        kept->push_back(std::move(r));  // never answered
    });
    const auto started = std::chrono::steady_clock::now();
    const auto result = send_and_wait(HttpClient(config), HttpRequest::get(server.url("/moved")));
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->body, "target");
    // The lower bound shows that the client did wait for the decision. It sits 10 ms under the 200
    // ms limit to leave room for timer rounding.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 190ms);
    std::lock_guard lock(mutex);
    kept->clear();  // answering after the fact is ignored
}

TEST(ClientRedirects, MultipartIsSentAgainButAStreamOnlyOnce) {
    TestServer server;
    server.on("/echo", qev_http_test::echo);
    // A 307 keeps the method and the body, so the body has to be sent a second time. That is what
    // sets the two kinds of body in this test apart.
    server.respond("/again", 307, {{"Location", "/echo"}});
    HttpRequest form = HttpRequest::post(server.url("/again"));
    form.body = MultipartBody{"B", {{"f", std::nullopt, std::nullopt, std::string("xyz")}}};
    auto sent = send_and_wait(HttpClient::shared(), form);
    ASSERT_TRUE(sent) << sent.error();
    EXPECT_EQ(server.received().back().path, "/echo");
    // Looks for the content of the part rather than comparing the whole body, which also holds the
    // multipart framing.
    EXPECT_NE(server.received().back().body.find("xyz"), std::string::npos);

    // Yields a single byte and then reports the end with 0. It has no way to start over, so once
    // read it cannot supply the body for a second request.
    struct Once : BodyReader {
        bool sent = false;
        std::expected<size_t, std::string> read(std::span<char> buf) override {
            if (sent) return 0;
            sent = true;
            buf[0] = 's';
            return 1;
        }
    };
    HttpRequest streamed = HttpRequest::post(server.url("/again"));
    streamed.body = stream_body(std::make_unique<Once>(), 1);
    // The first request uses up the stream and the 307 then asks for the body again. The exchange
    // must fail with this error rather than send an empty or shortened body to /echo.
    EXPECT_EQ(send_and_wait(HttpClient::shared(), streamed).error(),
              HttpError::Io("the request body stream was already sent"));
}
