// Change-filtered effects: react to a value through a tracked source and an
// untracked handler, keeping the value of the previous run.
//
// `watch_changes` calls the handler only when the source computes a value
// unequal to the previous one, starting from a seed (the value the node was
// built with). `bind_value` does the same starting empty, so its first run
// always calls the handler. `watch` never compares: it skips its first run and
// calls the handler on every later run. Equality is the value type's own
// (IEEE for floating point: a NaN is always a change, -0.0 equals +0.0).
// `watch` has two more forms: over a `Trigger`, whose handler runs on each
// notification; and over a source that returns nothing, which reads what it
// depends on (several signals, say), whose handler runs on each later run.
//
// The previous value is never borrowed while the source or the handler runs;
// `watch_changes` and `bind_value` store it after the handler, so a failing
// handler leaves it as it was.
#pragma once

#include <concepts>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev_reactive/effect.hpp"
#include "qev_reactive/observer.hpp"
#include "qev_reactive/signal.hpp"
#include "qev_reactive/trigger.hpp"

namespace qev_reactive {

namespace detail {

template <class T, class Source, class Handler>
NodeKey filtered_effect(Source source, std::optional<T> seed, Handler handler, uint8_t priority,
                        CallSite at) {
    auto previous = std::make_shared<qev::BorrowCell<std::optional<T>>>(
        "the previous value of a change-filtered effect", std::move(seed));
    return create_effect(
        [source = std::move(source), handler = std::move(handler), previous]() mutable {
            T value = std::invoke(source);
            {
                auto kept = previous->borrow();
                if (kept->has_value() && **kept == value) return;
            }
            untracked([&] { std::invoke(handler, std::as_const(value)); });
            *previous->borrow_mut() = std::move(value);
        },
        priority, at);
}

}  // namespace detail

template <class Source, class Handler, class T = std::remove_cvref_t<std::invoke_result_t<Source&>>>
requires std::equality_comparable<T> && std::invocable<Handler&, const T&> NodeKey watch_changes(
    Source source, T seed, Handler handler, uint8_t priority, CallSite at = CallSite::current()) {
    return detail::filtered_effect<T>(std::move(source), std::optional<T>(std::move(seed)),
                                      std::move(handler), priority, at);
}

// A value source: a closure (fixed or reactive) computing the value.
template <class Source, class Handler, class T = std::remove_cvref_t<std::invoke_result_t<Source&>>>
requires std::equality_comparable<T> && std::invocable<Handler&, const T&> NodeKey
bind_value(Source source, Handler handler, uint8_t priority, CallSite at = CallSite::current()) {
    return detail::filtered_effect<T>(std::move(source), std::nullopt, std::move(handler), priority,
                                      at);
}

// A signal read tracked and mapped to the bound value.
template <class S, class Map, class Handler,
          class T = std::remove_cvref_t<std::invoke_result_t<Map&, const S&>>>
requires std::equality_comparable<T> && std::invocable<Handler&, const T&> NodeKey
bind_value(Signal<S> signal, Map map, Handler handler, uint8_t priority,
           CallSite at = CallSite::current()) {
    return detail::filtered_effect<T>(
        [signal, map = std::move(map)]() mutable -> T { return signal.with(map); }, std::nullopt,
        std::move(handler), priority, at);
}

template <class Source, class Handler, class T = std::remove_cvref_t<std::invoke_result_t<Source&>>>
requires(!std::is_void_v<T> && std::invocable<Handler&, T>) NodeKey
    watch(Source source, Handler handler, uint8_t priority, CallSite at = CallSite::current()) {
    struct Previous {
        bool ran = false;
        std::optional<T> last;
    };
    auto previous = std::make_shared<qev::BorrowCell<Previous>>("the previous value of a watch");
    return create_effect(
        [source = std::move(source), handler = std::move(handler), previous]() mutable {
            T value = std::invoke(source);
            bool first = false;
            {
                auto kept = previous->borrow_mut();
                first = !kept->ran;
                kept->ran = true;
                kept->last.emplace(value);
            }
            if (first) return;
            untracked([&] { std::invoke(handler, std::move(value)); });
        },
        priority, at);
}

// A source that returns nothing: it runs tracked on every run; the handler
// runs untracked after it on every run but the first.
template <class Source, class Handler>
requires std::is_void_v<std::invoke_result_t<Source&>> && std::invocable<Handler&> NodeKey
watch(Source source, Handler handler, uint8_t priority, CallSite at = CallSite::current()) {
    auto ran = std::make_shared<qev::BorrowCell<bool>>("whether a watch has run", false);
    return create_effect(
        [source = std::move(source), handler = std::move(handler), ran]() mutable {
            std::invoke(source);
            if (!std::exchange(*ran->borrow_mut(), true)) return;
            untracked([&] { std::invoke(handler); });
        },
        priority, at);
}

// A trigger: the handler runs untracked on each notification of it (the
// effect's first run only subscribes).
template <class Handler>
requires std::invocable<Handler&> NodeKey watch(Trigger trigger, Handler handler, uint8_t priority,
                                                CallSite at = CallSite::current()) {
    return watch([trigger] { trigger.track(); }, std::move(handler), priority, at);
}

}  // namespace qev_reactive
