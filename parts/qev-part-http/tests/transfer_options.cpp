// The easy-handle options of a transfer, in order, with their values.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_libcurl.hpp"
#include "linux/worker.hpp"

using namespace qev_part_http;
using fake_curl::SetOption;
namespace opt = curl::opt;

namespace {

// The smallest start record: no headers, no total timeout, no identity. Tests add to it just what
// they examine.
StartRecord record(std::string method, PreparedBody body = prepared::Empty{},
                   std::chrono::nanoseconds connect = std::chrono::milliseconds(1500)) {
    StartRecord r;
    r.request.method = std::move(method);
    r.request.url = "http://h/";
    r.request.body = std::move(body);
    r.request.connect_timeout = connect;
    r.id = 1;
    return r;
}

// Builds the transfer against the fake table and returns the options it set, in call order.
// Numbers are recorded as decimal text, callbacks as "fn" and other pointers as "ptr". The result
// is a copy, so it outlives the transfer, which is destroyed on return.
std::vector<SetOption> options_of(StartRecord r) {
    const LibCurl lib = fake_curl::table();
    auto built = build_transfer(lib, r);
    EXPECT_TRUE(built);
    return fake_curl::state().options;
}

// Cuts off the common options, whose last one is the progress data pointer, and leaves those for
// method and body. That option must be in the list, so this does not fit a WebSocket handshake,
// which never sets it.
std::vector<SetOption> tail_after_progress(const std::vector<SetOption>& all) {
    auto it = std::find_if(all.begin(), all.end(),
                           [](const SetOption& o) { return o.option == opt::kXferInfoData; });
    return std::vector<SetOption>(it + 1, all.end());
}

// A stream whose size is not known beforehand and which ends at the first read. The slot is
// shared, so copies of the result refer to the same reader.
prepared::Stream unknown_length_stream() {
    auto slot = std::make_shared<BodyStreamSlot>();
    struct Nothing : BodyReader {
        std::expected<size_t, std::string> read(std::span<char>) override { return 0; }
    };
    slot->reader = std::make_unique<Nothing>();
    return prepared::Stream{std::nullopt, slot};
}

}  // namespace

// Other tests address options by their position in this list, so a change in the order affects
// them as well. kNoProgress must be 0 or libcurl would not call the progress function, and
// following redirects is turned off in libcurl.
TEST(TransferOptions, CommonOptionsComeInTheirFixedOrder) {
    const auto all = options_of(record("GET"));
    const std::vector<SetOption> expected = {
        {opt::kUrl, "http://h/"},    {opt::kNoSignal, "1"},
        {opt::kFollowLocation, "0"}, {opt::kHeaderFunction, "fn"},
        {opt::kHeaderData, "ptr"},   {opt::kConnectTimeoutMs, "1500"},
        {opt::kWriteFunction, "fn"}, {opt::kWriteData, "ptr"},
        {opt::kBufferSize, "65536"}, {opt::kLowSpeedLimit, "1"},
        {opt::kLowSpeedTime, "1"},   {opt::kHttpVersion, "4"},
        {opt::kNoProgress, "0"},     {opt::kXferInfoFunction, "fn"},
        {opt::kXferInfoData, "ptr"},
    };
    EXPECT_EQ(all, expected);
}

// In this mode libcurl performs the upgrade and then leaves the connection to the caller, so the
// write, low-speed and progress options are absent. The sub-protocols are joined into one header
// line after the request's own.
TEST(TransferOptions, WebSocketHandshakeIsConnectOnlyWithTheSubProtocolsLast) {
    StartRecord r = record("GET");
    r.websocket = true;
    r.request.url = "ws://h/";
    r.request.headers = {{"A", "1"}};
    r.request.ws_protocols = {"chat", "v2"};
    const auto all = options_of(std::move(r));
    const std::vector<SetOption> expected = {
        {opt::kUrl, "ws://h/"},       {opt::kNoSignal, "1"},     {opt::kFollowLocation, "0"},
        {opt::kHeaderFunction, "fn"}, {opt::kHeaderData, "ptr"}, {opt::kConnectTimeoutMs, "1500"},
        {opt::kConnectOnly, "2"},     {opt::kHttpHeader, "ptr"},
    };
    EXPECT_EQ(all, expected);
    EXPECT_EQ(fake_curl::state().header_lines,
              (std::vector<std::string>{"A: 1", "Sec-WebSocket-Protocol: chat, v2"}));
}

// The fraction is cut off, so 1500 ms gives 1. Both 200 ms and 0 would give 0, which switches
// libcurl's low-speed check off, so they are raised to 1.
TEST(TransferOptions, LowSpeedTimeIsWholeSecondsAtLeastOne) {
    const struct {
        std::chrono::nanoseconds connect;
        std::string ms, low_speed;
    } cases[] = {
        {std::chrono::milliseconds(200), "200", "1"},
        {std::chrono::milliseconds(1500), "1500", "1"},
        {std::chrono::seconds(30), "30000", "30"},
        {std::chrono::nanoseconds(0), "0", "1"},
    };
    for (const auto& c : cases) {
        const auto all = options_of(record("GET", prepared::Empty{}, c.connect));
        // Positions 5 and 10 hold for records without a total timeout, which would move the later
        // options by one.
        EXPECT_EQ(all[5], (SetOption{opt::kConnectTimeoutMs, c.ms}));
        EXPECT_EQ(all[10], (SetOption{opt::kLowSpeedTime, c.low_speed}));
    }
}

TEST(TransferOptions, TotalTimeoutAddsTimeoutAfterConnectTimeout) {
    StartRecord r = record("GET");
    r.total_timeout = std::chrono::milliseconds(2500);
    const auto all = options_of(std::move(r));
    // The total timeout takes position 6, and the write function moves from there to 7.
    EXPECT_EQ(all[6], (SetOption{opt::kTimeoutMs, "2500"}));
    EXPECT_EQ(all[7], (SetOption{opt::kWriteFunction, "fn"}));
}

// Upload mode makes libcurl send PUT, so a GET with a body has to set its method back afterwards,
// while PUT needs no such step. HEAD drops its body altogether.
TEST(TransferOptions, MethodAndBodyOptions) {
    const auto bytes = prepared::Bytes{std::make_shared<const std::string>("abc")};
    const struct {
        const char* method;
        PreparedBody body;
        std::vector<SetOption> tail;
    } cases[] = {
        {"GET", prepared::Empty{}, {}},
        {"DELETE", prepared::Empty{}, {{opt::kCustomRequest, "DELETE"}}},
        {"HEAD", prepared::Empty{}, {{opt::kNoBody, "1"}}},
        {"HEAD", bytes, {{opt::kNoBody, "1"}}},
        {"PUT",
         bytes,
         {{opt::kUpload, "1"},
          {opt::kReadFunction, "fn"},
          {opt::kReadData, "ptr"},
          {opt::kInFileSizeLarge, "3"}}},
        {"GET",
         bytes,
         {{opt::kUpload, "1"},
          {opt::kReadFunction, "fn"},
          {opt::kReadData, "ptr"},
          {opt::kInFileSizeLarge, "3"},
          {opt::kCustomRequest, "GET"}}},
        {"POST",
         prepared::Empty{},
         {{opt::kPost, "1"},
          {opt::kReadFunction, "fn"},
          {opt::kReadData, "ptr"},
          {opt::kPostFieldSizeLarge, "0"}}},
        {"POST",
         unknown_length_stream(),
         {{opt::kPost, "1"},
          {opt::kReadFunction, "fn"},
          {opt::kReadData, "ptr"},
          {opt::kPostFieldSizeLarge, "-1"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tail_after_progress(options_of(record(c.method, c.body))), c.tail) << c.method;
    }
}

TEST(TransferOptions, HeadersBecomeOneListSetLast) {
    StartRecord r = record("GET");
    // The value of B has a zero byte in the middle. libcurl takes header lines as C strings and
    // would cut it there, so the whole header is left out. The empty value of C is kept as "C: ".
    r.request.headers = {{"A", "1"}, {"B", std::string("x\0y", 3)}, {"C", ""}};
    const auto all = options_of(std::move(r));
    EXPECT_EQ(fake_curl::state().header_lines, (std::vector<std::string>{"A: 1", "C: "}));
    EXPECT_EQ(all.back(), (SetOption{opt::kHttpHeader, "ptr"}));
}

// The recorded lines cover both lists, so the split shows in the options: kHeaderOpt 1 tells
// libcurl to keep the lists apart, and the credentials go to the proxy and not to the target
// server.
TEST(TransferOptions, ProxyCredentialsGoOnTheProxyListOnly) {
    StartRecord r = record("GET");
    r.request.headers = {{"A", "1"}, {"Proxy-Authorization", "Basic eDp5"}};
    const auto all = options_of(std::move(r));
    EXPECT_EQ(fake_curl::state().header_lines,
              (std::vector<std::string>{"A: 1", "Proxy-Authorization: Basic eDp5"}));
    ASSERT_GE(all.size(), 3u);
    EXPECT_EQ(std::vector<SetOption>(all.end() - 3, all.end()),
              (std::vector<SetOption>{
                  {opt::kHttpHeader, "ptr"}, {opt::kHeaderOpt, "1"}, {opt::kProxyHeader, "ptr"}}));
}

// The certificate is handed over from memory, so its type has to be named as well, followed by the
// password that opens it.
TEST(TransferOptions, ClientIdentityIsPassedAsBlob) {
    StartRecord r = record("GET");
    r.identity = ClientIdentity{std::make_shared<const std::string>("p12"), "secret"};
    const auto all = options_of(std::move(r));
    const std::vector<SetOption> tail(all.end() - 3, all.end());
    EXPECT_EQ(tail, (std::vector<SetOption>{{opt::kSslCertBlob, "ptr"},
                                            {opt::kSslCertType, "P12"},
                                            {opt::kKeyPasswd, "secret"}}));
}

TEST(TransferOptions, StartFailuresLeaveNoHandleAlive) {
    const LibCurl lib = fake_curl::table();
    // Runs one failing build and checks that no handle remains. The record is passed by reference,
    // and its observer must not be moved out before the build has succeeded.
    const auto fails_with = [&](StartRecord r, const HttpError& error) {
        r.observer = TransferObserver([](TransferEvent) {});
        auto built = build_transfer(lib, r);
        ASSERT_FALSE(built);
        EXPECT_EQ(built.error(), error);
        EXPECT_EQ(fake_curl::state().live_handles, 0);
        EXPECT_TRUE(r.observer.has_value()) << "the failure must still reach the observer";
    };
    StartRecord nul_url = record("GET");
    // The length of 11 is given because the text would otherwise end at the zero byte. The error
    // must carry all 11 characters, including the part a C string would lose.
    nul_url.request.url = std::string("http://h/\0x", 11);
    fails_with(std::move(nul_url), HttpError::BadUrl(std::string("http://h/\0x", 11)));
    // A method with a zero byte cannot be passed as a C string and is reported as unsupported.
    fails_with(record(std::string("GE\0T", 4)), HttpError::Unsupported());
    // A file body is opened when the transfer is built, so a file missing by then fails here. This
    // message includes the system's error number.
    fails_with(record("PUT", prepared::File{"/nonexistent/qev", 1}),
               HttpError::Io("No such file or directory (os error 2)"));
    auto stream = unknown_length_stream();
    // An empty slot means that the reader was already taken. A stream can be sent once, so a
    // second use fails and does not send an empty body.
    stream.slot->reader.reset();
    fails_with(record("PUT", stream), HttpError::Io("the request body stream was already sent"));
}
