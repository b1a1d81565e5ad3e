#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
