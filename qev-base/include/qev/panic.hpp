// Programming errors and the failure guard.
//
// A programming error (misuse of the framework, a broken invariant, a stale
// key) throws `qev::Panic` with the exact message. Code that C calls into, and
// the places where the framework contains failures, run their body inside
// `qev::guard`, which turns any exception into a text for a reporter.
#pragma once

#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace qev {

class Panic : public std::logic_error {
public:
    explicit Panic(const std::string& message) : std::logic_error(message) {}
    explicit Panic(const char* message) : std::logic_error(message) {}
};

[[noreturn]] void panic(std::string message);

// The text of the exception in flight ("unknown panic" when it carries none).
// Must be called from inside a catch block.
std::string describe_current_exception();

// Runs `body`; any exception it throws is caught and its text handed to
// `report`. Returns true when the body finished normally.
template <class Body, class Report>
bool guard(Body&& body, Report&& report) noexcept {
    std::string text;
    try {
        std::forward<Body>(body)();
        return true;
    } catch (...) {
        try {
            text = describe_current_exception();
        } catch (...) {
            std::terminate();  // out of memory while describing a failure
        }
    }
    try {
        std::forward<Report>(report)(std::string_view(text));
    } catch (...) {
        // A reporter that fails has nowhere left to report to.
    }
    return false;
}

}  // namespace qev
