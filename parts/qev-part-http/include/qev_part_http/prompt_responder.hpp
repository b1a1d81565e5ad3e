// The answer channels handed to the client's application callbacks (redirect,
// credentials, trust). Each answers one pending question once; dropping it
// unanswered, or the client's decision time limit running out, gives the
// question's default answer: Follow for a redirect, AuthDecline for
// credentials, TrustAnswer::Default for a chain.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "qev_part_http/auth.hpp"
#include "qev_part_http/client_core.hpp"

namespace qev_part_http {

class Exchange;

using PromptAnswer = std::variant<RedirectAnswer, AuthAnswer, TrustAnswer>;

class PromptResponder {
  public:
    PromptResponder(std::weak_ptr<Exchange> exchange, uint64_t prompt)
        : exchange_(std::move(exchange)), prompt_(prompt) {}
    PromptResponder(PromptResponder&& other) noexcept;
    PromptResponder& operator=(PromptResponder&& other) noexcept;
    PromptResponder(const PromptResponder&) = delete;
    PromptResponder& operator=(const PromptResponder&) = delete;
    ~PromptResponder();

  protected:
    void give(std::optional<PromptAnswer> answer);

  private:
    std::weak_ptr<Exchange> exchange_;
    uint64_t prompt_ = 0;
    bool pending_ = true;
};

class RedirectResponder : public PromptResponder {
  public:
    using PromptResponder::PromptResponder;
    void answer(RedirectAnswer answer) && { give(answer); }
};

class CredentialsResponder : public PromptResponder {
  public:
    using PromptResponder::PromptResponder;
    void answer(AuthAnswer answer) && { give(std::move(answer)); }
};

class TrustResponder : public PromptResponder {
  public:
    using PromptResponder::PromptResponder;
    void answer(TrustAnswer answer) && { give(answer); }
};

}  // namespace qev_part_http
