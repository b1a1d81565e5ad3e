// Column values: the debug form that error messages end with, and the checked
// conversions with their exact Decode messages.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "qev_model/value.hpp"

namespace qm = qev_model;
using qm::Value;

namespace {

// A whole real keeps its decimal part and negative zero its sign, so Real(1.0) cannot be mistaken
// for Int(1). Text is quoted, with quotes, backslashes and newlines escaped.
TEST(ValueDebug, FormsPerVariant) {
    const uint8_t bytes[] = {0, 7, 255};
    struct Case {
        Value value;
        const char* text;
    } cases[] = {
        {Value::null(), "Null"},
        {Value::integer(-12), "Int(-12)"},
        {Value::real(1.0), "Real(1.0)"},
        {Value::real(-0.0), "Real(-0.0)"},
        {Value::real(1.5), "Real(1.5)"},
        {Value::real(0.1), "Real(0.1)"},
        {Value::real(NAN), "Real(NaN)"},
        {Value::text("a\"b\\c\nd"), "Text(\"a\\\"b\\\\c\\nd\")"},
        {Value::blob(bytes), "Blob([0, 7, 255])"},
        {Value::blob(qm::Bytes{}), "Blob([])"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.value.debug(), c.text);
}

TEST(ValueConversions, SuccessesAndDecodeMessages) {
    EXPECT_EQ(Value::integer(7).into_integer().value(), 7);
    // A nonzero integer counts as true, even a negative one.
    EXPECT_TRUE(Value::integer(-1).into_bool().value());
    EXPECT_FALSE(Value::integer(0).into_bool().value());
    // An integer widens to a real, but not the other way round: the table below has Real(1.0)
    // refused as an INTEGER.
    EXPECT_EQ(Value::integer(3).into_real().value(), 3.0);
    EXPECT_EQ(Value::real(2.5).into_real().value(), 2.5);
    EXPECT_EQ(Value::text("x").into_text().value(), "x");

    // Each conversion as "the error, if it failed".
    using Convert = std::optional<qm::DbError> (*)(const Value&);
    // Generic, so one lambda serves results of different value types. It must capture nothing: the
    // converters below create it anew from its type, because a lambda with a capture could not
    // become the plain function pointer Convert.
    auto error_of = [](const auto& result) -> std::optional<qm::DbError> {
        if (result.has_value()) return std::nullopt;
        return result.error();
    };
    struct Failure {
        Convert convert;
        Value value;
        const char* message;
    };
    Convert as_int = [](const Value& v) { return decltype(error_of)()(v.into_integer()); };
    Convert as_bool = [](const Value& v) { return decltype(error_of)()(v.into_bool()); };
    Convert as_real = [](const Value& v) { return decltype(error_of)()(v.into_real()); };
    // Converts a temporary copy, so the conversion may consume its value while v stays as it is.
    Convert as_text = [](const Value& v) { return decltype(error_of)()(Value(v).into_text()); };
    Convert as_blob = [](const Value& v) { return decltype(error_of)()(Value(v).into_blob()); };
    // Nothing is parsed or rounded to make a value fit: the text "12" is no INTEGER. A failed bool
    // conversion also names INTEGER, since a bool is read from an integer column.
    Failure failures[] = {
        {as_int, Value::real(1.0), "expected INTEGER, found Real(1.0)"},
        {as_int, Value::text("12"), "expected INTEGER, found Text(\"12\")"},
        {as_int, Value::null(), "expected INTEGER, found Null"},
        {as_bool, Value::text("1"), "expected INTEGER, found Text(\"1\")"},
        {as_real, Value::text("1.5"), "expected REAL, found Text(\"1.5\")"},
        {as_text, Value::integer(5), "expected TEXT, found Int(5)"},
        {as_blob, Value::real(1.5), "expected BLOB, found Real(1.5)"},
    };
    for (const Failure& f : failures) {
        std::optional<qm::DbError> error = f.convert(f.value);
        // ASSERT ends the test here, because the next lines dereference error.
        ASSERT_TRUE(error.has_value()) << f.message;
        EXPECT_EQ(error->kind, qm::DbErrorKind::Decode);
        EXPECT_EQ(error->message, f.message);
    }
}

TEST(DbErrorDisplay, KindNameColonMessage) {
    const char* names[] = {"Driver", "Schema", "BadKey", "Decode", "Unsupported", "Deny"};
    // The names are indexed by the numeric value of the kind, so their order must follow
    // DbErrorKind, from Driver at 0 to Deny at 5.
    for (uint8_t k = 0; k < 6; ++k) {
        qm::DbError e{"boom", static_cast<qm::DbErrorKind>(k)};
        EXPECT_EQ(e.display(), std::string(names[k]) + ": boom");
        EXPECT_EQ(fmt::format("{}", e), e.display());
    }
}

}  // namespace
