// Type-erased values that carry an exact type identity.
//
// `TypeIdentity` is a 128-bit fingerprint of a type's full name; every typed
// access compares it before it touches the data, so a value of another type is
// never reinterpreted. `AnyValue` owns one value of any copyable or move-only
// type; `AnyRef` borrows one for the length of a call. A value that fits in a
// pointer and is trivially copyable is held in place (no allocation); any
// other lives on the heap.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "qev/hash.hpp"

namespace qev {

struct TypeIdentity {
    uint64_t high = 0;
    uint64_t low = 0;
    friend constexpr bool operator==(TypeIdentity, TypeIdentity) = default;
};

namespace detail {
template <class T>
constexpr std::string_view type_name_text() noexcept {
    return __PRETTY_FUNCTION__;
}
}  // namespace detail

// The identity of T with cv-qualifiers and references removed.
template <class T>
constexpr TypeIdentity type_identity_of() noexcept {
    constexpr std::string_view name = detail::type_name_text<std::remove_cvref_t<T>>();
    return TypeIdentity{fnv1a64(name), fnv1a64(name, 0x84222325cbf29ce4ULL)};
}

class AnyRef;

class AnyValue {
  public:
    AnyValue() noexcept = default;
    // (A value held in place moves with the bytes that hold it.)
    AnyValue(AnyValue&& other) noexcept : ops_(std::exchange(other.ops_, nullptr)) {
        std::memcpy(data_, other.data_, sizeof data_);
    }
    AnyValue& operator=(AnyValue&& other) noexcept {
        if (this != &other) {
            reset();
            std::memcpy(data_, other.data_, sizeof data_);
            ops_ = std::exchange(other.ops_, nullptr);
        }
        return *this;
    }
    AnyValue(const AnyValue&) = delete;
    AnyValue& operator=(const AnyValue&) = delete;
    ~AnyValue() { reset(); }

    template <class T, class... A>
    static AnyValue make(A&&... args) {
        AnyValue v;
        if constexpr (in_place<T>) {
            ::new (static_cast<void*>(v.data_)) T(std::forward<A>(args)...);
        } else {
            T* p = new T(std::forward<A>(args)...);
            std::memcpy(v.data_, &p, sizeof p);
        }
        v.ops_ = &ops_for<T>;
        return v;
    }
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AnyValue>) static AnyValue of(T&& value) {
        return make<std::remove_cvref_t<T>>(std::forward<T>(value));
    }

    bool has_value() const noexcept { return ops_ != nullptr; }
    // The identity of the held type; the zero identity when empty.
    TypeIdentity type() const noexcept { return ops_ ? ops_->identity : TypeIdentity{}; }

    // (A value made in this shared object points at the same `ops_for<T>`,
    // which settles the question in one comparison; one made in another has
    // its own, and its identity decides.)
    template <class T>
    bool holds() const noexcept {
        if (ops_ == &ops_for<std::remove_cvref_t<T>>) [[likely]]
            return true;
        return ops_ != nullptr && ops_->identity == type_identity_of<T>();
    }
    template <class T>
    T* get_if() noexcept {
        return holds<T>() ? address_of<T>() : nullptr;
    }
    template <class T>
    const T* get_if() const noexcept {
        return holds<T>() ? const_cast<AnyValue*>(this)->address_of<T>() : nullptr;
    }
    // The value, for a caller that has just found that it holds a T (as
    // `holds<T>()` or the same comparison of `type()` does): no second check.
    template <class T>
    T& get_checked() noexcept {
        return *address_of<T>();
    }

    void reset() noexcept {
        if (ops_ != nullptr && ops_->destroy != nullptr) ops_->destroy(pointer());
        ops_ = nullptr;
    }

    AnyRef ref() const noexcept;

  private:
    // Types held in the pointer's place.
    template <class T>
    static constexpr bool in_place = std::is_trivially_copyable_v<T> &&
                                     sizeof(T) <= sizeof(void*) && alignof(T) <= alignof(void*);

    struct Ops {
        TypeIdentity identity;
        // Null for a value held in place.
        void (*destroy)(void*) noexcept;
    };
    template <class T>
    static constexpr Ops ops_for{
        type_identity_of<T>(),
        in_place<T> ? nullptr : +[](void* p) noexcept { delete static_cast<T*>(p); }};

    template <class T>
    T* address_of() noexcept {
        if constexpr (in_place<T>) {
            return std::launder(reinterpret_cast<T*>(data_));
        } else {
            return static_cast<T*>(pointer());
        }
    }
    // The heap value's address (for a value not held in place).
    void* pointer() const noexcept {
        void* p;
        std::memcpy(&p, data_, sizeof p);
        return p;
    }

    // The value held in place, or the heap value's address.
    alignas(void*) unsigned char data_[sizeof(void*)]{};
    const Ops* ops_ = nullptr;
};

// A borrowed, read-only view of a typed value. Valid only while the value is.
class AnyRef {
  public:
    AnyRef() noexcept = default;
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, AnyRef> &&
             !std::is_same_v<std::remove_cvref_t<T>, AnyValue>) static AnyRef
        to(const T& value) noexcept {
        return AnyRef(&value, type_identity_of<T>());
    }

    bool has_value() const noexcept { return data_ != nullptr; }
    TypeIdentity type() const noexcept { return identity_; }
    template <class T>
    bool holds() const noexcept {
        return data_ != nullptr && identity_ == type_identity_of<T>();
    }
    template <class T>
    const T* get_if() const noexcept {
        return holds<T>() ? static_cast<const T*>(data_) : nullptr;
    }

  private:
    friend class AnyValue;
    AnyRef(const void* data, TypeIdentity identity) noexcept : data_(data), identity_(identity) {}
    const void* data_ = nullptr;
    TypeIdentity identity_{};
};

inline AnyRef AnyValue::ref() const noexcept {
    if (ops_ == nullptr) return AnyRef();
    return AnyRef(ops_->destroy != nullptr ? pointer() : static_cast<const void*>(data_),
                  ops_->identity);
}

}  // namespace qev
