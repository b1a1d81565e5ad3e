// Property sources: a piece property that is absent, fixed, or reactive (a
// shared closure that computes the value, reading signals as it does).
//
// A build reads a source once, untracked (`get`), so the build never comes to
// depend on what the closure reads; a binding effect made afterwards reads it
// tracked (`get_tracked`) and pushes each new value to the node.
#pragma once

#include <cmath>
#include <concepts>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_spec/prop_updates.hpp"

namespace qev_pieces {

using Rgba = qev::Rgba;

template <class T>
class Source {
  public:
    using Closure = qev::SharedFn<T()>;

    Source() = default;
    Source(T value) : state_(std::move(value)) {}  // NOLINT: a fixed value
    Source(const char* text)                       // NOLINT: a fixed text
        requires std::same_as<T, std::string> : state_(std::string(text)) {}
    Source(Closure closure) : state_(std::move(closure)) {}  // NOLINT: a reactive value
    template <class F>
    requires(!std::same_as<std::remove_cvref_t<F>, Source> &&
             !std::same_as<std::remove_cvref_t<F>, Closure> && !std::is_convertible_v<F, T> &&
             std::is_invocable_r_v<T, F&>) Source(F closure)
        : state_(Closure(std::move(closure))) {}  // NOLINT: a reactive value
    // A reactive source reading the signal tracked.
    Source(qev_reactive::Signal<T> signal)  // NOLINT: a reactive value
        : state_(Closure([signal] { return signal.get(); })) {}

    bool is_absent() const noexcept { return state_.index() == 0; }
    bool is_fixed() const noexcept { return state_.index() == 1; }
    bool is_reactive() const noexcept { return state_.index() == 2; }

    // The current value; reactive sources are called untracked. An absent
    // source answers the default value.
    T get() const {
        if (const Closure* f = std::get_if<Closure>(&state_)) {
            return qev_reactive::untracked([&] { return (*f)(); });
        }
        return get_tracked();
    }
    // The current value; reactive sources subscribe the running observer.
    T get_tracked() const {
        if (const T* fixed = std::get_if<T>(&state_)) return *fixed;
        if (const Closure* f = std::get_if<Closure>(&state_)) return (*f)();
        return T{};
    }
    // A reactive copy shares the closure; a fixed copy copies the value.
    Source clone() const { return *this; }

    const Closure* closure() const noexcept { return std::get_if<Closure>(&state_); }
    const T* fixed() const noexcept { return std::get_if<T>(&state_); }

  private:
    std::variant<std::monostate, T, Closure> state_;
};

using TextSource = Source<std::string>;
using NumberSource = Source<double>;
using ColourSource = Source<Rgba>;

// Clamped to [0, 1]; NaN stays NaN.
inline double clamp_unit(double value) noexcept {
    if (std::isnan(value)) return value;
    return value < 0.0 ? 0.0 : (value > 1.0 ? 1.0 : value);
}

// The current value of a number source (untracked), clamped to [0, 1].
inline double get_unit(const NumberSource& source) {
    return clamp_unit(source.get());
}

// Every source read as by `get`.
std::vector<std::string> read_all(const std::vector<TextSource>& sources);

}  // namespace qev_pieces
