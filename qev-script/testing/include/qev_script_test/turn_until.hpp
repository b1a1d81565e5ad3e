// Turning a test's main loop, whatever it is, until a condition holds or a
// deadline passes.
#pragma once

#include <chrono>
#include <functional>

namespace script_test {

// Runs `turn` repeatedly until `done` answers true or the deadline passes;
// answers `done()`.
inline bool turn_until(const std::function<bool()>& done, const std::function<void()>& turn,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        turn();
    }
    return true;
}

}  // namespace script_test
