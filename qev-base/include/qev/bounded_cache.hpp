// A cache of at most twice `capacity` entries that keeps what was used
// lately: entries live in a recent and an older generation; a hit in the
// older one moves the entry to the recent one, and when the recent one is
// full the older one is dropped and the recent one becomes the older.
// Single-threaded, like its callers' state.
#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>
#include <utility>

namespace qev {

template <class Key, class Value, class Hash = std::hash<Key>>
class BoundedCache {
  public:
    explicit BoundedCache(size_t capacity) : capacity_(capacity == 0 ? 1 : capacity) {}

    // The value kept for `key`, if any.
    const Value* find(const Key& key) {
        if (const auto it = recent_.find(key); it != recent_.end()) return &it->second;
        const auto old = older_.find(key);
        if (old == older_.end()) return nullptr;
        Value value = std::move(old->second);
        older_.erase(old);
        return &put(key, std::move(value));
    }

    const Value& put(const Key& key, Value value) {
        if (recent_.size() >= capacity_ && !recent_.contains(key)) {
            older_ = std::move(recent_);
            recent_.clear();
        }
        return recent_.insert_or_assign(key, std::move(value)).first->second;
    }

    size_t size() const noexcept { return recent_.size() + older_.size(); }
    void clear() noexcept {
        recent_.clear();
        older_.clear();
    }

  private:
    size_t capacity_;
    std::unordered_map<Key, Value, Hash> recent_;
    std::unordered_map<Key, Value, Hash> older_;
};

}  // namespace qev
