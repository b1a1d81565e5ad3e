// Programming errors and the one containment helper.
//
// A programming error (misuse of the framework, a broken invariant, a stale
// key) throws `qev::Panic` with the exact message. Code that C calls into, and
// the places where the framework contains failures (posted tasks, event
// handlers, lifecycle handlers, toolkit callbacks), run their body inside
// `qev::contain` (or its short form `qev::guard`): the failure becomes a text
// for the site's reporter, the site's reset hook runs, and the caller gets
// the site's fallback answer. No exception leaves the helper.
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

// The cause reported for a failure that carries no text, unless the site
// names its own.
inline constexpr std::string_view kUnknownPanic = "unknown panic";

// The text of the exception in flight, or `no_text` when it carries none
// (an empty message, or a thrown value that is not text). Must be called
// from inside a catch block.
std::string describe_current_exception(std::string_view no_text = kUnknownPanic);

// What a containment site does besides reporting: the cause it gives a
// failure without text, and the hook that puts the caller's state back in
// order after the report (none when null).
struct ContainmentSite {
    std::string_view no_text = kUnknownPanic;
    void (*reset)() = nullptr;
};

// Runs `body` and answers its result. When it throws, the failure's text is
// handed to `report`, then `site.reset` runs, and `fallback` is answered. A
// reporter or a reset hook that fails has nowhere left to report to and is
// ignored; running out of memory while describing the failure ends the
// process.
template <class R, class Body, class Report>
R contain(const ContainmentSite& site, R fallback, Body&& body, Report&& report) noexcept {
    std::string text;
    try {
        return std::forward<Body>(body)();
    } catch (...) {
        try {
            text = describe_current_exception(site.no_text);
        } catch (...) {
            std::terminate();
        }
    }
    try {
        std::forward<Report>(report)(std::string_view(text));
    } catch (...) {
    }
    if (site.reset != nullptr) {
        try {
            site.reset();
        } catch (...) {
        }
    }
    return fallback;
}

// The short form for bodies without an answer and sites without a reset
// hook: true when the body finished normally.
template <class Body, class Report>
bool guard(Body&& body, Report&& report) noexcept {
    return contain(
        ContainmentSite{}, false,
        [&] {
            std::forward<Body>(body)();
            return true;
        },
        std::forward<Report>(report));
}

}  // namespace qev
