// Authentication: challenge parsing and choice, the header values, and the
// client answering 401s from its callback and its credential cache.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "client/auth.hpp"
#include "client_support.hpp"
#include "fake_transport.hpp"
#include "qev_http_test/test_server.hpp"

using namespace qev_part_http;
using namespace std::chrono_literals;
using http_test::send_and_wait;
using qev_http_test::ServerExchange;
using qev_http_test::TestServer;

namespace {

// Feeds the values in order into one shared vector, as with a header that occurs several times in
// a response, so a later value can extend the challenge an earlier one left at the end.
std::vector<AuthChallenge> parse(std::initializer_list<std::string_view> values) {
    std::vector<AuthChallenge> out;
    for (std::string_view v : values) parse_auth_challenges(v, out);
    return out;
}

using Params = std::vector<std::pair<std::string, std::string>>;

AuthChallenge challenge(AuthScheme::Kind kind, std::string word, Params params) {
    return AuthChallenge{AuthScheme{kind, std::move(word)}, std::move(params)};
}

// The RFC 2617 example: user Mufasa at testrealm@host.com.
const UserPassword kMufasa{"Mufasa", "Circle Of Life"};
constexpr std::string_view kNonce = "dcd98b7102dd2f0e8b11d0f600bfb0c093";

// The extra parameters go after realm and nonce. They can add to those two but not remove them, so
// a challenge without a nonce has to be built with challenge() directly.
AuthChallenge digest_challenge(Params extra = {}) {
    Params p{{"realm", "testrealm@host.com"}, {"nonce", std::string(kNonce)}};
    p.insert(p.end(), extra.begin(), extra.end());
    return challenge(AuthScheme::Kind::Digest, "Digest", std::move(p));
}

// Answers 401 with `challenge` until the Authorization header equals
// `accepted`; counts the requests that carried one.
struct Guarded {
    std::string challenge;
    std::string accepted;
    // Atomic because the handler and the test body may touch it from different threads. It also
    // makes the struct impossible to copy, which is why the handler is registered by reference.
    std::atomic<int> with_credentials{0};

    void operator()(ServerExchange& e) {
        const auto sent = e.request().header("authorization");
        // Counted before the comparison, so refused values count as well: three wrong passwords
        // give 3.
        if (sent) ++with_credentials;
        if (sent && *sent == accepted) {
            e.respond(200, {}, "in");
        } else {
            e.respond(401, {{"WWW-Authenticate", challenge}}, "locked");
        }
    }
};

// The state sits behind shared pointers so that the copy captured by the callback and the object
// held by the test see the same counts. That also lets a temporary CountingCallback{} supply a
// callback that outlives it.
struct CountingCallback {
    std::shared_ptr<std::atomic<int>> asked = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<AuthQuestion>> questions =
        std::make_shared<std::vector<AuthQuestion>>();

    AuthCallback answering(std::optional<AuthAnswer> answer) const {
        return [*this, answer](const AuthQuestion& q, CredentialsResponder r) {
            // The question is recorded before it is answered, because the answer lets the request
            // go on and the test reads these records once the result has arrived.
            ++*asked;
            {
                std::lock_guard lock(*mutex);
                questions->push_back(q);
            }
            // Without an answer the responder is destroyed unused when the call returns, which is
            // how the tests produce an unanswered question.
            if (answer) std::move(r).answer(*answer);
        };
    }
};

// A server whose "/locked" answers with `challenge` until it gets
// `accepted`, and a client whose auth callback gives `answer`.
struct Locked {
    // Members are built in this order, and the client's initializer reads the callback, so the
    // callback has to be declared before the client. Destruction runs the other way and takes the
    // client down first.
    TestServer server;
    Guarded guarded;
    CountingCallback callback;
    HttpClient client;

    Locked(std::string challenge, std::string accepted, std::optional<AuthAnswer> answer)
        : guarded{std::move(challenge), std::move(accepted)},
          client(config(callback, std::move(answer))) {
        // The server calls this very object, so the counter the handler raises is the one read
        // through locked.guarded.
        server.on("/locked", std::ref(guarded));
    }
    // Static because it runs in the initializer list, before the client exists; it uses nothing
    // but the callback passed in.
    static ClientConfig config(const CountingCallback& callback, std::optional<AuthAnswer> answer) {
        ClientConfig c;
        c.on_auth = callback.answering(std::move(answer));
        return c;
    }
    // Each call is a new request through the same client, so credentials cached by one call are
    // there for the next.
    HttpResult get() { return send_and_wait(client, HttpRequest::get(server.url("/locked"))); }
};

}  // namespace

TEST(ClientAuth, ChallengesSplitOutsideQuotesAndContinueAcrossHeaders) {
    // The comma in "a,b" is quoted and splits nothing. The next comma is followed by a new scheme
    // word and starts the second challenge, while nonce="n" is a name with a value and stays with
    // Digest.
    EXPECT_EQ(parse({R"(Basic realm="a,b", Digest realm="r", nonce="n")"}),
              (std::vector{challenge(AuthScheme::Kind::Basic, "Basic", {{"realm", "a,b"}}),
                           challenge(AuthScheme::Kind::Digest, "Digest",
                                     {{"realm", "r"}, {"nonce", "n"}})}));
    // A second header that starts with a parameter continues the last challenge.
    const auto split = parse({R"(DIGEST realm="r")", R"(nonce="n", qop="auth,auth-int")"});
    ASSERT_EQ(split.size(), 1u);
    // The scheme is recognised in any case: the input spells it DIGEST.
    EXPECT_EQ(split[0].scheme.kind, AuthScheme::Kind::Digest);
    EXPECT_EQ(split[0].params, (Params{{"realm", "r"}, {"nonce", "n"}, {"qop", "auth,auth-int"}}));
    // Escapes inside quotes, a token68, an unterminated quote, an unknown scheme.
    EXPECT_EQ(
        parse({R"(Basic Realm="say \"hi\"", Negotiate abc, , X-Custom v="open)"}),
        (std::vector{challenge(AuthScheme::Kind::Basic, "Basic", {{"realm", R"(say "hi")"}}),
                     challenge(AuthScheme::Kind::Negotiate, "Negotiate", {{"token68", "abc"}}),
                     challenge(AuthScheme::Kind::Other, "X-Custom", {{"v", "\"open"}})}));
    // A parameter with no challenge before it has nothing to attach to and is dropped; an empty
    // value adds nothing.
    EXPECT_TRUE(parse({"", R"(realm="orphan")"}).empty());
}

TEST(ClientAuth, DigestOverBasicOverBearerAndTheLastOfEqualsWins) {
    // The realms within a row differ, so the realm alone tells which challenge was chosen. An
    // empty chosen_realm means that none may be chosen.
    struct Case {
        std::string header;
        bool transport_answers;
        std::optional<std::string> chosen_realm;
    };
    const Case cases[] = {
        {R"(Basic realm="b", Digest realm="d", nonce="n")", false, "d"},
        {R"(Bearer realm="t", Basic realm="b")", false, "b"},
        {R"(Basic realm="one", Basic realm="two")", false, "two"},
        {R"(Ntlm realm="x", Bearer realm="t")", false, "t"},
        {R"(Digest realm="d", nonce="n", Bearer realm="t", Basic realm="b")", true, "t"},
        {R"(Basic realm="b")", true, std::nullopt},
    };
    for (const Case& c : cases) {
        // When the transport answers itself, Digest and Basic are passed over. The fifth row
        // therefore yields "t" although a Digest challenge is offered, and the last row yields
        // nothing.
        const auto chosen = choose_challenge(parse({c.header}), c.transport_answers);
        // Checks presence first, so that the realm is read only from a challenge that exists.
        ASSERT_EQ(chosen.has_value(), c.chosen_realm.has_value()) << c.header;
        if (chosen) EXPECT_EQ(chosen->param("realm"), c.chosen_realm) << c.header;
    }
}

TEST(ClientAuth, DigestValues) {
    // Without qop the response is the hash of three parts: the hashed user, realm and password,
    // the nonce, and the hashed method and path. The client nonce "x" plays no part and does not
    // appear, and MD5 is named although the challenge gave no algorithm.
    const auto plain =
        digest_authorization(digest_challenge(), "GET", "/dir/index.html", kMufasa, "x");
    EXPECT_EQ(plain, R"(Digest username="Mufasa", realm="testrealm@host.com", )"
                     R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", )"
                     R"(algorithm=MD5, response="670fd8c2df070c60b045671b8b24ff02")");
    // "auth" is picked from the list although "auth-int" comes first. The response then also
    // covers the count, the client nonce and the qop, so it differs from the plain one for the
    // same user and path.
    const auto qop =
        digest_authorization(digest_challenge({{"qop", "auth-int, auth"},
                                               {"opaque", "5ccc069c403ebaf9f0171e9517f40e41"}}),
                             "GET", "/dir/index.html", kMufasa, "0a4f113b");
    // The whole string is compared, so the order of the fields and which of them are quoted are
    // fixed here too: qop and nc are bare, cnonce and opaque are quoted.
    EXPECT_EQ(qop, R"(Digest username="Mufasa", realm="testrealm@host.com", )"
                   R"(nonce="dcd98b7102dd2f0e8b11d0f600bfb0c093", uri="/dir/index.html", )"
                   R"(algorithm=MD5, response="6629fae49393a05397450978507c4ef1", qop=auth, )"
                   R"(nc=00000001, cnonce="0a4f113b", opaque="5ccc069c403ebaf9f0171e9517f40e41")");
    // Only auth-int offered: the plain form.
    EXPECT_EQ(digest_authorization(digest_challenge({{"qop", "auth-int"}}), "GET",
                                   "/dir/index.html", kMufasa, "x"),
              plain);
    // The algorithm is matched in any case and echoed as given.
    const auto lower = digest_authorization(digest_challenge({{"algorithm", "md5"}}), "GET",
                                            "/dir/index.html", kMufasa, "x");
    ASSERT_TRUE(lower);
    // The response is the same as in the plain form; just the spelling of the algorithm name
    // changes.
    EXPECT_NE(lower->find("algorithm=md5, response=\"670fd8c2df070c60b045671b8b24ff02\""),
              std::string::npos);
    const auto sha = digest_authorization(digest_challenge({{"algorithm", "SHA-256"}}), "GET", "/",
                                          kMufasa, "x");
    ASSERT_TRUE(sha);
    // The expected response is built step by step from digest_hex, once with the name in lower
    // case and otherwise in upper case, so this also relies on that function ignoring case.
    EXPECT_NE(sha->find("response=\"" +
                        *digest_hex(
                            "sha-256",
                            *digest_hex("SHA-256", "Mufasa:testrealm@host.com:Circle Of Life") +
                                ":" + std::string(kNonce) + ":" + *digest_hex("SHA-256", "GET:/")) +
                        "\""),
              std::string::npos);
    // What cannot be answered.
    for (const AuthChallenge& c :
         {digest_challenge({{"algorithm", "MD5-sess"}}), digest_challenge({{"algorithm", ""}}),
          challenge(AuthScheme::Kind::Digest, "Digest", {{"realm", "r"}})})
        EXPECT_FALSE(digest_authorization(c, "GET", "/", kMufasa, "x"));
    // The qop form needs a client nonce. Without one there is no value at all, rather than a fall
    // back to the plain form.
    EXPECT_FALSE(digest_authorization(digest_challenge({{"qop", "auth"}}), "GET", "/", kMufasa,
                                      std::nullopt));
}

TEST(ClientAuth, DigestQuotedValuesAreEscaped) {
    const auto value =
        digest_authorization(challenge(AuthScheme::Kind::Digest, "Digest",
                                       {{"realm", R"(a"b)"}, {"nonce", "n"}, {"opaque", R"(o\p)"}}),
                             "GET", "/", UserPassword{R"(us"er\)", "pw"}, "x");
    ASSERT_TRUE(value);
    EXPECT_NE(value->find(R"(username="us\"er\\", realm="a\"b", )"), std::string::npos) << *value;
    EXPECT_NE(value->find(R"(opaque="o\\p")"), std::string::npos) << *value;
}

TEST(ClientAuth, BasicValueAndRandomClientNonces) {
    EXPECT_EQ(basic_credentials("Aladdin", "open sesame"), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
    // A colon in the user name is neither refused nor escaped: the encoded text is a:b:c.
    EXPECT_EQ(basic_credentials("a:b", "c"), "Basic YTpiOmM=");
    const auto a = random_cnonce();
    const auto b = random_cnonce();
    ASSERT_TRUE(a && b);
    // Sixteen lower-case hex digits, that is 64 bits, so two equal values in a row would in
    // practice mean that the source is not random.
    EXPECT_EQ(a->size(), 16u);
    EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(*a, *b);
}

TEST(ClientAuth, CallbackAnswerIsRetriedAndCachedAfterSuccess) {
    Locked locked(R"(Basic realm="r")", basic_credentials("u", "p"), UserPassword{"u", "p"});
    const CountingCallback& callback = locked.callback;
    const auto first = locked.get();
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, "in");
    // Stops here if nothing was asked, since front() on an empty vector is undefined.
    ASSERT_EQ(callback.asked->load(), 1);
    // Read without the mutex: the callback recorded the question before answering it, and the
    // result came after the answer.
    const AuthQuestion& q = callback.questions->front();
    EXPECT_EQ(q.url, locked.server.url("/locked"));
    EXPECT_EQ(q.host, "127.0.0.1");
    EXPECT_EQ(q.port, locked.server.port());
    EXPECT_EQ(q.realm, "r");
    EXPECT_EQ(q.scheme.kind, AuthScheme::Kind::Basic);
    // Counts the answers already tried for this request, so the first question carries 0.
    EXPECT_EQ(q.attempts, 0u);
    EXPECT_FALSE(q.proxy);

    // The cache answers the next challenge of that origin and realm.
    const auto second = locked.get();
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(second->status, 200);
    EXPECT_EQ(callback.asked->load(), 1);
    // One from the retry of the first request and one from the second request, while the callback
    // was still asked just once.
    EXPECT_EQ(locked.guarded.with_credentials.load(), 2);
}

TEST(ClientAuth, TheFourth401IsDelivered) {
    // No answer given here can produce the header value "never", so every try is refused.
    Locked locked(R"(Basic realm="r")", "never", UserPassword{"u", "wrong"});
    const CountingCallback& callback = locked.callback;
    const auto result = locked.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(result->body, "locked");
    // One request without credentials is followed by three questions, each with its own retry.
    // That makes four requests, and the last 401 goes to the caller with its body.
    EXPECT_EQ(callback.asked->load(), 3);
    EXPECT_EQ(locked.guarded.with_credentials.load(), 3);
    std::vector<uint32_t> attempts;
    for (const AuthQuestion& q : *callback.questions) attempts.push_back(q.attempts);
    EXPECT_EQ(attempts, (std::vector<uint32_t>{0, 1, 2}));
    // Refused credentials are not cached: the next request asks again.
    (void)locked.get();
    // The second request starts again with three questions of its own: 3 + 3 = 6.
    EXPECT_EQ(callback.asked->load(), 6);
}

TEST(ClientAuth, PasswordsGoOutOnlyInTheFormTheServerAskedFor) {
    // A user and password answer to NTLM, Negotiate or an unknown scheme is
    // never sent as Basic: the 401 is delivered.
    for (const char* header :
         {"NTLM", "Negotiate", R"(X-Token realm="r")", R"(Bearer realm="r")"}) {
        // Server, client and counts are new for each scheme, so nothing cached or counted carries
        // over.
        Locked locked(header, "never", UserPassword{"u", "secret"});
        const auto result = locked.get();
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->status, 401) << header;
        // The callback is still asked, but its answer does not fit the scheme. No retry goes out,
        // so the server has seen a single request.
        EXPECT_EQ(locked.callback.asked->load(), 1) << header;
        EXPECT_EQ(locked.server.received().size(), 1u) << header;
    }
    // A bearer token answers a Basic challenge with a Bearer value.
    EXPECT_EQ(Locked(R"(Basic realm="r")", "Bearer tok", BearerToken{"tok"}).get()->status, 200);
}

TEST(ClientAuth, DigestChallengeIsAnsweredWithAFreshClientNonce) {
    TestServer server;
    // Guards the list, which the handler fills while it serves a request.
    std::mutex mutex;
    std::vector<std::string> sent;
    server.on("/d", [&](ServerExchange& e) {
        // Takes any Authorization value, because the client nonce is random and the right response
        // cannot be written down beforehand. The test inspects the recorded value instead.
        if (auto a = e.request().header("authorization")) {
            std::lock_guard lock(mutex);
            sent.push_back(*a);
            e.respond(200);
        } else {
            e.respond(401, {{"WWW-Authenticate", R"(Digest realm="r", nonce="n", qop="auth")"}});
        }
    });
    ClientConfig config;
    config.on_auth = CountingCallback{}.answering(UserPassword{"u", "p"});
    const HttpClient client(config);
    EXPECT_EQ(send_and_wait(client, HttpRequest::get(server.url("/d?x=1")))->status, 200);
    ASSERT_EQ(sent.size(), 1u);
    // The uri field holds the path together with its query, as in the request line; a server
    // hashing the full target would refuse a value made from "/d" alone.
    EXPECT_TRUE(sent[0].starts_with(R"(Digest username="u", realm="r", nonce="n", uri="/d?x=1", )"))
        << sent[0];
    const size_t at = sent[0].find("cnonce=\"");
    ASSERT_NE(at, std::string::npos);
    // Skips the 8 characters of cnonce=" so that the position of the next quote is the length of
    // the value.
    EXPECT_EQ(sent[0].substr(at + 8).find('"'), 16u);
}

TEST(ClientAuth, CancelFailsAndAnUnansweredQuestionDelivers) {
    // A cancelled question turns the request into an error, unlike an unanswered one, which hands
    // over the 401 as a normal response.
    EXPECT_EQ(Locked(R"(Basic realm="r")", "never", AuthCancel{}).get().error(),
              HttpError::Cancelled());
    Locked dropped(R"(Basic realm="r")", "never", std::nullopt);  // the responder is dropped
    const auto result = dropped.get();
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(result->body, "locked");
    // Without a callback the 401 is the response.
    EXPECT_EQ(
        send_and_wait(HttpClient(ClientConfig{}), HttpRequest::get(dropped.server.url("/locked")))
            ->status,
        401);
}

TEST(ClientAuth, ATokenThatWouldBreakTheHeaderFailsWithoutShowingIt) {
    // Sent as it is, the line break in the token would end the Authorization line and start a
    // second header.
    Locked locked(R"(Bearer realm="r")", "never", BearerToken{"sec\r\nX-Injected: ret"});
    const auto result = locked.get();
    ASSERT_FALSE(result);
    // The message is a fixed text, so the token does not reach logs through the error.
    EXPECT_EQ(result.error(), HttpError::Io("a request header contains CR or LF"));
    // The one request is the first, without credentials; the retry fails before it reaches the
    // server.
    EXPECT_EQ(locked.server.received().size(), 1u);
}

TEST(ClientAuth, ProxyChallengeRetriesWithProxyAuthorization) {
    auto transport = std::make_shared<http_test::FakeTransport>();
    ClientConfig config;
    config.transport = transport;
    config.on_auth = CountingCallback{}.answering(UserPassword{"u", "p"});
    const HttpClient client(config);
    // Shared with the completion callback, so the promise stays alive for a late result even if a
    // failed assertion leaves the test early.
    auto done = std::make_shared<std::promise<HttpResult>>();
    auto future = done->get_future();
    auto request = HttpRequest::get("http://origin.test/");
    // A value set by the caller, in lower case, that the retry has to replace rather than send
    // alongside the new one.
    request.headers.push_back({"proxy-authorization", "stale"});
    client.send(std::move(request), [done](HttpResult r) { done->set_value(std::move(r)); });
    ASSERT_EQ(transport->started(), 1u);
    // The head alone sets off the retry: no body or end of the first transfer is delivered.
    transport->transfer(0)->deliver(transfer_event::Head{
        407, {{"Proxy-Authenticate", R"(Basic realm="proxy")"}}, "http://origin.test/", 0});
    // Has to hold before transfer(1) is used below.
    ASSERT_EQ(transport->started(), 2u);
    const Headers& retried = transport->transfer(1)->request.headers;
    // Names are compared without regard to case, so a leftover lower-case header would be counted
    // and give 2.
    EXPECT_EQ(std::count_if(retried.begin(), retried.end(),
                            [](const Header& h) {
                                return equals_ignoring_ascii_case(h.name, "proxy-authorization");
                            }),
              1);
    EXPECT_EQ(find_header(retried, "Proxy-Authorization"), basic_credentials("u", "p"));
    // Credentials meant for the proxy must not reach the origin under its own header.
    EXPECT_FALSE(find_header(retried, "Authorization"));
    transport->transfer(1)->deliver(transfer_event::Head{200, {}, "http://origin.test/", 0});
    transport->transfer(1)->deliver(transfer_event::Finished{});
    transport->transfer(1)->deliver(transfer_event::Done{});
    // The bounded wait makes a lost completion fail the test, where get() alone would block
    // forever.
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get()->status, 200);
}

TEST(ClientAuth, TransportCredentialsQuestion) {
    struct Recorder : TransportResponder {
        std::mutex mutex;
        std::vector<TransportVerdict> verdicts;
        void verdict(TransportVerdict v) override {
            std::lock_guard lock(mutex);
            verdicts.push_back(std::move(v));
        }
    };
    auto caps = http_test::FakeTransport::defaults();
    // With this flag the transport handles authentication itself and puts its question to the
    // client as an event, instead of the client reading a 401.
    caps.flags[TransportCapabilities::kTransportAnswersAuth] = true;
    // Runs one question through a new client and returns the verdicts it drew. An empty callback
    // stands for a client that has none configured.
    const auto ask = [&](std::optional<AuthCallback> callback, uint8_t scheme) {
        auto transport = std::make_shared<http_test::FakeTransport>(caps);
        ClientConfig config;
        config.transport = transport;
        config.on_auth = std::move(callback);
        const HttpClient client(config);
        client.send(HttpRequest::get("http://h.test/"), [](HttpResult) {});
        auto responder = std::make_shared<Recorder>();
        transport->transfer(0)->deliver(
            transfer_event::CredentialsRequest{"h.test", "r", {}, scheme, 80, false, responder});
        // Ends the transfer, which lets go of the exchange.
        transport->transfer(0)->deliver(transfer_event::Failed{HttpError::Io("end")});
        // Read right after the events, so the verdict has to be given by the time the deliver
        // calls return.
        std::lock_guard lock(responder->mutex);
        return responder->verdicts;
    };
    const auto given = ask(CountingCallback{}.answering(UserPassword{"u", "p"}), 1);
    ASSERT_EQ(given.size(), 1u);
    EXPECT_EQ(given[0].kind, TransportVerdict::Kind::Credentials);
    EXPECT_EQ(given[0].credentials, (UserPassword{"u", "p"}));
    EXPECT_EQ(ask(CountingCallback{}.answering(AuthCancel{}), 0)[0].kind,
              TransportVerdict::Kind::Cancel);
    // A dropped responder still yields a verdict, the same as having no callback, so the transport
    // is not left waiting.
    EXPECT_EQ(ask(CountingCallback{}.answering(std::nullopt), 0)[0].kind,
              TransportVerdict::Kind::Default);
    EXPECT_EQ(ask(std::nullopt, 0)[0].kind, TransportVerdict::Kind::Default);
    // The answer that gave Credentials for scheme 1 gives Default for scheme 3, so the password is
    // not handed over.
    EXPECT_EQ(ask(CountingCallback{}.answering(UserPassword{"u", "p"}), 3)[0].kind,
              TransportVerdict::Kind::Default);
}
