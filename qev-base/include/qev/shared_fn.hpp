// Shared callbacks: a reference-counted, copyable, immutable callable.
// Copies share one closure; calling an empty SharedFn is a programming error.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "qev/panic.hpp"

namespace qev {

namespace detail {

// The memory of closures: a released block of up to `closure_block_limit`
// bytes is kept by the releasing thread and handed out again by the next
// allocation of its size there (callbacks and effects are created and
// dropped by the thousand, as rows come and go), up to a bound per thread;
// larger blocks come from the global allocator. Any thread may release a
// block that another allocated.
inline constexpr size_t closure_block_limit = 256;
void* allocate_closure_block(size_t size);
void release_closure_block(void* at, size_t size) noexcept;

template <class T>
struct ClosureAllocator {
    using value_type = T;
    ClosureAllocator() noexcept = default;
    template <class U>
    ClosureAllocator(const ClosureAllocator<U>&) noexcept {}  // NOLINT: rebinding
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__,
                  "an over-aligned closure takes std::allocator");
    T* allocate(size_t n) { return static_cast<T*>(allocate_closure_block(n * sizeof(T))); }
    void deallocate(T* at, size_t n) noexcept { release_closure_block(at, n * sizeof(T)); }
    template <class U>
    friend bool operator==(const ClosureAllocator&, const ClosureAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace detail

template <class Sig>
class SharedFn;

template <class R, class... Args>
class SharedFn<R(Args...)> {
public:
    SharedFn() = default;

    template <class F>
        requires(!std::is_same_v<std::decay_t<F>, SharedFn> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    SharedFn(F&& f)  // NOLINT: implicit from any matching callable
        : fn_(make(std::forward<F>(f))) {}

    R operator()(Args... args) const {
        if (!fn_) panic("qev: called an empty SharedFn");
        return fn_->call(std::forward<Args>(args)...);
    }

    explicit operator bool() const noexcept { return fn_ != nullptr; }

    // True when both share one closure.
    bool same_as(const SharedFn& other) const noexcept { return fn_ == other.fn_; }

    long use_count() const noexcept { return fn_.use_count(); }

    // Hints that the closure is released or called soon (for loops over many).
    void prefetch() const noexcept { __builtin_prefetch(fn_.get()); }

private:
    // The closure lives in the same allocation as its reference count.
    struct Callable {
        virtual R call(Args... args) const = 0;

    protected:
        ~Callable() = default;
    };
    template <class F>
    struct Holder final : Callable {
        template <class G>
        explicit Holder(G&& g) : fn(std::forward<G>(g)) {}
        R call(Args... args) const override {
            if constexpr (std::is_void_v<R>) {
                std::invoke(fn, std::forward<Args>(args)...);
            } else {
                return std::invoke(fn, std::forward<Args>(args)...);
            }
        }
        // Called as a non-const lvalue, like a callable kept in a function
        // wrapper (a closure may change its own captures).
        mutable F fn;
    };

    template <class F>
    static std::shared_ptr<const Callable> make(F&& f) {
        using H = Holder<std::decay_t<F>>;
        if constexpr (alignof(H) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return std::allocate_shared<const H>(detail::ClosureAllocator<H>{},
                                                 std::forward<F>(f));
        } else {
            return std::make_shared<const H>(std::forward<F>(f));
        }
    }

    std::shared_ptr<const Callable> fn_;
};

}  // namespace qev
