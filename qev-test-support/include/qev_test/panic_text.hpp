// The message of the programming error a piece of test code raises, for
// tests that compare it with the exact text the system defines.
#pragma once

#include <optional>
#include <string>

#include "qev/panic.hpp"

namespace qev_test {

// Runs `body` and answers the message of the qev::Panic it throws; empty when
// it returns normally. Any other exception passes through.
template <class F>
std::optional<std::string> panic_text(F&& body) {
    try {
        static_cast<F&&>(body)();
    } catch (const qev::Panic& panic) {
        return std::string(panic.what());
    }
    return std::nullopt;
}

}  // namespace qev_test
