// Process-wide posters: how any thread hands work to the main thread.
//
// The toolkit backend installs both once at start-up; a later installation is
// ignored. The main loop is the queue: posted closures run once each, on the
// main thread, outside any running handler or flush.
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
// poster and changes nothing.
void install_main_poster(MainPoster poster);
void install_delayed_poster(DelayedPoster poster);

// True once the main poster is installed; any thread may ask.
bool has_main_poster() noexcept;

// Hand a task to the installed poster. Without one, a programming error (the
// task is dropped unrun).
void post_to_main(MainTask task);
void post_to_main_after(uint32_t delay_ms, MainTask task);

}  // namespace qev_reactive
