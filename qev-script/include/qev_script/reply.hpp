// The outcome of one automation step, as the executor, the step runner and
// the server produce it and the server writes it as one reply line.
#pragma once

#include <optional>
#include <string>

namespace qev_script {

struct Reply {
    bool ok = false;
    // The failure message; absent on success.
    std::optional<std::string> error;
    // The step failed in a way that may pass when tried again.
    bool retryable = false;
    // The PNG bytes of a capture, in base64; only after a capture step.
    std::optional<std::string> png_base64;
    // Set with `ok` when a capture step gave up because this environment
    // cannot capture.
    bool screenshot_unsupported = false;

    static Reply success() { return Reply{.ok = true}; }
    static Reply fail(std::string message, bool retryable) {
        return Reply{.ok = false, .error = std::move(message), .retryable = retryable};
    }

    friend bool operator==(const Reply&, const Reply&) = default;
};

}  // namespace qev_script
