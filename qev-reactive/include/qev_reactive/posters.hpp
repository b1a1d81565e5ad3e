// Process-wide posters: how any thread hands work to the main thread.
//
// The toolkit backend installs both once at start-up; a later installation is
// ignored. The main loop is the queue: posted closures run once each, on the
// main thread, outside any running handler or flush.
//
// Tests replace the posters for a scope with `override_posters`: each slot is
// its installed poster (the base) under a stack of overrides, and the current
// poster is the top one. Releasing an override removes its own entry, so
// handles may go in any order and the slot still ends where it began.
#pragma once

#include <cstdint>
#include <functional>

namespace qev_reactive {

using MainTask = std::move_only_function<void()>;
// Arranges for the task to run once on the main thread; callable from any
// thread at any time.
using MainPoster = std::function<void(MainTask)>;
// The same, no earlier than `delay_ms` milliseconds from now.
using DelayedPoster = std::function<void(uint32_t delay_ms, MainTask)>;

// Set the process-wide slot when empty; a second installation drops the given
// poster and changes nothing. During an override it sets the base, which
// becomes current once the overrides are gone.
void install_main_poster(MainPoster poster);
void install_delayed_poster(DelayedPoster poster);

// True while a main poster is current (installed or overriding); any thread
// may ask.
bool has_main_poster() noexcept;

// Hand a task to the current poster. Without one, a programming error (the
// task is dropped unrun). The poster is called outside the slot's lock and
// stays alive for the call even if its override is released meanwhile.
void post_to_main(MainTask task);
void post_to_main_after(uint32_t delay_ms, MainTask task);

// The scope of one `override_posters` call; moving it moves the scope.
class [[nodiscard]] PosterOverride {
  public:
    PosterOverride() noexcept = default;
    PosterOverride(PosterOverride&& other) noexcept;
    PosterOverride& operator=(PosterOverride&& other) noexcept;
    PosterOverride(const PosterOverride&) = delete;
    PosterOverride& operator=(const PosterOverride&) = delete;
    ~PosterOverride();

    // Removes this override's entries now; nothing once released.
    void release() noexcept;

  private:
    friend PosterOverride override_posters(MainPoster main, DelayedPoster delayed);
    uint64_t main_entry_ = 0;
    uint64_t delayed_entry_ = 0;
};

// A test seam: makes the given posters current until the handle goes. An
// empty poster leaves its slot as it is.
[[nodiscard]] PosterOverride override_posters(MainPoster main, DelayedPoster delayed = {});

}  // namespace qev_reactive
