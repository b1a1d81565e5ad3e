/*
 * Reads JSON text step by step with a single cursor that the caller drives: look at the next kind,
 * enter a container, ask for its next key or element, or take a scalar. A stack of frames records
 * the open containers and whether a comma is due before the next member. The first error is stored
 * and ends the reading, since later steps test for it before they touch the text. `read_value` and
 * `skip_value` combine these same steps, and `read` adds the check that only space follows the
 * value.
 */
#include "qev/json_reader.hpp"

#include <charconv>
#include <cstdint>

#include "qev/panic.hpp"
#include "qev/utf8.hpp"

namespace qev::json {

namespace {

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Gives -1 for a character that is not a hex digit, which `read_string` turns into a bad escape.
int hex_digit(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The power of ten of a well-formed float literal's first significant digit
// plus its exponent: positive when the literal is too large for a double,
// negative when it is too small. Only asked after the conversion refused it.
bool is_overflow(std::string_view literal) noexcept {
    size_t i = literal[0] == '-' ? 1 : 0;
    // Starts as the power of the digit before the first one after the point would have if it were
    // zero: "0.001" goes from -1 to -2 and -3 over its two zeros and stops at the 1. "123.4e400"
    // counts up to 2 and ends at 402, an overflow.
    int64_t magnitude = -1;
    bool found = false;
    for (; i < literal.size() && is_digit(literal[i]); ++i) {
        if (found) {
            ++magnitude;
        } else if (literal[i] != '0') {
            found = true;
            magnitude = 0;
        }
    }
    if (i < literal.size() && literal[i] == '.') {
        for (++i; i < literal.size() && is_digit(literal[i]); ++i) {
            if (!found) {
                if (literal[i] != '0') {
                    found = true;
                } else {
                    --magnitude;
                }
            }
        }
    }
    if (i < literal.size() && (literal[i] == 'e' || literal[i] == 'E')) {
        ++i;
        bool negative = literal[i] == '-';
        if (literal[i] == '-' || literal[i] == '+') ++i;
        int64_t exponent = 0;
        for (; i < literal.size(); ++i) {
            // Growth stops once the value reaches a billion, so it stays below ten billion however
            // many digits follow and cannot overflow the integer.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (literal[i] - '0');
        }
        magnitude += negative ? -exponent : exponent;
    }
    return found && magnitude > 0;
}

}  // namespace

Reader::Reader(std::string_view text, size_t depth_limit)
    : text_(text), depth_limit_(depth_limit) {}

// Counts lines and columns by scanning from the start of the text, so reading itself need not
// track them and each call costs time in proportion to the offset. After an error it describes the
// place of that error, not the cursor.
Position Reader::position() const {
    Position p;
    p.offset = error_ ? error_->offset : cursor_;
    size_t line_start = 0;
    for (size_t i = 0; i < p.offset; ++i) {
        if (text_[i] == '\n') {
            ++p.line;
            line_start = i + 1;
        }
    }
    for (size_t i = line_start; i < p.offset; ++i) {
        // Continuation bytes are left out, so the column counts characters: the two bytes C3 A9
        // advance it by one.
        if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++p.column;
    }
    return p;
}

// Stores the first error and leaves it alone afterwards, so the message keeps naming the original
// cause.
std::unexpected<ReadError> Reader::error_at(size_t offset, std::string message) {
    if (error_) return spent();
    // The cursor must move before `position` is called, because with no error stored yet that
    // method measures up to the cursor.
    cursor_ = offset;
    Position p = position();
    error_ = ReadError{offset, std::move(message), p.line, p.column};
    return spent();
}

// Lets a caller record its own complaint at the cursor. If an error is already stored, that one is
// returned and the new message is dropped.
ReadError Reader::fail(std::string message) {
    (void)error_at(cursor_, std::move(message));
    return *error_;
}

void Reader::skip_space() noexcept {
    while (cursor_ < text_.size()) {
        char c = text_[cursor_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
        ++cursor_;
    }
}

// Consumes only the space before the value, so it can be called repeatedly. The kind rests on one
// character: "tree" counts as a boolean here and is refused later by `take_word`.
std::expected<Kind, ReadError> Reader::peek() {
    if (error_) return spent();
    skip_space();
    if (cursor_ >= text_.size()) return error_at(cursor_, "unexpected end of text");
    char c = text_[cursor_];
    switch (c) {
        case '{':
            return Kind::object;
        case '[':
            return Kind::array;
        case '"':
            return Kind::string;
        case 't':
        case 'f':
            return Kind::boolean;
        case 'n':
            return Kind::null;
        default:
            if (c == '-' || is_digit(c)) return Kind::number;
            return error_at(cursor_, "unexpected character");
    }
}

// Starts with `peek` so that leading space is gone and the end of the text is already ruled out
// when the bracket is compared.
std::expected<void, ReadError> Reader::open(char bracket, Frame first) {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (text_[cursor_] != bracket) {
        return error_at(cursor_, bracket == '{' ? "expected '{'" : "expected '['");
    }
    // Tested before the push, so the limit is the number of containers that may be open at once:
    // with 2, "[[" is accepted and a third bracket fails. A limit of 0 refuses every container.
    if (frames_.size() >= depth_limit_) return error_at(cursor_, "nesting too deep");
    ++cursor_;
    frames_.push_back(first);
    return {};
}

std::expected<void, ReadError> Reader::begin_object() {
    return open('{', Frame::object_first);
}
std::expected<void, ReadError> Reader::begin_array() {
    return open('[', Frame::array_first);
}

// Moves over what separates members and tells whether another should follow. On `true` the cursor
// stands before that member; on `false` the closing bracket is consumed and the frame popped. For
// "[1,2]" the first call only marks the frame, the second takes the comma and the third takes the
// bracket.
std::expected<bool, ReadError> Reader::advance(Container container) {
    if (error_) return spent();
    const bool in_object = container == Container::object;
    const Frame first = in_object ? Frame::object_first : Frame::array_first;
    const Frame next = in_object ? Frame::object_next : Frame::array_next;
    // Asking for a member of a container that is not the innermost open one is a mistake in the
    // calling code, not in the text, so it panics instead of returning an error.
    if (frames_.empty() || (frames_.back() != first && frames_.back() != next)) {
        panic(in_object ? "qev::json::Reader::next_key called outside an object"
                        : "qev::json::Reader::next_element called outside an array");
    }
    skip_space();
    if (cursor_ < text_.size() && text_[cursor_] == (in_object ? '}' : ']')) {
        ++cursor_;
        frames_.pop_back();
        return false;
    }
    // Only a container that has already given a member needs a comma. A trailing one, as in
    // "[1,]", is taken here, and the caller then fails on the bracket where a value or key has to
    // start.
    if (frames_.back() == next) {
        if (cursor_ >= text_.size()) return error_at(cursor_, "unexpected end of text");
        if (text_[cursor_] != ',') {
            return error_at(cursor_, in_object ? "expected ',' or '}'" : "expected ',' or ']'");
        }
        ++cursor_;
    }
    frames_.back() = next;
    return true;
}

// Returns an empty optional when the object has closed. Otherwise the colon is consumed too, so
// the caller must read or skip the member's value before asking for the next key. Repeated keys
// are handed out as they occur.
std::expected<std::optional<std::string>, ReadError> Reader::next_key() {
    auto more = advance(Container::object);
    if (!more) return std::unexpected(more.error());
    if (!*more) return std::nullopt;
    skip_space();
    if (cursor_ >= text_.size()) return error_at(cursor_, "unexpected end of text");
    if (text_[cursor_] != '"') return error_at(cursor_, "expected a key");
    auto key = read_string();
    if (!key) return std::unexpected(key.error());
    skip_space();
    if (cursor_ >= text_.size()) return error_at(cursor_, "unexpected end of text");
    if (text_[cursor_] != ':') return error_at(cursor_, "expected ':'");
    ++cursor_;
    return std::optional<std::string>(std::move(*key));
}

std::expected<bool, ReadError> Reader::next_element() {
    return advance(Container::array);
}

// Compares just the length of the word: "nullx" passes, and the stray letter is refused by the
// next step, `advance` or `finish`. Near the end of the text `substr` gives a shorter piece, which
// simply compares unequal.
std::expected<void, ReadError> Reader::take_word(std::string_view word) {
    if (text_.substr(cursor_, word.size()) != word) {
        return error_at(cursor_, "unexpected character");
    }
    cursor_ += word.size();
    return {};
}

// For scalars only; a caller that does not know the kind has to `peek` first, because a container
// panics.
std::expected<Value, ReadError> Reader::read_scalar() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    switch (*kind) {
        case Kind::string: {
            auto s = read_string();
            if (!s) return std::unexpected(s.error());
            return Value(std::move(*s));
        }
        case Kind::number: {
            auto n = read_number();
            if (!n) return std::unexpected(n.error());
            return Value(*n);
        }
        case Kind::boolean: {
            // `peek` reports a boolean only for 't' or 'f', so one letter settles which word to
            // demand.
            const bool truth = text_[cursor_] == 't';
            if (auto ok = take_word(truth ? "true" : "false"); !ok) {
                return std::unexpected(ok.error());
            }
            return Value(truth);
        }
        case Kind::null:
            if (auto ok = take_word("null"); !ok) return std::unexpected(ok.error());
            return Value(nullptr);
        case Kind::array:
        case Kind::object:
            break;
    }
    panic("qev::json::Reader::read_scalar called on a container");
}

// Expects the cursor on a minus sign or a digit, as `peek` ensures. The grammar is walked by hand
// before any conversion because `from_chars` alone would accept forms JSON forbids, such as "1."
// or "01".
std::expected<Number, ReadError> Reader::read_number() {
    const size_t start = cursor_;
    // Returns how many digits it consumed, so that zero signals a missing digit.
    auto digits = [this] {
        size_t from = cursor_;
        while (cursor_ < text_.size() && is_digit(text_[cursor_])) ++cursor_;
        return cursor_ - from;
    };
    const bool negative = text_[cursor_] == '-';
    if (negative) ++cursor_;
    // A leading zero stands alone. In "01" the number ends after the zero, and the 1 is refused by
    // whichever step comes next.
    if (cursor_ < text_.size() && text_[cursor_] == '0') {
        ++cursor_;
    } else if (digits() == 0) {
        return error_at(cursor_, "expected a digit");
    }
    bool integer = true;
    if (cursor_ < text_.size() && text_[cursor_] == '.') {
        integer = false;
        ++cursor_;
        if (digits() == 0) return error_at(cursor_, "expected a digit");
    }
    if (cursor_ < text_.size() && (text_[cursor_] == 'e' || text_[cursor_] == 'E')) {
        integer = false;
        ++cursor_;
        if (cursor_ < text_.size() && (text_[cursor_] == '+' || text_[cursor_] == '-')) ++cursor_;
        if (digits() == 0) return error_at(cursor_, "expected a digit");
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + cursor_;
    // Non-negative integers go through the unsigned type, so 18446744073709551615 stays exact; one
    // more than that no longer fits and falls through to the double below.
    if (integer) {
        if (negative) {
            int64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) return Number(value);
        } else {
            uint64_t value = 0;
            if (std::from_chars(first, last, value).ec == std::errc()) return Number(value);
        }
        // Too large for 64 bits: the nearest double.
    }
    double value = 0;
    auto r = std::from_chars(first, last, value);
    // `from_chars` gives this same code for values that are too large and too small. "1e400"
    // becomes an error, while "-1e-400" is rounded to a zero that keeps its sign.
    if (r.ec == std::errc::result_out_of_range) {
        if (is_overflow(std::string_view(first, last))) {
            return error_at(start, "number out of range");
        }
        return Number(negative ? -0.0 : 0.0);
    }
    if (r.ec != std::errc() || r.ptr != last) return error_at(start, "bad number");
    return Number(value);
}

// Expects the cursor on the opening quote and leaves it after the closing one. The result has its
// escapes decoded and is valid UTF-8, because raw bytes are checked and escapes are encoded
// through `append_code_point`.
std::expected<std::string, ReadError> Reader::read_string() {
    ++cursor_;  // opening quote
    std::string out;
    // Moves the cursor only when all four characters are hex digits, so a failure is reported at
    // the first of them.
    auto read_hex4 = [this]() -> std::optional<uint32_t> {
        if (cursor_ + 4 > text_.size()) return std::nullopt;
        uint32_t v = 0;
        for (size_t i = 0; i < 4; ++i) {
            int h = hex_digit(text_[cursor_ + i]);
            if (h < 0) return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        cursor_ += 4;
        return v;
    };
    for (;;) {
        // Copy the run of plain bytes in one go.
        size_t run = cursor_;
        // Stops at each byte that needs a decision: the closing quote, a backslash, a control
        // character or the start of a non-ASCII sequence.
        while (run < text_.size()) {
            auto b = static_cast<unsigned char>(text_[run]);
            if (b == '"' || b == '\\' || b < 0x20 || b >= 0x80) break;
            ++run;
        }
        out.append(text_.data() + cursor_, run - cursor_);
        cursor_ = run;
        if (cursor_ >= text_.size()) return error_at(cursor_, "unterminated string");
        const char c = text_[cursor_];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            ++cursor_;
            return out;
        }
        if (byte < 0x20) return error_at(cursor_, "control character in string");
        if (byte >= 0x80) {
            size_t length = 0;
            if (!utf8::decode_at(text_, cursor_, &length)) {
                return error_at(cursor_, "text is not valid UTF-8");
            }
            out.append(text_.data() + cursor_, length);
            cursor_ += length;
            continue;
        }
        // A backslash escape.
        if (++cursor_ >= text_.size()) return error_at(cursor_, "unterminated string");
        const char e = text_[cursor_++];
        switch (e) {
            case '"':
                out.push_back('"');
                break;
            case '\\':
                out.push_back('\\');
                break;
            case '/':
                out.push_back('/');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'n':
                out.push_back('\n');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'u': {
                auto unit = read_hex4();
                if (!unit) return error_at(cursor_, "bad \\u escape");
                uint32_t cp = *unit;
                // A high surrogate joins with a low one that directly follows: D83D and DE00 give
                // 0x10000 + 0xF400 + 0x200 = 0x1F600.
                if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(cursor_, 2) == "\\u") {
                    const size_t save = cursor_;
                    cursor_ += 2;
                    auto low = read_hex4();
                    if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else {
                        // The second escape is no partner, so the cursor returns to its backslash
                        // and the next round of the loop decodes or refuses it by itself. The
                        // first half is replaced below.
                        cursor_ = save;
                    }
                }
                // A lone surrogate has no UTF-8 form.
                if (!utf8::append_code_point(out, static_cast<char32_t>(cp))) {
                    utf8::append_code_point(out, U'\uFFFD');
                }
                break;
            }
            default:
                // The cursor is already past the letter, so one step back points at it.
                return error_at(cursor_ - 1, "unknown escape");
        }
    }
}

// Each round of the loop does one of three things: it closes the top container and hands it to its
// parent, opens a nested one, or attaches a scalar. For {"a":[1]} the object waits with key "a"
// while the array fills, then receives it. Nesting is bounded by the limit checked in `open`.
std::expected<Value, ReadError> Reader::read_value() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind != Kind::object && *kind != Kind::array) return read_scalar();

    // Containers are built on an explicit stack, never by recursion.
    struct Building {
        Value value;
        std::string key;  // the pending member's key, in an object
    };
    std::vector<Building> stack;
    auto open_container = [&](Kind k) -> std::expected<void, ReadError> {
        // The reader's frames and this stack grow together; the container is pushed here only
        // after the reader has accepted the bracket.
        auto opened = k == Kind::object ? begin_object() : begin_array();
        if (!opened) return opened;
        stack.push_back(Building{k == Kind::object ? Value(Object{}) : Value(Array{}), {}});
        return {};
    };
    // Needs a parent on the stack. For an object, the key was stored in the round that read it and
    // is moved out here.
    auto attach = [&](Value v) {
        Building& parent = stack.back();
        if (Object* o = parent.value.as_object()) {
            o->append(std::move(parent.key), std::move(v));
        } else {
            parent.value.as_array()->push_back(std::move(v));
        }
    };
    if (auto opened = open_container(*kind); !opened) return std::unexpected(opened.error());
    for (;;) {
        // This reference is good only until `open_container` pushes, since the vector may then
        // move its elements. That branch therefore continues without touching it again.
        Building& top = stack.back();
        bool closed = false;
        if (top.value.as_object()) {
            auto key = next_key();
            if (!key) return std::unexpected(key.error());
            if (*key) {
                top.key = std::move(**key);
            } else {
                closed = true;
            }
        } else {
            auto more = next_element();
            if (!more) return std::unexpected(more.error());
            closed = !*more;
        }
        if (closed) {
            // Moved out first because the pop destroys the entry.
            Value done = std::move(top.value);
            stack.pop_back();
            if (stack.empty()) return done;
            attach(std::move(done));
            continue;
        }
        auto next = peek();
        if (!next) return std::unexpected(next.error());
        if (*next == Kind::object || *next == Kind::array) {
            if (auto opened = open_container(*next); !opened) {
                return std::unexpected(opened.error());
            }
            continue;
        }
        auto scalar = read_scalar();
        if (!scalar) return std::unexpected(scalar.error());
        attach(std::move(*scalar));
    }
}

// Applies the same checks as `read_value` but builds no tree, so malformed text inside a skipped
// value still fails. The depth at entry marks the end: the value is over once the frames are back
// to that count, which also works in the middle of an outer container.
std::expected<void, ReadError> Reader::skip_value() {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    const size_t base = frames_.size();
    for (;;) {
        // Separators are handled only for containers opened here. At the entry depth the caller
        // has already dealt with the comma or key, and a scalar finishes in one round.
        if (frames_.size() > base) {
            const Frame top = frames_.back();
            if (top == Frame::object_first || top == Frame::object_next) {
                auto key = next_key();
                if (!key) return std::unexpected(key.error());
                if (!*key) {
                    if (frames_.size() == base) return {};
                    continue;
                }
            } else {
                auto more = next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) {
                    if (frames_.size() == base) return {};
                    continue;
                }
            }
        }
        auto next = peek();
        if (!next) return std::unexpected(next.error());
        if (*next == Kind::object || *next == Kind::array) {
            auto opened = *next == Kind::object ? begin_object() : begin_array();
            if (!opened) return opened;
            continue;
        }
        auto scalar = read_scalar();
        if (!scalar) return std::unexpected(scalar.error());
        if (frames_.size() == base) return {};
    }
}

// Belongs after the top-level value. It does not check that a value was read: empty text passes
// here, though `read_value` refuses it. A container still open is a mistake in the calling code
// and panics.
std::expected<void, ReadError> Reader::finish() {
    if (error_) return spent();
    if (!frames_.empty()) panic("qev::json::Reader::finish called inside a container");
    skip_space();
    if (cursor_ != text_.size()) return error_at(cursor_, "unexpected text after the value");
    return {};
}

std::string ReadError::text() const {
    return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::expected<Value, ReadError> read(std::string_view text, size_t depth_limit) {
    Reader reader(text, depth_limit);
    auto value = reader.read_value();
    if (!value) return value;
    if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    return value;
}

}  // namespace qev::json
