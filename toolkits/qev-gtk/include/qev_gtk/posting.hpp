// Running work on the main thread later: the main poster and the delayed
// poster installed in the reactive runtime, the 16 ms frame timer and the
// one-shot idle tasks through which widget operations defer GTK calls.
//
// Every posted task runs once inside the FFI guard; a task whose source is
// destroyed before it ran (the main loop ended first) is dropped unrun. Tasks
// that come through the reactive runtime's posters run inside the core's
// posted-task runner as well, which logs their failures as posted tasks.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>

#include "qev_reactive/posters.hpp"

namespace qev_gtk {

using Task = std::move_only_function<void()>;

// Queues the task on GLib's default main context as an idle source of
// priority G_PRIORITY_DEFAULT. Callable from any thread.
void post_main(Task task);

// Queues the task on the default main context as a timeout source that
// fires no earlier than `delay_ms` from now. Callable from any thread; no
// thread is started.
void post_main_after(uint32_t delay_ms, Task task);

// Main thread only: runs the task once from a 16 ms timeout at
// G_PRIORITY_DEFAULT (the frame timer).
void post_delayed(Task task);

// Main thread only: runs the task once from an idle source at
// G_PRIORITY_DEFAULT_IDLE, for GTK calls that must not run inside the
// current callback.
void post_idle(Task task);

// Main thread only: like `post_idle`, at GDK_PRIORITY_EVENTS (the default
// priority): after the current callback, before GTK lays out and paints the
// next frame, so that what it changes shows in that frame (the list
// refreshes: at idle they would show a frame later).
void post_before_frame(Task task);

// Destroys every posted source whose task has not run; the tasks are
// dropped unrun. Called when the main loop has ended.
void drop_pending_posts();

// The posters handed to the reactive runtime: their tasks run through
// `qev_core::run_posted_task`.
qev_reactive::MainPoster main_poster();
qev_reactive::DelayedPoster delayed_poster();

inline constexpr uint32_t kFrameDelayMs = 16;

}  // namespace qev_gtk
