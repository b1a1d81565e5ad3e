// The node-event queue and its pump.
//
// `post_event` queues an event (after showing it to the observer) and runs the
// pump when the tree is free; `drain_events` empties the queue: modal
// responses, image results, menu and toolbar actions and lifecycle phases go
// to their services, every other event to the handlers of its node inside a
// reactive batch. When the queue is empty the pump flushes effects and reports
// a route change.
//
// Re-entry: no borrow is held while an event is dispatched, so handlers and
// observers may post; an event posted by a handler is delivered by a nested
// pump run before `post_event` returns. Nesting is capped: beyond
// `kMaxDrainDepth` nested runs, events are only queued and the running pump
// delivers them in order.
//
// Failures inside what the pump runs are contained: logged at
// "qev_core::tree", the reactive runtime's transient state is reset, and the
// events not yet taken stay queued; one later drain is scheduled for them.
#pragma once

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_core/layout/node_id.hpp"
#include "qev_core/lifecycle/lifecycle.hpp"
#include "qev_core/present_response.hpp"
#include "qev_core/tree/node_event.hpp"

namespace qev_core::tree {

inline constexpr uint32_t kMaxDrainDepth = 32;

void post_event(uint64_t target, NodeEvent event);
void drain_events();
void deliver_node_event(uint64_t target, const NodeEvent& event);
std::optional<QueuedEvent> pull_forward_focus_gain(uint64_t target);

// Event observers see every posted event before it is queued, in the order
// they were added; several may watch at once (the recorder beside a test).
// An observer may add or remove observers while it runs: the round that is
// running calls the ones that were installed when the event was posted.
//
// Adds the observer; the answer is the key that removes it.
uint64_t add_event_observer(qev::SharedFn<void(uint64_t, const NodeEvent&)> observer);
// Removes the observer added under the key; an unknown key does nothing.
void remove_event_observer(uint64_t key);
// Replaces every installed observer by this one, or removes them all.
void set_event_observer(std::optional<qev::SharedFn<void(uint64_t, const NodeEvent&)>> observer);
uint64_t drain_count();
NodeId focused_node();

// Queue operations, each a short exclusive borrow of the queue.
void push_event(uint64_t target, NodeEvent event);
void push_events(std::vector<QueuedEvent> events);
void clear_events();
std::size_t queued_event_count();

// The services the pump hands events to. Each slot is optional; an empty slot
// drops what it would have received (a menu action without a runner counts as
// unregistered). Installed per thread by the services as they start.
struct PumpServices {
    qev::SharedFn<void(uint64_t request, PresentResponse response)> complete_modal;
    qev::SharedFn<void(uint64_t request, std::variant<events::ImageDesc, events::ImageFailure>)>
        deliver_image_info;
    qev::SharedFn<void(uint64_t request, std::variant<std::vector<uint8_t>, events::ImageFailure>)>
        deliver_encoded;
    // The image service's deferred clean-up, run first by every pump run.
    qev::SharedFn<void()> flush_image_deferred;
    // Runs the action registered under the id; answers false when none is.
    qev::SharedFn<bool(uint64_t action)> run_menu_action;
    // The handler registered for a toolbar item key, if any.
    qev::SharedFn<std::optional<qev::SharedFn<void(const ToolbarValue&)>>(uint64_t item)>
        toolbar_action;
    qev::SharedFn<void(lifecycle::LifecyclePhase phase)> deliver_lifecycle;
    // Compares the current route with the last reported one and notifies.
    qev::SharedFn<void()> report_route_change;
    // Clears the navigator registry and queued route segments (tree install).
    qev::SharedFn<void()> reset_navigation;
    // The process-wide reset after a contained failure, when a toolkit run
    // installed one.
    qev::SharedFn<void()> after_contained_failure;
};

// Changes this thread's slots in place.
PumpServices& pump_services();

// The one report of a menu action id that has no handler (target
// "qev_core::menu"); the pump gives it when its runner answers false.
void warn_unhandled_menu_action(uint64_t action);

}  // namespace qev_core::tree
