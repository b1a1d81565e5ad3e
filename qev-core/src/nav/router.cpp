// The navigator registry, route resolution and the route observer.
#include "qev_core/nav/router.hpp"

#include <algorithm>
#include <deque>
#include <memory>
#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev/log.hpp"
#include "qev_core/nav/route.hpp"
#include "qev_core/tree/event_pump.hpp"

namespace qev_core::nav {
namespace {

// Keeps a thread's navigators and turns route text into calls on them. try_navigate empties the
// segment queue and parses the text; a route of at most one segment goes to the deepest navigator
// that opens it, a longer one to resolve_nested, which queues the later segments for inner
// navigators, even ones registered meanwhile. Requests made during a resolution wait in
// `deferred`. Afterwards the observer hears of a changed route. Closures are called from
// snapshots, outside the borrows, because they may change the registry.
constexpr const char* kTarget = "qev_core::nav";

// Snapshots share the navigator, so one that is unregistered in the middle of a loop stays alive
// until the loop's snapshot goes.
struct Entry {
    uint64_t id = 0;
    std::shared_ptr<const Navigator> navigator;
};
using Snapshot = std::vector<Entry>;

struct NavigationState {
    qev::BorrowCell<std::vector<Entry>> navigators{"the navigator registry"};
    qev::BorrowCell<std::deque<std::string>> pending{"the pending route segments"};
    qev::BorrowCell<std::string> last_route{"the last reported route"};
    qev::BorrowCell<std::optional<RouteObserver>> observer{"the route observer"};
    // Requests made while another is being resolved, oldest first.
    qev::BorrowCell<std::deque<std::string>> deferred{"the deferred route requests"};
    // How many resolutions (requests, and offers to a new navigator) run now.
    uint32_t resolving = 0;
    uint64_t next_id = 1;
};

// Each thread has its own registry, queue and observer; a navigator registered on one thread is
// not seen on another.
NavigationState& state() {
    thread_local NavigationState navigation;
    return navigation;
}

Snapshot snapshot() {
    return *state().navigators.borrow();
}

// The reversal makes the later registration win among equal depths: A at depth 0, then B and C at
// depth 1, come out as C, B, A.
Snapshot deepest_first(Snapshot entries) {
    std::reverse(entries.begin(), entries.end());
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.navigator->depth > b.navigator->depth;
    });
    return entries;
}

// Equal depths keep their registration order, so the same three come out as A, B, C.
Snapshot outermost_first(Snapshot entries) {
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.navigator->depth < b.navigator->depth;
    });
    return entries;
}

// The navigators that follow `navigator` in the outermost-first order.
Snapshot after(const Snapshot& entries, const std::shared_ptr<const Navigator>& navigator) {
    Snapshot ordered = outermost_first(entries);
    auto found = std::find_if(ordered.begin(), ordered.end(),
                              [&](const Entry& e) { return e.navigator == navigator; });
    // A navigator that has left the registry has no followers. Those of equal depth registered
    // later do count: after B comes C.
    if (found == ordered.end()) return {};
    return Snapshot(std::next(found), ordered.end());
}

// A navigator without this closure counts as refusing; the helpers below treat their missing
// closures alike.
bool call_open(const Navigator& n, const std::string& segment) {
    return n.open && n.open(segment);
}
bool call_accept(const Navigator& n, const std::string& segment) {
    return n.accept && n.accept(segment);
}
bool call_pop(const Navigator& n) {
    return n.pop && n.pop();
}
bool call_is_active(const Navigator& n) {
    return n.is_active && n.is_active();
}
std::string call_name(const Navigator& n) {
    return n.name ? n.name() : std::string();
}

// Takes the front segment off the queue.
std::optional<std::string> take_pending_front() {
    auto pending = state().pending.borrow_mut();
    if (pending->empty()) return std::nullopt;
    std::string front = std::move(pending->front());
    pending->pop_front();
    return front;
}

void restore_pending_front(std::string segment) {
    state().pending.borrow_mut()->push_front(std::move(segment));
}

void set_pending(std::deque<std::string> segments) {
    // Declared outside the block, so the old segments are released after the borrow has ended.
    std::deque<std::string> previous;
    {
        auto pending = state().pending.borrow_mut();
        previous = std::exchange(*pending, std::move(segments));
    }
}

// Offers the queue's front to the navigator until it refuses or the queue
// is empty. The segment leaves the queue while it is offered, so that a
// navigator built by the accepting one is offered the segments after it; a
// refused segment goes back to the front.
void offer_pending(const Navigator& navigator) {
    while (std::optional<std::string> front = take_pending_front()) {
        if (!call_accept(navigator, *front)) {
            restore_pending_front(std::move(*front));
            return;
        }
    }
}

std::optional<std::string> take_deferred() {
    auto deferred = state().deferred.borrow_mut();
    if (deferred->empty()) return std::nullopt;
    std::string route = std::move(deferred->front());
    deferred->pop_front();
    return route;
}

// Marks a resolution as running: a request made inside it (a navigator that
// navigates from its `open` or `accept`) is deferred until the outermost
// resolution has finished, so it cannot replace the queue under it.
class Resolving {
  public:
    // A count and not a flag, because a navigator registered during a request opens a second
    // scope; when that one ends, the request is still running.
    Resolving() { ++state().resolving; }
    ~Resolving() { --state().resolving; }
    Resolving(const Resolving&) = delete;
    Resolving& operator=(const Resolving&) = delete;
};

bool resolution_running() {
    return state().resolving > 0;
}

// Resolves the deferred requests in the order they were made, once no
// resolution runs; one that no navigator takes is logged, as nobody else
// hears its answer.
void resolve_deferred() {
    if (resolution_running()) return;
    // try_navigate ends by calling this function again, so an inner call may drain the queue. The
    // order holds, since a request leaves the front before it is resolved.
    while (std::optional<std::string> route = take_deferred()) {
        if (!try_navigate(*route)) QEV_WARN(kTarget, "requested route {} did not match", *route);
    }
}

// The first registered navigator whose name is `name`, or null.
std::shared_ptr<const Navigator> named(const Snapshot& entries, const std::string& name) {
    for (const Entry& e : entries) {
        if (call_name(*e.navigator) == name) return e.navigator;
    }
    return nullptr;
}

bool open_first(const Snapshot& entries, const std::string& segment) {
    for (const Entry& e : entries) {
        if (call_open(*e.navigator, segment)) return true;
    }
    return false;
}

bool resolve_nested(const Route& route) {
    const std::string& first = route.segments.front();
    // For "shop/item/7", `first` is "shop" and `rest` holds "item" and "7".
    std::deque<std::string> rest(std::next(route.segments.begin()), route.segments.end());
    const Snapshot entries = snapshot();

    if (std::shared_ptr<const Navigator> found = named(entries, first)) {
        // Filled before a closure is called, because going back to a root may register navigators,
        // and these take from the queue as they register.
        set_pending(std::move(rest));
        Snapshot inner = after(entries, found);
        // Innermost pages go back to their roots before the outer ones.
        for (auto it = inner.rbegin(); it != inner.rend(); ++it) call_open(*it->navigator, "");
        // The calls above may have added or removed navigators, so the registry is read again and
        // the name looked up afresh. If the name is gone, the route still counts as taken.
        const Snapshot fresh = snapshot();
        found = named(fresh, first);
        if (!found) return true;
        // Each navigator takes segments until it refuses one, which is then offered to the next.
        // What nobody accepts stays queued for navigators registered later.
        for (const Entry& e : after(fresh, found)) offer_pending(*e.navigator);
        return true;
    }

    set_pending(std::move(rest));
    std::shared_ptr<const Navigator> opened;
    for (const Entry& e : entries) {
        if (call_open(*e.navigator, first)) {
            opened = e.navigator;
            break;
        }
    }
    if (!opened) {
        // Without this, a navigator registered later would be offered segments of a route that
        // failed.
        set_pending({});
        return false;
    }
    // The new snapshot includes navigators that the `open` call registered. Only active ones are
    // offered segments, so a hidden branch does not take them.
    for (const Entry& e : after(snapshot(), opened)) {
        if (call_is_active(*e.navigator)) offer_pending(*e.navigator);
    }
    return true;
}

}  // namespace

uint64_t register_navigator(Navigator navigator) {
    NavigationState& s = state();
    const uint64_t id = s.next_id++;
    auto shared = std::make_shared<const Navigator>(std::move(navigator));
    // Added before its `accept` is called, so a snapshot taken inside that call already includes
    // it.
    s.navigators.borrow_mut()->push_back(Entry{id, shared});
    {
        // The scope must end before resolve_deferred, which returns at once while a resolution
        // runs.
        Resolving scope;
        offer_pending(*shared);
    }
    resolve_deferred();
    return id;
}

void unregister_navigator(uint64_t id) {
    std::vector<Entry> removed;
    {
        auto navigators = state().navigators.borrow_mut();
        // The partition is stable because registration order decides between navigators of equal
        // depth. An unknown id removes nothing.
        auto split = std::stable_partition(navigators->begin(), navigators->end(),
                                           [id](const Entry& e) { return e.id != id; });
        removed.assign(std::make_move_iterator(split), std::make_move_iterator(navigators->end()));
        navigators->erase(split, navigators->end());
    }
    // The removed closures are released here, outside the borrow.
}

bool try_navigate(const std::string& text) {
    if (resolution_running()) {
        state().deferred.borrow_mut()->push_back(text);
        // Here true means queued, not matched; a mismatch is logged later by resolve_deferred.
        return true;
    }
    bool taken = false;
    {
        Resolving scope;
        const Route route = parse_route(text);
        // Drops segments an earlier route left behind, before a navigator is asked.
        set_pending({});
        if (route.segments.empty()) {
            // Text without segments, such as "" or "/", is offered as an empty segment, deepest
            // navigator first.
            taken = open_first(deepest_first(snapshot()), "");
        } else if (route.segments.size() == 1) {
            taken = open_first(deepest_first(snapshot()), route.segments.front());
        } else {
            taken = resolve_nested(route);
        }
    }
    // Reported before the deferred requests run, so the observer hears of this route ahead of
    // theirs. If nothing changed, report_route stays silent.
    report_route_change();
    resolve_deferred();
    return taken;
}

void navigate(const std::string& route) {
    // With no navigators the current route is nullopt, which equals no text, so the request is
    // still tried.
    if (current_route() == route) return;
    if (!try_navigate(route)) QEV_WARN(kTarget, "requested route {} did not match", route);
}

std::optional<std::string> current_route() {
    const Snapshot entries = snapshot();
    if (entries.empty()) return std::nullopt;
    std::vector<std::string> segments;
    // An active outer navigator giving "shop" and an inner one giving "item" and "7" make
    // "shop/item/7". An empty registry gives nullopt, while navigators that add no segment give an
    // empty string.
    for (const Entry& e : outermost_first(entries)) {
        if (!call_is_active(*e.navigator)) continue;
        if (!e.navigator->route) continue;
        for (std::string& segment : e.navigator->route()) segments.push_back(std::move(segment));
    }
    return format_route(segments);
}

bool nav_back() {
    bool popped = false;
    // Only one navigator pops for each call: the deepest one able to.
    for (const Entry& e : deepest_first(snapshot())) {
        if (call_pop(*e.navigator)) {
            popped = true;
            break;
        }
    }
    report_route_change();
    return popped;
}

void set_route_observer(std::optional<RouteObserver> observer) {
    std::optional<RouteObserver> previous;
    {
        auto slot = state().observer.borrow_mut();
        previous = std::exchange(*slot, std::move(observer));
    }
    // The present route is recorded as already reported, so a new observer hears only of later
    // changes.
    std::string current = current_route().value_or(std::string());
    *state().last_route.borrow_mut() = std::move(current);
}

void report_route(const std::string& route, const std::optional<std::string>& label) {
    {
        // The route is stored and the borrow ended before the observer runs, so an observer that
        // navigates can report again.
        auto last = state().last_route.borrow_mut();
        if (*last == route) return;
        *last = route;
    }
    const std::optional<RouteObserver> observer = *state().observer.borrow();
    if (observer && *observer) (*observer)(route, label);
}

void report_route_change() {
    report_route(current_route().value_or(std::string()));
}

void reset() {
    NavigationState& s = state();
    // Takes over the entries, so their closures are released on return, when the borrows have
    // ended.
    std::vector<Entry> dropped;
    {
        auto navigators = s.navigators.borrow_mut();
        dropped.swap(*navigators);
    }
    s.next_id = 1;
    set_pending({});
    std::deque<std::string> deferred;
    deferred.swap(*s.deferred.borrow_mut());
}

std::vector<std::string> pending_segments() {
    auto pending = state().pending.borrow();
    return std::vector<std::string>(pending->begin(), pending->end());
}

void install_pump_slots() {
    tree::PumpServices& services = tree::pump_services();
    services.report_route_change = [] { report_route_change(); };
    services.reset_navigation = [] { reset(); };
}

}  // namespace qev_core::nav
