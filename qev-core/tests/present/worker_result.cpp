// A task awaiting a job on a worker: the result reaches the task on the main
// thread, a failing job or a refused start is the job's failure, and a task
// dropped before its worker ends leaves the worker a block of its own.
#include "qev_core/present/worker_result.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "qev/panic.hpp"
#include "qev_core/hooks/posted_task.hpp"
#include "qev_core/present/executor.hpp"
#include "qev_test/test_queue.hpp"

using namespace qev_core::present;

namespace {

using Answer = std::string;

// A task that awaits one job and keeps what it answered.
Task awaiting(const WorkerStart& start, std::function<Answer()> job,
              std::optional<Answer>& answer) {
    return [result = WorkerResult<Answer>(start, std::move(job),
                                          [](std::string text) { return "failed: " + text; }),
            &answer](Context& context) mutable {
        std::optional<Answer> ended = result.poll(context);
        if (!ended) return Poll::Pending;
        answer = std::move(*ended);
        return Poll::Ready;
    };
}

class WorkerResultTask : public ::testing::Test {
  protected:
    qev_test::TestQueue queue{qev_core::run_posted_task};
};

TEST_F(WorkerResultTask, TheJobRunsOnAWorkerAndItsResultReachesTheTaskOnTheMainThread) {
    std::thread::id job_thread;
    std::thread::id task_thread;
    std::optional<Answer> answer;
    spawn([inner = awaiting(
               start_detached_thread,
               [&] {
                   job_thread = std::this_thread::get_id();
                   return Answer("checked");
               },
               answer),
           &task_thread](Context& context) mutable {
        const Poll poll = inner(context);
        if (poll == Poll::Ready) task_thread = std::this_thread::get_id();
        return poll;
    });
    ASSERT_TRUE(queue.run_until([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, "checked");
    EXPECT_NE(job_thread, std::this_thread::get_id());
    EXPECT_EQ(task_thread, std::this_thread::get_id());
}

TEST_F(WorkerResultTask, AFailingJobOrARefusedStartIsTheFailureOfTheJob) {
    const WorkerStart refused = [](std::function<void()>) {
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    };
    struct Case {
        const char* name;
        WorkerStart start;
        std::function<Answer()> job;
        std::string starts_with;
    };
    const std::vector<Case> cases = {
        {"the job panics", start_detached_thread,
         []() -> Answer { qev::panic("the file went away"); }, "failed: the file went away"},
        {"no thread starts", refused, [] { return Answer("never"); },
         "failed: failed to spawn thread: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<Answer> answer;
        spawn(awaiting(c.start, c.job, answer));
        ASSERT_TRUE(queue.run_until([&] { return answer.has_value(); }));
        EXPECT_TRUE(answer->starts_with(c.starts_with)) << *answer;
    }
}

TEST_F(WorkerResultTask, ATaskDroppedBeforeItsWorkerEndsLeavesTheWorkerItsBlock) {
    std::vector<std::function<void()>> held;
    const WorkerStart hold = [&](std::function<void()> job) { held.push_back(std::move(job)); };
    auto answered = std::make_shared<bool>(false);
    std::optional<Answer> answer;
    const uint64_t id = spawn(awaiting(
        hold,
        [answered] {
            *answered = true;
            return Answer("late");
        },
        answer));
    ASSERT_EQ(held.size(), 1u);
    EXPECT_TRUE(task_exists(id));
    cancel_task(id);
    // The worker runs after the task is gone: it fills its block and wakes a
    // task id that no longer exists.
    held.front()();
    held.clear();
    queue.run_all();
    EXPECT_TRUE(*answered);
    EXPECT_FALSE(answer.has_value());
}

}  // namespace
