// The answer channel handed to a redirect callback. Answer once; dropping it
// unanswered counts as `RedirectAnswer::Follow`, as does the client's
// decision time limit running out.
#pragma once

#include <cstdint>
#include <memory>

#include "qev_part_http/client_core.hpp"

namespace qev_part_http {

class Exchange;

class RedirectResponder {
public:
    RedirectResponder(std::weak_ptr<Exchange> exchange, uint64_t prompt)
        : exchange_(std::move(exchange)), prompt_(prompt) {}
    RedirectResponder(RedirectResponder&& other) noexcept;
    RedirectResponder& operator=(RedirectResponder&& other) noexcept;
    RedirectResponder(const RedirectResponder&) = delete;
    RedirectResponder& operator=(const RedirectResponder&) = delete;
    ~RedirectResponder();

    void answer(RedirectAnswer answer) &&;

private:
    std::weak_ptr<Exchange> exchange_;
    uint64_t prompt_ = 0;
    bool pending_ = true;
};

}  // namespace qev_part_http
