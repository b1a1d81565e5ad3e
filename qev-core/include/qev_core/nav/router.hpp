// The router: navigation pieces register navigators, and one piece of route
// text drives them all (deep links, automation steps, route requests, links).
//
// Terms
// - Navigator: the six operations a navigation piece hands over, plus its
//   nesting depth (how many navigation contexts enclosed it at registration).
// - Deepest first: by depth descending, newest first among equal depths.
//   Outermost first: by depth ascending, in registration order among equals.
//   "The navigators after N" follow N in the outermost-first order.
// - Pending: the queued segments of a nested route that no navigator could
//   take yet; a navigator that registers later is offered them front first.
//
// Invariants
// 1. Ids start at 1 and grow by one per registration; `reset` (tree install)
//    drops every navigator, restarts ids at 1 and empties the queue.
// 2. Navigators and the observer are only ever called on a snapshot of the
//    registry with no part of the navigation state borrowed, so they may
//    register, unregister or navigate from inside the call.
// 3. The observer hears a route text only when it differs from the last one
//    reported.
// 4. Requests resolve one at a time: a request made from inside a navigator's
//    call, while another request (or the offer of the queue to a navigator
//    that registers) resolves, is deferred and resolved after it, in the
//    order made. It never replaces the queue of the request running.
//
// Warnings go to the log target "qev_core::nav". Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qev/shared_fn.hpp"

namespace qev_core::nav {

struct Navigator {
    // Makes the segment current; the empty segment goes back to the root.
    qev::SharedFn<bool(const std::string& segment)> open;
    // Goes back one step; true when something was popped.
    qev::SharedFn<bool()> pop;
    // The name that a multi-segment route's first segment selects (may be empty).
    qev::SharedFn<std::string()> name;
    // Takes the next segment of a nested route on top of what is shown.
    qev::SharedFn<bool(const std::string& segment)> accept;
    // This navigator's segments of the current route.
    qev::SharedFn<std::vector<std::string>()> route;
    // Whether the navigator is visible now.
    qev::SharedFn<bool()> is_active;
    uint64_t depth = 0;
};

using RouteObserver =
    qev::SharedFn<void(const std::string& route, const std::optional<std::string>& label)>;

// Adds the navigator, offers it the pending segments, answers its id.
uint64_t register_navigator(Navigator navigator);
// Removes every entry with the id; an unknown id does nothing.
void unregister_navigator(uint64_t id);

// Resolves a route request; true when some navigator took it. Reports the
// route change before it returns, whatever the answer. Made while another
// resolution runs, the request is deferred (invariant 4) and answers true;
// when no navigator takes it later, the warning "requested route {} did not
// match" is logged.
bool try_navigate(const std::string& route);
// Nothing when the route is the current one; otherwise `try_navigate`, with
// the warning "requested route {} did not match" when no navigator took it.
void navigate(const std::string& route);
// None with no navigator registered; otherwise the active navigators'
// segments, outermost first, formatted without a query.
std::optional<std::string> current_route();
// Asks the navigators deepest first to pop; reports the route change.
bool nav_back();

// Installs or removes the observer; the current route (or the empty text)
// becomes the last reported one, so the observer hears only later changes.
void set_route_observer(std::optional<RouteObserver> observer);
// Reports the text (and label) to the observer when it differs from the last.
void report_route(const std::string& route, const std::optional<std::string>& label = std::nullopt);
// `report_route` with the current route (the empty text when none).
void report_route_change();
// Drops every navigator, restarts ids at 1, empties the queue; the last
// route, the observer, the store and the launch link stay.
void reset();

// The queued segments, front first (for tests and diagnostics).
std::vector<std::string> pending_segments();

// Points the event pump's route-change and navigation-reset slots at this
// module.
void install_pump_slots();

}  // namespace qev_core::nav
