// The few reactive-runtime operations the model state uses, in one place.
#pragma once

#include <functional>
#include <optional>

#include "qev_model/model_state.hpp"
#include "qev_reactive/keys.hpp"
#include "qev_reactive/trigger.hpp"

namespace qev_model::detail {

// One subscription's trigger and the owner created for it alone.
struct SubscriptionTrigger {
    qev_reactive::OwnerKey owner{};
    qev_reactive::Trigger trigger{};
};

// The node whose run is in progress; nothing in an untracked context.
std::optional<ObserverKey> running_observer();
// A new owner under the runtime's root owner, and a trigger under it, so that
// a subscription does not end with the scope of the effect that first read.
SubscriptionTrigger create_subscription_trigger();
void track_trigger(const SubscriptionTrigger& t);
void notify_trigger(const SubscriptionTrigger& t);
// Disposes the subscription's owner, which disposes its trigger.
void dispose_subscription_trigger(const SubscriptionTrigger& t);
// Attaches a cleanup to the node whose run is in progress.
void on_running_observer_cleanup(std::move_only_function<void()> cleanup);

}  // namespace qev_model::detail
