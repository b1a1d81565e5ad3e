// The test queue: one ordered map of tasks by due time under a mutex, shared
// with the posters so that a post racing the queue's end finds it closed.
#include "qev_test/test_queue.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "qev_reactive/effect.hpp"

namespace qev_test {

struct TestQueue::State {
    // The map's key, compared by time and then by sequence. Tasks due at the same millisecond
    // therefore run in the order they were posted, and no two tasks share a key.
    struct Due {
        uint64_t at_ms;
        uint64_t sequence;
        auto operator<=>(const Due&) const = default;
    };

    mutable std::mutex mutex;
    std::condition_variable posted_cv;
    std::map<Due, qev_reactive::MainTask> tasks;
    uint64_t now_ms = 0;
    uint64_t sequence = 0;
    size_t posted = 0;
    bool closed = false;

    void post(uint64_t delay_ms, qev_reactive::MainTask task) {
        {
            std::unique_lock lock(mutex);
            if (closed) {
                lock.unlock();
                return;  // the task goes with this frame, outside the lock
            }
            tasks.emplace(Due{now_ms + delay_ms, ++sequence}, std::move(task));
            ++posted;
        }
        posted_cv.notify_all();
    }
    bool has_due_locked() const { return !tasks.empty() && tasks.begin()->first.at_ms <= now_ms; }
};

// Both posters hold the state by shared pointer, not the queue itself, so a poster called late
// still finds a live mutex and the closed flag.
TestQueue::TestQueue(Runner runner, AfterEachTask after)
    : state_(std::make_shared<State>()), runner_(std::move(runner)), after_(after) {
    posters_ = qev_reactive::override_posters(
        [state = state_](qev_reactive::MainTask task) { state->post(0, std::move(task)); },
        [state = state_](uint32_t delay_ms, qev_reactive::MainTask task) {
            state->post(delay_ms, std::move(task));
        });
}

TestQueue::~TestQueue() {
    posters_.release();
    // Declared before the lock, so it is destroyed after the unlock. Destroying a task can run
    // code of its captures, and a post from there would need the same mutex.
    std::map<State::Due, qev_reactive::MainTask> dropped;
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    dropped.swap(state_->tasks);
}

void TestQueue::run_one(qev_reactive::MainTask task) {
    if (runner_)
        runner_(std::move(task));
    else
        task();
    if (after_ == AfterEachTask::flush_effects) qev_reactive::flush_effects();
}

// Moves the due tasks out under the lock and runs them without it, so a task may post freely. What
// it posts waits for the next call, even with no delay.
size_t TestQueue::run_ready() {
    std::vector<qev_reactive::MainTask> turn;
    {
        std::lock_guard lock(state_->mutex);
        auto it = state_->tasks.begin();
        for (; it != state_->tasks.end() && it->first.at_ms <= state_->now_ms; ++it)
            turn.push_back(std::move(it->second));
        state_->tasks.erase(state_->tasks.begin(), it);
    }
    for (qev_reactive::MainTask& task : turn) run_one(std::move(task));
    return turn.size();
}

bool TestQueue::run_next_due() {
    qev_reactive::MainTask task;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->has_due_locked()) return false;
        auto first = state_->tasks.begin();
        task = std::move(first->second);
        state_->tasks.erase(first);
    }
    run_one(std::move(task));
    return true;
}

// Takes one task at a time, so tasks that become due while it runs are run as well. The clock
// stands still here; a task that keeps posting itself without delay keeps this from returning.
size_t TestQueue::run_all() {
    size_t ran = 0;
    while (run_next_due()) ++ran;
    return ran;
}

// Steps the clock from one due time to the next, so each task sees its own time and can post
// relative to it. From 9, advance(21) has the target 30: with tasks at 10 and 30, and the first
// posting one 5 ms later, the clock stops at 10, 15 and 30.
size_t TestQueue::advance(uint64_t ms) {
    uint64_t target;
    {
        std::lock_guard lock(state_->mutex);
        target = state_->now_ms + ms;
    }
    size_t ran = 0;
    for (;;) {
        ran += run_all();
        std::lock_guard lock(state_->mutex);
        if (state_->tasks.empty() || state_->tasks.begin()->first.at_ms > target) {
            state_->now_ms = target;
            break;
        }
        // Another thread may have posted a task since run_all() returned, and that one can be due
        // already; max keeps the clock from going back.
        state_->now_ms = std::max(state_->now_ms, state_->tasks.begin()->first.at_ms);
    }
    // Picks up tasks that arrived from other threads after the clock reached the target.
    return ran + run_all();
}

// The limit is real time, while the delays of tasks are virtual. The condition is asked before the
// deadline is looked at, and the deadline only counts in a turn that found nothing to run.
bool TestQueue::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (done()) return true;
        if (run_ready() > 0) continue;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::unique_lock lock(state_->mutex);
        // An idle turn gives other threads 5 ms of real time to post something due. If nothing
        // comes, the clock jumps to the earliest task, so a delay of 60,000 ms costs one short
        // wait.
        if (state_->posted_cv.wait_for(lock, std::chrono::milliseconds(5),
                                       [&] { return state_->has_due_locked(); }))
            continue;
        if (!state_->tasks.empty())
            state_->now_ms = std::max(state_->now_ms, state_->tasks.begin()->first.at_ms);
    }
}

// The tasks are destroyed after the lock is released, as in the destructor. The queue stays open,
// and the clock and the count of posted tasks keep their values.
size_t TestQueue::drop_queued() {
    std::map<State::Due, qev_reactive::MainTask> dropped;
    {
        std::lock_guard lock(state_->mutex);
        dropped.swap(state_->tasks);
    }
    return dropped.size();
}

uint64_t TestQueue::now_ms() const {
    std::lock_guard lock(state_->mutex);
    return state_->now_ms;
}

// Counts accepted posts, including tasks dropped later; a post to a closed queue is not counted.
size_t TestQueue::posted() const {
    std::lock_guard lock(state_->mutex);
    return state_->posted;
}

}  // namespace qev_test
