// Stand-in until the reactive runtime's library is in the tree: no observer
// ever runs, so nothing subscribes and notifications reach nobody.
#include "reactive_bridge.hpp"

namespace qev_model::detail {

std::optional<ObserverKey> running_observer() { return std::nullopt; }
SubscriptionTrigger create_subscription_trigger() { return {}; }
void track_trigger(const SubscriptionTrigger&) {}
void notify_trigger(const SubscriptionTrigger&) {}
void dispose_subscription_trigger(const SubscriptionTrigger&) {}
void on_running_observer_cleanup(std::move_only_function<void()>) {}

}  // namespace qev_model::detail
