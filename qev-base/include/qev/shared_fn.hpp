// Shared callbacks: a reference-counted, copyable, immutable callable.
// Copies share one closure; calling an empty SharedFn is a programming error.
#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "qev/panic.hpp"

namespace qev {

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
        : fn_(std::make_shared<const Holder<std::decay_t<F>>>(std::forward<F>(f))) {}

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

    std::shared_ptr<const Callable> fn_;
};

}  // namespace qev
