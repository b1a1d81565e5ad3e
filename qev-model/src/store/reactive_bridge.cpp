// Temporary: until the reactive runtime is in the tree no observer ever runs.
#include "reactive_bridge.hpp"

namespace qev_model::detail {

std::optional<ObserverKey> running_observer() { return std::nullopt; }
SubscriptionTrigger create_subscription_trigger() { return {}; }
void track_trigger(const SubscriptionTrigger&) {}
void notify_trigger(const SubscriptionTrigger&) {}
void dispose_subscription_trigger(const SubscriptionTrigger&) {}
void on_running_observer_cleanup(std::function<void()>) {}

}  // namespace qev_model::detail
