// Posting to the main loop: idle and timeout sources on GLib's default main
// context, each holding a one-shot task cell that GLib frees with the source.
#include "qev_gtk/posting.hpp"

#include <gdk/gdk.h>

#include <mutex>
#include <optional>
#include <thread>
#include <unordered_set>
#include <vector>

#include "qev/panic.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_gtk/ffi_guard.hpp"

namespace qev_gtk {
namespace {

struct TaskCell {
    GSource* source = nullptr;
    std::optional<Task> task;
    // Set for sources that must run on the thread that created them.
    std::optional<std::thread::id> owner;
    bool ran = false;
};

gboolean run_cell(gpointer data) noexcept {
    auto* cell = static_cast<TaskCell*>(data);
    ffi_guard_void([&] {
        if (cell->owner && *cell->owner != std::this_thread::get_id())
            qev::panic("qev_gtk: a posted source ran on another thread than the one that made it");
        if (cell->ran && cell->owner) qev::panic("qev_gtk: a one-shot source ran twice");
        cell->ran = true;
        std::optional<Task> task = std::exchange(cell->task, std::nullopt);
        if (task) (*task)();
    });
    return G_SOURCE_REMOVE;
}

// The sources whose tasks are still held, so that the end of a run can drop
// them. Any thread posts, so the set has its own lock; no GLib call is made
// while it is held.
struct PendingSources {
    std::mutex lock;
    std::unordered_set<GSource*> sources;
};
PendingSources& pending() {
    static PendingSources& p = *new PendingSources();
    return p;
}

void free_cell(gpointer data) noexcept {
    auto* cell = static_cast<TaskCell*>(data);
    {
        std::lock_guard<std::mutex> held(pending().lock);
        pending().sources.erase(cell->source);
    }
    delete cell;  // drops a task that never ran
}

void attach(GSource* source, int priority, Task task, bool same_thread) {
    auto* cell = new TaskCell{source, std::move(task), std::nullopt, false};
    if (same_thread) cell->owner = std::this_thread::get_id();
    g_source_set_priority(source, priority);
    g_source_set_callback(source, &run_cell, cell, &free_cell);
    {
        std::lock_guard<std::mutex> held(pending().lock);
        pending().sources.insert(source);
    }
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

}  // namespace

void post_main(Task task) {
    attach(g_idle_source_new(), G_PRIORITY_DEFAULT, std::move(task), false);
}

void post_main_after(uint32_t delay_ms, Task task) {
    attach(g_timeout_source_new(delay_ms), G_PRIORITY_DEFAULT, std::move(task), false);
}

void post_delayed(Task task) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context))
        qev::panic("qev_gtk: the default main context is held by another thread");
    attach(g_timeout_source_new(kFrameDelayMs), G_PRIORITY_DEFAULT, std::move(task), true);
    g_main_context_release(context);
}

void post_idle(Task task) {
    attach(g_idle_source_new(), G_PRIORITY_DEFAULT_IDLE, std::move(task), true);
}

void post_before_frame(Task task) {
    // Not G_PRIORITY_HIGH_IDLE: GTK 4.8's frame clock runs a frame's layout
    // and paint from its flush source at GDK_PRIORITY_EVENTS + 1, which an
    // idle source at that priority would follow.
    attach(g_idle_source_new(), GDK_PRIORITY_EVENTS, std::move(task), true);
}

void drop_pending_posts() {
    std::vector<GSource*> sources;
    {
        std::lock_guard<std::mutex> held(pending().lock);
        for (GSource* source : pending().sources) sources.push_back(g_source_ref(source));
    }
    for (GSource* source : sources) {
        g_source_destroy(source);  // its destroy notification drops the task
        g_source_unref(source);
    }
}

// The framework's tasks run inside the core's posted-task runner, which logs
// and resets after a failure; the FFI guard around it then sees none.
Task as_posted_task(qev_reactive::MainTask task) {
    return [task = std::move(task)]() mutable { qev_core::run_posted_task(std::move(task)); };
}

qev_reactive::MainPoster main_poster() {
    return [](qev_reactive::MainTask task) { post_main(as_posted_task(std::move(task))); };
}

qev_reactive::DelayedPoster delayed_poster() {
    return [](uint32_t delay_ms, qev_reactive::MainTask task) {
        post_main_after(delay_ms, as_posted_task(std::move(task)));
    };
}

}  // namespace qev_gtk
