// The task table, polling, waking and cancelling.
#include "qev_core/present/executor.hpp"

#include <unordered_map>
#include <utility>

#include "qev/borrow_cell.hpp"
#include "qev/panic.hpp"
#include "qev_reactive/posters.hpp"

namespace qev_core::present {
namespace {

// Runs tasks cooperatively from a thread-local table keyed by id. spawn stores a task and polls it
// at once; a pending task waits in the table until its waker posts another poll to the main queue,
// and a ready one is erased. Since wakes land on the main thread and look in that thread's table,
// tasks have to be spawned there to be polled again. A poll moves the task out of its slot, so the
// task can spawn, wake or cancel while it runs. Tasks are destroyed after the table borrow ends,
// because their destructors may call back into the table.
struct TaskTable {
    // An empty function is a task being polled right now.
    qev::BorrowCell<std::unordered_map<uint64_t, Task>> tasks{"the task table"};
    uint64_t next_task_id = 1;
};

TaskTable& table() {
    thread_local TaskTable executor;
    return executor;
}

}  // namespace

// A task that answers Ready on this first poll is gone before spawn returns; cancelling the
// returned id then does nothing.
uint64_t spawn(Task task) {
    TaskTable& t = table();
    const uint64_t id = t.next_task_id++;
    Task replaced;
    {
        auto tasks = t.tasks.borrow_mut();
        Task& slot = (*tasks)[id];
        replaced = std::exchange(slot, std::move(task));
    }
    replaced = nullptr;
    poll_task(id);
    return id;
}

void poll_task(uint64_t id) {
    TaskTable& t = table();
    Task task;
    {
        auto tasks = t.tasks.borrow_mut();
        auto found = tasks->find(id);
        // An empty slot means the same task is being polled further up the stack; a missing one
        // means a late wake for a task that has finished or was cancelled.
        if (found == tasks->end() || !found->second) return;
        task = std::move(found->second);
        // Moving from a function wrapper does not promise to leave it empty, so the mark that the
        // check above reads is set explicitly.
        found->second = nullptr;
    }
    Context context(task_waker(id));
    const Poll answer = task(context);
    if (answer == Poll::Pending) {
        Task dropped;
        {
            auto tasks = t.tasks.borrow_mut();
            // Looked up afresh, because the poll may have spawned tasks and rehashed the map, or
            // cancelled this one.
            auto found = tasks->find(id);
            if (found != tasks->end()) {
                dropped = std::exchange(found->second, std::move(task));
            } else {
                dropped = std::move(task);  // cancelled during its own poll
            }
        }
        return;
    }
    {
        auto tasks = t.tasks.borrow_mut();
        tasks->erase(id);
    }
    // `task` goes here, after the table is released.
}

// Called from within the task's own poll, this removes just the empty slot. The running call goes
// on to its end, and poll_task then drops the task.
void cancel_task(uint64_t id) {
    Task removed;
    {
        auto tasks = table().tasks.borrow_mut();
        auto found = tasks->find(id);
        if (found == tasks->end()) return;
        removed = std::move(found->second);
        tasks->erase(found);
    }
}

bool task_exists(uint64_t id) {
    auto tasks = table().tasks.borrow();
    return tasks->contains(id);
}

qev_async::Waker task_waker(uint64_t id) {
    // The closure holds the id and not the task, so a waker that outlives its task posts a poll
    // that finds no entry.
    return qev_async::Waker::calling([id] { qev_reactive::post_to_main([id] { poll_task(id); }); });
}

qev::SharedFn<qev::AnyValue(qev::AnyValue)> spawn_service() {
    return [](qev::AnyValue boxed) {
        Task* task = boxed.get_if<Task>();
        if (task == nullptr)
            qev::panic("qev: the spawn hook was given something other than a task");
        const uint64_t id = spawn(std::move(*task));
        return qev::AnyValue::of(qev::SharedFn<void()>([id] { cancel_task(id); }));
    };
}

}  // namespace qev_core::present
