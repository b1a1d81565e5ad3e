// The few reactive-runtime operations the model state uses, in one place.
#pragma once

#include <functional>
#include <optional>

#include "qev_model/model_state.hpp"

namespace qev_model::detail {

// One subscription's trigger and the owner created for it alone.
struct SubscriptionTrigger {
    qev::SlotKey owner{};
    qev::SlotKey trigger{};
};

std::optional<ObserverKey> running_observer();
// A new owner under the runtime's root owner, and a trigger under it.
SubscriptionTrigger create_subscription_trigger();
void track_trigger(const SubscriptionTrigger& t);
void notify_trigger(const SubscriptionTrigger& t);
// Disposes the subscription's owner, which disposes its trigger.
void dispose_subscription_trigger(const SubscriptionTrigger& t);
// Attaches a cleanup to the node whose run is in progress.
void on_running_observer_cleanup(std::function<void()> cleanup);

}  // namespace qev_model::detail
