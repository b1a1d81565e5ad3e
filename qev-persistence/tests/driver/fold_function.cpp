// `qev_fold` in SQL, and the same mapping for bound parameters.
#include <gtest/gtest.h>

#include "driver_fixture.hpp"
#include "qev_persistence/fold.hpp"

using namespace driver_test;

// The SQL function qev_fold and the C++ function fold_text must lower-case text alike, because a
// query folds the column in SQL and the search term before binding it. The first test runs single
// values through a bound parameter and repeats two of them in C++. The second combines both sides
// in one search.
TEST(QevFold, FullUnicodeLowerCaseOfText) {
    auto driver = open_or_fail(memory_config());
    struct Case {
        Value input;
        Value expected;
    };
    // Values that are not text give null and are not converted first: the blob 0x41 does not
    // become "a".
    const Case cases[] = {
        {Value::text("ÄBC"), Value::text("äbc")},
        {Value::text("ΣΑΣ"), Value::text("σας")},  // final sigma
        {Value::text("ΣΑΣ ΟΔΟΣ"), Value::text("σας οδος")},
        {Value::text("İ"), Value::text("i\xcc\x87")},  // multi-character result
        {Value::text(""), Value::text("")},
        {Value::text("a\xff"
                     "B"),
         Value::text("a\xef\xbf\xbd"
                     "b")},  // invalid byte -> U+FFFD
        {Value::integer(42), Value::null()},
        {Value::real(1.5), Value::null()},
        {Value::null(), Value::null()},
        {Value::blob(Bytes{0x41}), Value::null()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(single(*driver, "SELECT qev_fold(?)", {c.input}), c.expected) << c.input.debug();
    }
    EXPECT_EQ(fold_text("ΣΑΣ"), "σας");
    EXPECT_EQ(fold_text("ÄBC"), "äbc");
}

TEST(QevFold, UsableInCaseInsensitiveComparisons) {
    auto driver = open_or_fail(memory_config());
    ASSERT_TRUE(driver->execute_batch(
        "CREATE TABLE s (name TEXT); INSERT INTO s VALUES ('Ärzte Radio'), ('Jazz FM');"));
    // "ÄRZTE" folds to "ärzte", which instr finds at position 1 of "ärzte radio" and not at all in
    // "jazz fm".
    auto rows = rows_of(*driver, "SELECT name FROM s WHERE instr(qev_fold(name), ?) > 0",
                        {Value::text(fold_text("ÄRZTE"))});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], Value::text("Ärzte Radio"));
}
