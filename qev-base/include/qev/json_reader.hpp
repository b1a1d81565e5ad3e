// The pull reader under qev::json::read: decoders walk a document token by
// token, see members in arrival order (duplicates included) and fail with a
// message at the reader's position.
//
// Position rule (one rule for every error, the reader's own and a caller's):
// an error names the reader's cursor, the first byte not yet consumed. A
// syntax error stops the cursor on the first byte of what could not be
// accepted (an out-of-range number at its first digit or sign; end of input
// counts as the place after the last byte). An error a caller raises through
// `fail` names the byte after the last token read, so a duplicate key (read
// by `next_key`, which takes its ':' too) is reported just after its colon.
// The line is 1 plus the number of line feeds before the cursor; the column
// is 1 plus the number of characters (UTF-8 sequences, not bytes) between the
// last line feed and the cursor.
//
// Invariants:
// 1. Reading is linear in the input: the reader never rescans what it has
//    consumed, and positions are computed only when an error is made.
// 2. Nesting is bounded by the caller's limit; deeper input fails with
//    "nesting too deep" when its first container over the limit opens. Nothing
//    recurses, so any input depth is safe.
// 3. Strings are well-formed UTF-8: a bad byte in a string fails with "text
//    is not valid UTF-8" at that byte; escapes of lone surrogates become
//    U+FFFD.
// 4. After an error the reader is spent: every later call fails again with
//    the same error.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/json.hpp"

namespace qev::json {

class Reader {
  public:
    // The text is borrowed: it must outlive the reader.
    Reader(std::string_view text, size_t depth_limit);

    // The kind of the next value, after white space; nothing is consumed.
    // Fails at the end of input or on a byte that starts no value.
    std::expected<Kind, ReadError> peek();

    // Consumes '{'; then `next_key` gives the keys one by one.
    std::expected<void, ReadError> begin_object();
    // The next member's key with its ':' consumed, or nothing when the
    // object's '}' came (consumed). The caller reads or skips the value.
    std::expected<std::optional<std::string>, ReadError> next_key();

    // Consumes '['; then `next_element` tells whether an element follows.
    std::expected<void, ReadError> begin_array();
    // True when an element follows (the caller reads it), false when the
    // array's ']' came (consumed).
    std::expected<bool, ReadError> next_element();

    // Reads the next value whole (any kind, nested containers included).
    std::expected<Value, ReadError> read_value();
    // Reads over the next value whole, building nothing.
    std::expected<void, ReadError> skip_value();

    // Succeeds when only white space is left and every container is closed.
    std::expected<void, ReadError> finish();

    // The cursor as offset, line and column.
    Position position() const;
    // An error with `message` at the cursor, for a caller's decoding failure.
    // The reader is spent afterwards.
    ReadError fail(std::string message);

  private:
    enum class Frame : unsigned char { object_first, object_next, array_first, array_next };

    std::string_view text_;
    size_t cursor_ = 0;
    size_t depth_limit_;
    std::vector<Frame> frames_;
    std::optional<ReadError> error_;

    std::unexpected<ReadError> error_at(size_t offset, std::string message);
    std::unexpected<ReadError> spent() const { return std::unexpected(*error_); }
    void skip_space() noexcept;
    std::expected<void, ReadError> open(char bracket, Frame first);
    // Past the separator to the next member or element: false at the close.
    enum class Container : unsigned char { object, array };
    std::expected<bool, ReadError> advance(Container container);
    std::expected<void, ReadError> expect_value_start();
    std::expected<std::string, ReadError> read_string();
    std::expected<Number, ReadError> read_number();
    std::expected<Value, ReadError> read_scalar();
    std::expected<void, ReadError> take_word(std::string_view word);
};

}  // namespace qev::json
