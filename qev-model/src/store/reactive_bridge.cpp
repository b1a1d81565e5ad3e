/*
 * Forwards the model's subscription work to the reactive runtime: finding the running observer,
 * creating, tracking, notifying and disposing a subscription's trigger, and hooking a cleanup to
 * the current run.
 */
#include "reactive_bridge.hpp"

#include "qev_reactive/observer.hpp"
#include "qev_reactive/owner.hpp"

namespace qev_model::detail {

std::optional<ObserverKey> running_observer() {
    std::optional<qev_reactive::NodeKey> top = qev_reactive::current_observer();
    // An untracked run is marked by a special key, not by the absence of one, so both cases have
    // to become nullopt.
    if (!top || top->is_untracked_marker()) return std::nullopt;
    return *top;
}

SubscriptionTrigger create_subscription_trigger() {
    qev_reactive::OwnerKey owner = qev_reactive::create_child_owner_of(qev_reactive::root_owner());
    return SubscriptionTrigger{owner, qev_reactive::Trigger::create_under(owner)};
}

void track_trigger(const SubscriptionTrigger& t) {
    t.trigger.track();
}

void notify_trigger(const SubscriptionTrigger& t) {
    t.trigger.notify();
}

void dispose_subscription_trigger(const SubscriptionTrigger& t) {
    qev_reactive::dispose_owner(t.owner);
}

void on_running_observer_cleanup(std::move_only_function<void()> cleanup) {
    qev_reactive::on_observer_cleanup(std::move(cleanup));
}

}  // namespace qev_model::detail
