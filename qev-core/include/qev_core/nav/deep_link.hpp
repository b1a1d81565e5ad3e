// The launch deep link: a route opened once at start-up, so that the
// application starts on that page.
//
// Sources, the first that yields a value winning: the environment variable
// QEV_DEEPLINK when set, valid Unicode and not empty (read on every call);
// the process-wide posted slot (a held empty link means none, without looking
// further); the calling thread's launch link when set and not empty.
//
// The posted slot is the only state shared between threads: a mutex guards
// it, and the start-up task clears it. Everything else is per thread.
#pragma once

#include <optional>
#include <string>

namespace qev_core::nav {

std::optional<std::string> launch_deep_link();
// Navigation pieces skip restoring their stored state when this holds.
bool has_launch_deep_link();
// Takes the posted slot's link, leaving none.
std::optional<std::string> take_posted_deep_link();
// Fill the posted slot and the thread's launch link (for a desktop request
// to open a link; they only matter before the start-up task runs).
void post_deep_link(std::optional<std::string> link);
void set_launch_link(std::optional<std::string> link);

// The start-up task, posted once after DidLaunch: opens the launch link
// (warning "launch deep link {} did not match a route" at "qev_core" when no
// navigator takes it), clears the posted slot, hands the current route to
// the toolkit and re-hands it after every drain round when it changed.
void open_launch_deep_link();

}  // namespace qev_core::nav
