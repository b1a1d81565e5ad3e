// The node-event queue, the observer and the pump.
#include "qev_core/tree/event_pump.hpp"

#include "qev/log.hpp"
#include "qev/panic.hpp"
#include "qev_core/tree/tree_access.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_core::tree {
namespace {

constexpr const char* kTarget = "qev_core::tree";

bool is_focus(const NodeEvent& e, bool gained) {
    const auto* f = std::get_if<events::Focus>(&e);
    return f != nullptr && f->gained == gained;
}

// Turns a raw event target into a node id. The reserved first_root_target value has to ask the
// tree which node is its first root; other values are packed ids and need no tree access.
NodeId resolve_target(uint64_t target) {
    if (target == NodeId::first_root_target) {
        return with_tree([](NativeTree& t) { return t.first_root(); });
    }
    return NodeId::unpack(target);
}

void record_focus(uint64_t target, const NodeEvent& e) {
    const bool gained = std::get<events::Focus>(e).gained;
    const NodeId node = resolve_target(target);
    with_tree([&](NativeTree& t) { t.set_focused(node, gained); });
}

void report_route_change() {
    if (const auto& report = pump_services().report_route_change) {
        // The slot is copied before the call, so a callback that replaces its own service entry
        // does not destroy the function while it is running.
        const auto call = report;
        call();
    }
}

// Keeps the nesting depth of pump runs.
struct DepthScope {
    CoreState& state;
    explicit DepthScope(CoreState& s) : state(s) { ++state.drain_depth; }
    // Runs during unwinding too, so a panic that leaves the pump cannot leave the depth counted
    // one too high.
    ~DepthScope() { --state.drain_depth; }
};

// Routes one event that has already left the queue. Results and actions go to the service slots,
// and an empty slot drops the event, except that a menu action nobody ran is warned about.
// Whatever matches no service kind is a node event and goes to the target's handlers.
void dispatch(QueuedEvent& entry) {
    const PumpServices services = pump_services();  // slots copied, none held
    NodeEvent& e = entry.event;
    if (auto* m = std::get_if<events::ModalResponse>(&e)) {
        if (services.complete_modal) services.complete_modal(m->request, std::move(m->response));
    } else if (auto* i = std::get_if<events::ImageInfo>(&e)) {
        if (services.deliver_image_info) services.deliver_image_info(i->request, i->outcome);
    } else if (auto* x = std::get_if<events::ImageEncoded>(&e)) {
        if (services.deliver_encoded) services.deliver_encoded(x->request, std::move(x->outcome));
    } else if (auto* a = std::get_if<events::MenuAction>(&e)) {
        const bool ran = services.run_menu_action &&
                         qev_reactive::batch([&] { return services.run_menu_action(a->action); });
        if (!ran) warn_unhandled_menu_action(a->action);
    } else if (auto* t = std::get_if<events::ToolbarAction>(&e)) {
        if (services.toolbar_action) {
            if (auto handler = services.toolbar_action(t->item)) {
                qev_reactive::batch([&] { (*handler)(t->value); });
            }
        }
    } else if (auto* l = std::get_if<events::Lifecycle>(&e)) {
        if (services.deliver_lifecycle)
            services.deliver_lifecycle(static_cast<lifecycle::LifecyclePhase>(l->phase));
    } else {
        // A focus loss lets a queued gain on another node go first. With loss(A), key, gain(B)
        // queued, the loss is popped, gain(B) is recorded and delivered, then loss(A), and the key
        // event follows in the next round.
        if (is_focus(e, false)) {
            if (std::optional<QueuedEvent> gain = pull_forward_focus_gain(entry.target)) {
                record_focus(gain->target, gain->event);
                deliver_node_event(gain->target, gain->event);
            }
        }
        // The tree records the focus change before the handlers run, so they see the tree with the
        // change already applied.
        if (std::holds_alternative<events::Focus>(e)) record_focus(entry.target, e);
        deliver_node_event(entry.target, e);
    }
}

// After a contained failure, the events left in the queue get one drain of
// their own instead of waiting for some unrelated later post.
void schedule_leftover_drain(CoreState& state) {
    if (state.event_queue.borrow()->empty()) return;
    bool posted = false;
    try {
        qev_reactive::post_to_main([] { drain_events(); });
        posted = true;
    } catch (const qev::Panic&) {
        // No main poster yet: the next accessor to release the tree drains.
    }
    // The failure handler in drain_events cleared redrain, so it must be set again here when no
    // drain could be posted.
    if (!posted) state.redrain = true;
}

}  // namespace

void warn_unhandled_menu_action(uint64_t action) {
    QEV_WARN("qev_core::menu",
             "menu action {} has no handler — the build that registered it was disposed and "
             "whatever is still wired to it (an app menu, a context menu, a nav-bar action) was "
             "not updated. The native side needs the NEW id.",
             action);
}

PumpServices& pump_services() {
    thread_local PumpServices services;
    return services;
}

// Only queues the event: unlike post_event, it tells no observer and starts no drain.
void push_event(uint64_t target, NodeEvent event) {
    core_state().event_queue.borrow_mut()->push_back(QueuedEvent{target, std::move(event)});
}

void push_events(std::vector<QueuedEvent> list) {
    auto queue = core_state().event_queue.borrow_mut();
    for (QueuedEvent& e : list) queue->push_back(std::move(e));
}

void clear_events() {
    // Declared outside the inner block so that the dropped events are destroyed after the queue
    // borrow has ended; their destructors may then reach the queue again.
    std::deque<QueuedEvent> dropped;
    {
        auto queue = core_state().event_queue.borrow_mut();
        dropped.swap(*queue);
    }
}

std::size_t queued_event_count() {
    return core_state().event_queue.borrow()->size();
}

uint64_t add_event_observer(qev::SharedFn<void(uint64_t, const NodeEvent&)> observer) {
    CoreState& state = core_state();
    const uint64_t key = state.next_event_observer_key++;
    state.event_observers.borrow_mut()->push_back(EventObserverEntry{key, std::move(observer)});
    return key;
}

// Matching entries are moved to a list that outlives the borrow, so the observers' captured state
// is destroyed when the observer list is free again. An unknown key changes nothing.
void remove_event_observer(uint64_t key) {
    std::vector<EventObserverEntry> removed;
    {
        auto list = core_state().event_observers.borrow_mut();
        for (auto it = list->begin(); it != list->end();) {
            if (it->key == key) {
                removed.push_back(std::move(*it));
                it = list->erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Replaces the whole list, including observers registered through add_event_observer; an empty
// optional just clears it. The old entries die after the borrow, as in remove_event_observer.
void set_event_observer(std::optional<qev::SharedFn<void(uint64_t, const NodeEvent&)>> observer) {
    std::vector<EventObserverEntry> previous;
    {
        auto list = core_state().event_observers.borrow_mut();
        previous.swap(*list);
    }
    if (observer) add_event_observer(std::move(*observer));
}

uint64_t drain_count() {
    return core_state().drain_count;
}

NodeId focused_node() {
    return core_state().focused_node;
}

void post_event(uint64_t target, NodeEvent event) {
    CoreState& state = core_state();
    // Observers run on a copy, so one may add or remove observers during the loop; such a change
    // counts from the next post. They see the event before it is queued.
    std::vector<EventObserverEntry> observers = *state.event_observers.borrow();
    for (const EventObserverEntry& entry : observers) entry.observer(target, event);
    push_event(target, std::move(event));
    // Releases the copies before draining, so an observer removed by a handler is not kept alive
    // by this frame for the length of the drain.
    observers.clear();
    // Handlers need the tree, so nothing is delivered while it is borrowed. The flag leaves the
    // drain to the accessor that releases the tree.
    if (state.tree_borrow.is_borrowed()) {
        state.redrain = true;
    } else {
        drain_events();
    }
}

// Takes out the first focus gain meant for a different target and leaves the other events in their
// order. Gains on the losing target itself stay where they are. Answers nullopt when there is
// none.
std::optional<QueuedEvent> pull_forward_focus_gain(uint64_t target) {
    auto queue = core_state().event_queue.borrow_mut();
    for (auto it = queue->begin(); it != queue->end(); ++it) {
        if (it->target == target) continue;
        if (is_focus(it->event, true)) {
            QueuedEvent taken = std::move(*it);
            queue->erase(it);
            return taken;
        }
    }
    return std::nullopt;
}

void deliver_node_event(uint64_t target, const NodeEvent& event) {
    const NodeId node = resolve_target(target);
    // The handlers are copied out and the tree released before they are called, so a handler may
    // change the tree or its own registration without disturbing this loop. The batch groups the
    // reactive updates of all of them.
    std::vector<NodeHandler> handlers =
        with_tree([&](NativeTree& t) { return t.handlers_of(node); });
    if (handlers.empty()) return;
    qev_reactive::batch([&] {
        for (const NodeHandler& h : handlers) h(event);
    });
}

void drain_events() {
    CoreState& state = core_state();
    if (state.drain_depth >= kMaxDrainDepth) {
        // The running pump delivers what is queued, in order.
        if (!state.warned_drain_depth) {
            state.warned_drain_depth = true;
            QEV_WARN(kTarget,
                     "node events nested {} pump runs deep — further events are queued for the "
                     "running pump instead of a nested one",
                     kMaxDrainDepth);
        }
        return;
    }
    // Lives to the end of the function, so the failure hook and the final effect flush count as
    // part of this run: an event they post drains one level deeper.
    DepthScope depth(state);

    // The warning and the reactive reset are the site's; the process-wide
    // hook and the leftover drain follow.
    const qev::ContainmentSite site{qev::kUnknownPanic, &qev_reactive::reset_after_panic};
    const bool completed = qev::contain(
        site, false,
        [&] {
            if (const auto& deferred = pump_services().flush_image_deferred) {
                const auto call = deferred;
                call();
            }
            ++state.drain_count;
            report_route_change();
            for (;;) {
                // The event is moved out and the queue borrow ended before dispatch, because
                // handlers post events and may drain in a nested run. If the second of three
                // events panics, the first is delivered, the second is gone and the third is still
                // queued for schedule_leftover_drain.
                std::optional<QueuedEvent> next;
                {
                    auto queue = state.event_queue.borrow_mut();
                    if (queue->empty()) break;
                    next.emplace(std::move(queue->front()));
                    queue->pop_front();
                }
                dispatch(*next);
            }
            return true;
        },
        [&](std::string_view cause) {
            QEV_WARN(kTarget,
                     "a native event handler panicked and was contained — the app continues, "
                     "but reactive/UI state may be inconsistent until the next interaction. "
                     "Cause: {}",
                     cause);
            state.redrain = false;
        });

    if (!completed) {
        if (const auto& hook = pump_services().after_contained_failure) {
            const auto call = hook;
            call();
        }
        schedule_leftover_drain(state);
        return;
    }
    // Effects run after the queue is empty, and the route is reported again because they or the
    // handlers may have changed it.
    qev_reactive::flush_effects();
    report_route_change();
}

}  // namespace qev_core::tree
