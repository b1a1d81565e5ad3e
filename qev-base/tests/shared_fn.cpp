#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <thread>
#include <vector>

#include "qev/shared_fn.hpp"

namespace {

TEST(SharedFn, CopiesShareOneClosureAndEmptyCallPanics) {
    auto counter = std::make_shared<int>(0);
    qev::SharedFn<int(int)> f = [counter](int x) { return ++*counter + x; };
    auto g = f;
    EXPECT_TRUE(f.same_as(g));
    EXPECT_EQ(f(10), 11);
    EXPECT_EQ(g(10), 12);
    EXPECT_EQ(f.use_count(), 2);

    qev::SharedFn<void()> empty;
    EXPECT_FALSE(empty);
    EXPECT_THROW(empty(), qev::Panic);
}

// Counts the destruction of the one closure that holds it (moved-from
// copies count nothing).
struct DestroyCount {
    std::shared_ptr<int> destroyed;
    DestroyCount(std::shared_ptr<int> d) : destroyed(std::move(d)) {}
    DestroyCount(DestroyCount&& other) noexcept = default;
    DestroyCount(const DestroyCount&) = default;
    ~DestroyCount() {
        if (destroyed) ++*destroyed;
    }
};

template <size_t Bytes>
qev::SharedFn<size_t()> closure_of(std::shared_ptr<int> destroyed) {
    std::array<unsigned char, Bytes> payload{};
    payload.fill(static_cast<unsigned char>(Bytes));
    return [payload, count = DestroyCount(std::move(destroyed))] {
        size_t sum = 0;
        for (unsigned char b : payload) sum += b;
        return sum;
    };
}

// Closure memory released by one closure is handed to the next of its size
// (below a limit; larger ones come from the global allocator): whatever the
// size, a closure holds its own captures, runs with them and is destroyed
// once, with its last copy, also when that copy goes on another thread.
TEST(SharedFn, ClosuresOfEverySizeKeepTheirCapturesAcrossReuse) {
    struct Case {
        const char* name;
        qev::SharedFn<size_t()> (*make)(std::shared_ptr<int>);
        size_t sum;
    };
    const Case cases[] = {
        {"8 bytes", &closure_of<8>, 8 * 8},
        {"100 bytes", &closure_of<100>, 100 * 100},
        {"near the limit", &closure_of<qev::detail::closure_block_limit - 48>,
         (qev::detail::closure_block_limit - 48) * ((qev::detail::closure_block_limit - 48) % 256)},
        {"past the limit", &closure_of<2 * qev::detail::closure_block_limit>,
         2 * qev::detail::closure_block_limit * ((2 * qev::detail::closure_block_limit) % 256)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto destroyed = std::make_shared<int>(0);
        // Several rounds, so that later closures take the memory of earlier ones.
        for (int round = 0; round < 3; ++round) {
            std::vector<qev::SharedFn<size_t()>> live;
            for (int i = 0; i < 50; ++i) live.push_back(c.make(destroyed));
            for (const auto& f : live) EXPECT_EQ(f(), c.sum);
            auto copy = live.front();
            live.clear();
            EXPECT_EQ(*destroyed, round * 50 + 49);
            EXPECT_EQ(copy(), c.sum);
            std::thread([last = std::move(copy)]() mutable { last = {}; }).join();
            EXPECT_EQ(*destroyed, (round + 1) * 50);
        }
    }
}

}  // namespace
