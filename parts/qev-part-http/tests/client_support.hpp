// Helpers for client tests: waiting for a completion or a condition, and a
// stream handler that records what it is given.
#pragma once

#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "qev_part_http/client.hpp"

namespace http_test {

using namespace std::chrono_literals;

// Sends and waits for the completion (which must run exactly once).
inline qev_part_http::HttpResult send_and_wait(const qev_part_http::HttpClient& client,
                                               qev_part_http::HttpRequest request) {
    auto promise = std::make_shared<std::promise<qev_part_http::HttpResult>>();
    auto future = promise->get_future();
    client.send(std::move(request),
                [promise](qev_part_http::HttpResult r) { promise->set_value(std::move(r)); });
    if (future.wait_for(20s) != std::future_status::ready)
        return std::unexpected(qev_part_http::HttpError::Io("test: no completion"));
    return future.get();
}

// Polls `done` until it answers true or the limit passes; answers `done()`.
template <class Done>
bool eventually(Done done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
    return done();
}

inline qev_part_http::HttpResult get(const std::string& url) {
    return send_and_wait(qev_part_http::HttpClient::shared(), qev_part_http::HttpRequest::get(url));
}

struct RecordingHandler : qev_part_http::HttpStreamHandler {
    bool accept = true;
    std::optional<qev_part_http::HttpError> fail_with;
    uint16_t status = 0;
    int heads = 0;
    int chunks = 0;
    std::string body;

    bool on_head(uint16_t s, const qev_part_http::Headers&) override {
        ++heads;
        status = s;
        return accept;
    }
    std::expected<void, qev_part_http::HttpError> on_chunk(std::string_view bytes) override {
        ++chunks;
        body += bytes;
        if (fail_with) return std::unexpected(*fail_with);
        return {};
    }
};

}  // namespace http_test
