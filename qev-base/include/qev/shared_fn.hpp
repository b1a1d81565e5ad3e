// Shared callbacks: a reference-counted, copyable, immutable callable.
// Copies share one closure; calling an empty SharedFn is a programming error.
#pragma once

#include <atomic>
#include <functional>
#include <new>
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
    requires(!std::is_same_v<std::decay_t<F>, SharedFn> && std::is_invocable_r_v<R, F&, Args...>)
        SharedFn(F&& f)  // NOLINT: implicit from any matching callable
        : block_(new Holder<std::decay_t<F>>(std::forward<F>(f))) {}

    SharedFn(const SharedFn& other) noexcept : block_(other.block_) {
        if (block_ != nullptr) block_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedFn(SharedFn&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
    SharedFn& operator=(const SharedFn& other) noexcept {
        SharedFn(other).swap(*this);
        return *this;
    }
    SharedFn& operator=(SharedFn&& other) noexcept {
        SharedFn(std::move(other)).swap(*this);
        return *this;
    }
    ~SharedFn() {
        if (block_ != nullptr) release(block_);
    }

    R operator()(Args... args) const {
        if (block_ == nullptr) panic("qev: called an empty SharedFn");
        return block_->call(block_, std::forward<Args>(args)...);
    }

    explicit operator bool() const noexcept { return block_ != nullptr; }

    // True when both share one closure.
    bool same_as(const SharedFn& other) const noexcept { return block_ == other.block_; }

    long use_count() const noexcept {
        return block_ != nullptr ? block_->refs.load(std::memory_order_relaxed) : 0;
    }

    // Hints that the closure is released or called soon (for loops over many).
    void prefetch() const noexcept { __builtin_prefetch(block_); }

    // True when dropping this reference runs no code of the closure's (it
    // is empty, or its captures need no destructor): at most its memory is
    // freed.
    bool release_runs_no_code() const noexcept {
        return block_ == nullptr || block_->destroy == nullptr;
    }

    void swap(SharedFn& other) noexcept { std::swap(block_, other.block_); }

  private:
    // The closure lives in one allocation with its reference count and the
    // two functions that call and destroy it.
    struct Block {
        using Call = R (*)(const Block*, Args...);
        using Destroy = void (*)(Block*) noexcept;
        Block(Call c, Destroy d) noexcept : call(c), destroy(d) {}
        std::atomic<long> refs{1};
        Call call;
        // Null when the closure needs no destructor and its memory goes with
        // a plain delete.
        Destroy destroy;
    };
    template <class F>
    struct Holder final : Block {
        // Captures that need no destructor, in a block of the default
        // alignment: releasing the closure frees its memory without a call.
        static constexpr bool plain =
            std::is_trivially_destructible_v<F> && alignof(F) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;
        template <class G>
        explicit Holder(G&& g)
            : Block(&Holder::call_with, plain ? nullptr : &Holder::destroy_it),
              fn(std::forward<G>(g)) {}
        static R call_with(const Block* block, Args... args) {
            // Called as a non-const lvalue, like a callable kept in a
            // function wrapper (a closure may change its own captures).
            F& f = static_cast<const Holder*>(block)->fn;
            if constexpr (std::is_void_v<R>) {
                std::invoke(f, std::forward<Args>(args)...);
            } else {
                return std::invoke(f, std::forward<Args>(args)...);
            }
        }
        static void destroy_it(Block* block) noexcept { delete static_cast<Holder*>(block); }
        mutable F fn;
    };

    static void release(Block* block) noexcept {
        // The only reference cannot be copied meanwhile: no atomic update
        // is needed to drop it.
        if (block->refs.load(std::memory_order_acquire) != 1 &&
            block->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        if (block->destroy != nullptr) {
            block->destroy(block);
        } else {
            // (A plain closure's block is trivially destructible as a whole.)
            ::operator delete(static_cast<void*>(block));
        }
    }

    Block* block_ = nullptr;
};

}  // namespace qev
