#include "qev/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qev/numbers.hpp"
#include "qev/utf8.hpp"

namespace qev::json {

const Value* Object::find(std::string_view key) const noexcept {
    for (const auto& m : members_) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value* Object::find(std::string_view key) noexcept {
    for (auto& m : members_) {
        if (m.key == key) return &m.value;
    }
    return nullptr;
}

Value& Object::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return *existing;
    }
    members_.push_back(Member{std::move(key), std::move(value)});
    return members_.back().value;
}

bool operator==(const Object& a, const Object& b) {
    if (a.size() != b.size()) return false;
    return std::all_of(a.members_.begin(), a.members_.end(), [&b](const Member& m) {
        const Value* other = b.find(m.key);
        return other && *other == m.value;
    });
}

std::optional<bool> Value::as_bool() const noexcept {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

std::optional<double> Value::as_number() const noexcept {
    if (auto* d = std::get_if<double>(&data_)) return *d;
    return std::nullopt;
}

std::optional<int64_t> Value::as_int64() const noexcept {
    auto* d = std::get_if<double>(&data_);
    if (!d || !std::isfinite(*d) || std::trunc(*d) != *d) return std::nullopt;
    // 2^63 is exactly representable; every double below it converts safely.
    if (*d < -9223372036854775808.0 || *d >= 9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(*d);
}

const Value* Value::find(std::string_view key) const noexcept {
    const Object* o = as_object();
    return o ? o->find(key) : nullptr;
}

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : s_(text) {}

    std::expected<Value, ReadError> read_document() {
        if (!utf8::is_valid(s_)) return fail_at(0, "text is not valid UTF-8");
        skip_space();
        auto value = read_value(0);
        if (!value) return value;
        skip_space();
        if (p_ != s_.size()) return fail("unexpected text after the value");
        return value;
    }

  private:
    std::string_view s_;
    size_t p_ = 0;

    std::unexpected<ReadError> fail(std::string message) const { return fail_at(p_, message); }
    static std::unexpected<ReadError> fail_at(size_t at, std::string message) {
        return std::unexpected(ReadError{at, std::move(message)});
    }

    void skip_space() {
        while (p_ < s_.size() &&
               (s_[p_] == ' ' || s_[p_] == '\t' || s_[p_] == '\n' || s_[p_] == '\r')) {
            ++p_;
        }
    }

    bool take_word(std::string_view word) {
        if (s_.substr(p_, word.size()) != word) return false;
        p_ += word.size();
        return true;
    }

    std::expected<Value, ReadError> read_value(size_t depth) {
        if (p_ >= s_.size()) return fail("unexpected end of text");
        char c = s_[p_];
        if (c == '{' || c == '[') {
            if (depth >= max_depth) return fail("nesting too deep");
            return c == '{' ? read_object(depth + 1) : read_array(depth + 1);
        }
        if (c == '"') {
            auto s = read_string();
            if (!s) return std::unexpected(s.error());
            return Value(std::move(*s));
        }
        if (take_word("true")) return Value(true);
        if (take_word("false")) return Value(false);
        if (take_word("null")) return Value(nullptr);
        if (c == '-' || (c >= '0' && c <= '9')) return read_number();
        return fail("unexpected character");
    }

    std::expected<Value, ReadError> read_number() {
        size_t start = p_;
        auto digits = [this] {
            size_t from = p_;
            while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '9') ++p_;
            return p_ - from;
        };
        if (s_[p_] == '-') ++p_;
        if (p_ < s_.size() && s_[p_] == '0') {
            ++p_;
        } else if (digits() == 0) {
            return fail("expected a digit");
        }
        if (p_ < s_.size() && s_[p_] == '.') {
            ++p_;
            if (digits() == 0) return fail("expected a digit");
        }
        if (p_ < s_.size() && (s_[p_] == 'e' || s_[p_] == 'E')) {
            ++p_;
            if (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) ++p_;
            if (digits() == 0) return fail("expected a digit");
        }
        double value = 0;
        auto r = std::from_chars(s_.data() + start, s_.data() + p_, value);
        if (r.ec == std::errc::result_out_of_range) return fail_at(start, "number out of range");
        if (r.ec != std::errc() || r.ptr != s_.data() + p_) return fail_at(start, "bad number");
        return Value(value);
    }

    std::optional<uint32_t> read_hex4() {
        if (p_ + 4 > s_.size()) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            char c = s_[p_ + i];
            int h = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (h < 0) return std::nullopt;
            v = v * 16 + static_cast<uint32_t>(h);
        }
        p_ += 4;
        return v;
    }

    std::expected<std::string, ReadError> read_string() {
        ++p_;  // opening quote
        std::string out;
        for (;;) {
            if (p_ >= s_.size()) return fail("unterminated string");
            char c = s_[p_];
            if (c == '"') {
                ++p_;
                return out;
            }
            if (static_cast<unsigned char>(c) < 0x20) return fail("control character in string");
            if (c != '\\') {
                out.push_back(c);
                ++p_;
                continue;
            }
            if (++p_ >= s_.size()) return fail("unterminated string");
            char e = s_[p_++];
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
                    if (!unit) return fail("bad \\u escape");
                    uint32_t cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(p_, 2) == "\\u") {
                        size_t save = p_;
                        p_ += 2;
                        auto low = read_hex4();
                        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            p_ = save;
                        }
                    }
                    // A lone surrogate has no UTF-8 form.
                    if (!utf8::append_code_point(out, static_cast<char32_t>(cp))) {
                        utf8::append_code_point(out, U'\uFFFD');
                    }
                    break;
                }
                default:
                    return fail_at(p_ - 1, "unknown escape");
            }
        }
    }

    std::expected<Value, ReadError> read_array(size_t depth) {
        ++p_;
        Array array;
        skip_space();
        if (p_ < s_.size() && s_[p_] == ']') {
            ++p_;
            return Value(std::move(array));
        }
        for (;;) {
            skip_space();
            auto element = read_value(depth);
            if (!element) return element;
            array.push_back(std::move(*element));
            skip_space();
            if (p_ < s_.size() && s_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < s_.size() && s_[p_] == ']') {
                ++p_;
                return Value(std::move(array));
            }
            return fail("expected ',' or ']'");
        }
    }

    std::expected<Value, ReadError> read_object(size_t depth) {
        ++p_;
        Object object;
        skip_space();
        if (p_ < s_.size() && s_[p_] == '}') {
            ++p_;
            return Value(std::move(object));
        }
        for (;;) {
            skip_space();
            if (p_ >= s_.size() || s_[p_] != '"') return fail("expected a key");
            auto key = read_string();
            if (!key) return std::unexpected(key.error());
            skip_space();
            if (p_ >= s_.size() || s_[p_] != ':') return fail("expected ':'");
            ++p_;
            skip_space();
            auto value = read_value(depth);
            if (!value) return value;
            object.set(std::move(*key), std::move(*value));
            skip_space();
            if (p_ < s_.size() && s_[p_] == ',') {
                ++p_;
                continue;
            }
            if (p_ < s_.size() && s_[p_] == '}') {
                ++p_;
                return Value(std::move(object));
            }
            return fail("expected ',' or '}'");
        }
    }
};

void write_value(std::string& out, const Value& v, Layout layout, size_t level) {
    auto newline = [&](size_t lvl) {
        if (layout == Layout::indented) {
            out.push_back('\n');
            out.append(lvl * 2, ' ');
        }
    };
    switch (v.kind()) {
        case Kind::null:
            out += "null";
            break;
        case Kind::boolean:
            out += *v.as_bool() ? "true" : "false";
            break;
        case Kind::number: {
            double d = *v.as_number();
            out += std::isfinite(d) ? format_number(d) : "null";
            break;
        }
        case Kind::string:
            append_quoted(out, *v.as_string());
            break;
        case Kind::array: {
            const Array& a = *v.as_array();
            out.push_back('[');
            for (size_t i = 0; i < a.size(); ++i) {
                if (i) out.push_back(',');
                newline(level + 1);
                write_value(out, a[i], layout, level + 1);
            }
            if (!a.empty()) newline(level);
            out.push_back(']');
            break;
        }
        case Kind::object: {
            const Object& o = *v.as_object();
            out.push_back('{');
            bool first = true;
            for (const auto& m : o.members()) {
                if (!first) out.push_back(',');
                first = false;
                newline(level + 1);
                append_quoted(out, m.key);
                out += layout == Layout::indented ? ": " : ":";
                write_value(out, m.value, layout, level + 1);
            }
            if (!o.empty()) newline(level);
            out.push_back('}');
            break;
        }
    }
}

}  // namespace

std::expected<Value, ReadError> read(std::string_view text) {
    return Reader(text).read_document();
}

void append_quoted(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    out += "\\u00";
                    out.push_back(hex[(c >> 4) & 0xF]);
                    out.push_back(hex[c & 0xF]);
                } else {
                    out.push_back(c);
                }
        }
    }
    out.push_back('"');
}

std::string write(const Value& value, Layout layout) {
    std::string out;
    write_value(out, value, layout, 0);
    return out;
}

}  // namespace qev::json
