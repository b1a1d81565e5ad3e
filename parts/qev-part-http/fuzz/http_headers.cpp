// Response heads: every line of the input goes through libcurl's header
// callback of one transfer (against the stand-in libcurl of the tests), and
// is read as a Set-Cookie value received from a fixed URL. Body data after
// the lines may pause the transfer only once a head has been delivered:
// without one, nothing would ever take the body and resume it.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fake_libcurl.hpp"
#include "linux/worker.hpp"
#include "qev_part_http/cookie_jar.hpp"
#include "qev_part_http/url.hpp"

using namespace qev_part_http;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const LibCurl lib = fake_curl::table();
    static const Url from = *parse_url("https://www.example.com/a/b?c");
    const WallTime now{std::chrono::seconds(1700000000)};
    CurlTransfer transfer{lib, nullptr};
    transfer.url = "https://www.example.com/a/b?c";
    transfer.observer = TransferObserver([](TransferEvent) {});
    std::string_view input(reinterpret_cast<const char*>(data), size);
    while (!input.empty()) {
        const size_t end = std::min(input.find('\n'), input.size());
        std::string line(input.substr(0, end));
        input.remove_prefix(std::min(end + 1, input.size()));
        (void)parse_set_cookie(from, line, now);
        line += "\r\n";
        (void)curl_header_callback(line.data(), 1, line.size(), &transfer);
    }
    char body[] = "body";
    const size_t written = curl_write_callback(body, 1, 4, &transfer);
    if (!transfer.head_delivered && written != 0) std::abort();
    return 0;
}
