// `Trigger`: a signal without a useful value, tracked and notified.
// Its node holds an unsigned 64-bit counter that each notification raises.
#pragma once

#include <cstdint>

#include "qev_reactive/keys.hpp"

namespace qev_reactive {

class Trigger {
  public:
    constexpr Trigger() noexcept = default;

    static Trigger create(CallSite at = CallSite::current());
    static Trigger create_under(OwnerKey owner, CallSite at = CallSite::current());
    static constexpr Trigger from_key(NodeKey key, CallSite created_at) noexcept {
        return Trigger(key, created_at);
    }

    constexpr NodeKey key() const noexcept { return key_; }
    constexpr const CallSite& created_at() const noexcept { return created_at_; }

    // Subscribes the running observer; a disposed trigger is ignored.
    void track() const;
    // Marks every subscriber; a disposed trigger notes the caller's site.
    void notify(CallSite at = CallSite::current()) const;

    friend constexpr bool operator==(const Trigger& a, const Trigger& b) noexcept {
        return a.key_ == b.key_;
    }

  private:
    constexpr Trigger(NodeKey key, CallSite at) noexcept : key_(key), created_at_(at) {}

    NodeKey key_{};
    CallSite created_at_{};
};

}  // namespace qev_reactive
