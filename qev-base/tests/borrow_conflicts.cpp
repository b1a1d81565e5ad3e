/*
 * A BorrowCell lends its value through guards, and these tests hold guards in nested blocks to
 * show which borrows may overlap and that a conflict throws qev::Panic.
 */
#include <gtest/gtest.h>

#include "qev/borrow_cell.hpp"

namespace {

TEST(BorrowCell, SharedBorrowsCoexistAndExclusiveConflicts) {
    qev::BorrowCell<int> cell("the test value", 5);
    {
        // Both guards end with this block. If either outlived it, the exclusive borrow in the next
        // block would throw.
        auto a = cell.borrow();
        auto b = cell.borrow();
        EXPECT_EQ(*a + *b, 10);
        EXPECT_THROW(cell.borrow_mut(), qev::Panic);
    }
    {
        auto m = cell.borrow_mut();
        *m = 7;
        EXPECT_THROW(cell.borrow(), qev::Panic);
        EXPECT_THROW(cell.borrow_mut(), qev::Panic);
    }
    EXPECT_FALSE(cell.is_borrowed());
    EXPECT_EQ(*cell.borrow(), 7);
}

TEST(BorrowCell, ConflictMessageNamesTheStateAndBothPlaces) {
    qev::BorrowCell<int> cell("the test value", 0);
    auto m = cell.borrow_mut();
    try {
        cell.borrow();
        FAIL();
    } catch (const qev::Panic& p) {
        std::string msg = p.what();
        EXPECT_NE(msg.find("the test value"), std::string::npos) << msg;
        EXPECT_NE(msg.find("borrow_conflicts.cpp"), std::string::npos) << msg;
        EXPECT_NE(msg.find("exclusive borrow taken at"), std::string::npos) << msg;
    }
}

TEST(BorrowCell, GuardReleaseIsIdempotentAndMovable) {
    qev::BorrowFlag flag;
    auto g = flag.borrow_mut("flag");
    auto g2 = std::move(g);
    // The move left g with nothing to give back, so this release must not end the borrow that g2
    // now holds.
    g.release();
    EXPECT_TRUE(flag.is_exclusive());
    g2.release();
    g2.release();
    EXPECT_FALSE(flag.is_borrowed());
}

}  // namespace
