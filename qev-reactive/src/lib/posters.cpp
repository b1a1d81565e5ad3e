// The two process-wide poster slots: each set once, never cleared.
#include "qev_reactive/posters.hpp"

#include <atomic>
#include <mutex>

#include "qev/panic.hpp"

namespace qev_reactive {
namespace {

template <class Poster>
struct OnceSlot {
    std::once_flag once;
    std::atomic<bool> ready{false};
    Poster poster;

    void install(Poster&& p) {
        std::call_once(once, [&] {
            poster = std::move(p);
            ready.store(true, std::memory_order_release);
        });
    }
    const Poster* get() const noexcept {
        return ready.load(std::memory_order_acquire) ? &poster : nullptr;
    }
};

// Never destroyed: detached threads may post during process exit.
OnceSlot<MainPoster>& main_slot() {
    static OnceSlot<MainPoster>& slot = *new OnceSlot<MainPoster>();
    return slot;
}
OnceSlot<DelayedPoster>& delayed_slot() {
    static OnceSlot<DelayedPoster>& slot = *new OnceSlot<DelayedPoster>();
    return slot;
}

}  // namespace

void install_main_poster(MainPoster poster) {
    main_slot().install(std::move(poster));
}

void install_delayed_poster(DelayedPoster poster) {
    delayed_slot().install(std::move(poster));
}

bool has_main_poster() noexcept {
    return main_slot().get() != nullptr;
}

void post_to_main(MainTask task) {
    const MainPoster* poster = main_slot().get();
    if (poster == nullptr)
        qev::panic("qev-reactive: no main poster installed (backend not started)");
    (*poster)(std::move(task));
}

void post_to_main_after(uint32_t delay_ms, MainTask task) {
    const DelayedPoster* poster = delayed_slot().get();
    if (poster == nullptr) {
        qev::panic("qev-reactive: no delayed poster installed (backend not started)");
    }
    (*poster)(delay_ms, std::move(task));
}

}  // namespace qev_reactive
