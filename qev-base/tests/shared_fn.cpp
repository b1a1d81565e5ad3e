/*
 * Checks that copies of a qev::SharedFn refer to one closure and that its captures die exactly
 * once. The first test observes sharing through a counter both copies advance, and the panic of an
 * empty call. The second passes copies through four threads, then through moves and assignments,
 * reading a destruction count after each stage.
 */
#include "qev/shared_fn.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

TEST(SharedFn, CopiesShareOneClosureAndEmptyCallPanics) {
    auto counter = std::make_shared<int>(0);
    qev::SharedFn<int(int)> f = [counter](int x) { return ++*counter + x; };
    auto g = f;
    EXPECT_TRUE(f.same_as(g));
    EXPECT_EQ(f(10), 11);
    EXPECT_EQ(g(10), 12);
    // The holders are f and g; calling either does not change the count.
    EXPECT_EQ(f.use_count(), 2);

    qev::SharedFn<void()> empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(), qev::Panic);
}

// The captures are destroyed once, with the last copy, on whichever thread
// drops it; a closure whose captures need no destructor says that its
// release runs no code.
TEST(SharedFn, LastCopyDestroysTheCapturesOnce) {
    struct Counted {
        std::atomic<int>* destroyed;
        explicit Counted(std::atomic<int>* d) : destroyed(d) {}
        Counted(const Counted& other) = delete;
        // Nulling the source keeps moved-from temporaries out of the count, so only the instance
        // that ends up in the closure adds one.
        Counted(Counted&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
        ~Counted() {
            if (destroyed != nullptr) destroyed->fetch_add(1);
        }
    };
    std::atomic<int> destroyed{0};
    {
        qev::SharedFn<int()> f = [c = Counted(&destroyed)] {
            return c.destroyed != nullptr ? 1 : 0;
        };
        EXPECT_FALSE(f.release_runs_no_code());
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i) {
            threads.emplace_back([copy = f] {
                for (int n = 0; n < 1000; ++n) {
                    qev::SharedFn<int()> again = copy;
                    EXPECT_EQ(again(), 1);
                }
            });
        }
        // Each thread's copies are gone once it is joined, which is why the count below is back to
        // 1.
        for (std::thread& t : threads) t.join();
        EXPECT_EQ(f.use_count(), 1);
        qev::SharedFn<int()> moved = std::move(f);
        EXPECT_FALSE(f);
        EXPECT_EQ(destroyed.load(), 0);
        // Two holders exist after this assignment, so emptying moved next still leaves f keeping
        // the captures alive until the block ends.
        f = moved;
        moved = {};
        EXPECT_EQ(destroyed.load(), 0);
    }
    EXPECT_EQ(destroyed.load(), 1);

    int calls = 0;
    qev::SharedFn<void()> plain = [&calls] { ++calls; };
    EXPECT_TRUE(plain.release_runs_no_code());
    EXPECT_TRUE(qev::SharedFn<void()>().release_runs_no_code());
    plain();
    EXPECT_EQ(calls, 1);
}

}  // namespace
