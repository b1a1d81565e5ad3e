// WidgetRef: an owned reference to one toolkit widget object.
//
// The core never looks inside a widget; it only keeps references and hands
// them back to the toolkit. A toolkit describes how its objects are retained
// and released with a `WidgetRefOps` table. A copy retains, a destruction
// releases, so the reference count follows the handles exactly.
// `WidgetKey` is a widget's identity (its address), compared by identity only
// and holding no reference.
#pragma once

#include <utility>

namespace qev_spec {

using WidgetKey = const void*;

struct WidgetRefOps {
    void (*retain)(void* object) noexcept;
    void (*release)(void* object) noexcept;
};

class WidgetRef {
  public:
    WidgetRef() noexcept = default;

    // Takes over one reference the caller already holds.
    static WidgetRef adopt(void* object, const WidgetRefOps* ops) noexcept {
        return WidgetRef(object, ops);
    }
    // Takes a new reference.
    static WidgetRef retain(void* object, const WidgetRefOps* ops) noexcept {
        if (object != nullptr) ops->retain(object);
        return WidgetRef(object, ops);
    }

    WidgetRef(const WidgetRef& o) noexcept : object_(o.object_), ops_(o.ops_) {
        if (object_ != nullptr) ops_->retain(object_);
    }
    WidgetRef(WidgetRef&& o) noexcept
        : object_(std::exchange(o.object_, nullptr)), ops_(std::exchange(o.ops_, nullptr)) {}
    WidgetRef& operator=(WidgetRef o) noexcept {
        std::swap(object_, o.object_);
        std::swap(ops_, o.ops_);
        return *this;
    }
    ~WidgetRef() { reset(); }

    void reset() noexcept {
        if (object_ != nullptr) ops_->release(object_);
        object_ = nullptr;
        ops_ = nullptr;
    }

    void* get() const noexcept { return object_; }
    WidgetKey key() const noexcept { return object_; }
    const WidgetRefOps* ops() const noexcept { return ops_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

    friend bool operator==(const WidgetRef& a, const WidgetRef& b) noexcept {
        return a.object_ == b.object_;
    }

  private:
    WidgetRef(void* object, const WidgetRefOps* ops) noexcept : object_(object), ops_(ops) {}
    void* object_ = nullptr;
    const WidgetRefOps* ops_ = nullptr;
};

}  // namespace qev_spec
