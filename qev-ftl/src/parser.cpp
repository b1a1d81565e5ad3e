// A recursive-descent parser with the grammar's ordered-choice semantics:
// every rule either succeeds and moves the cursor, or fails and leaves the
// cursor where it was, so a failed optional part (an attribute, call
// arguments, a select arm) simply ends what came before it. Repetition is
// greedy and never gives back what it took.
#include "qev_ftl/parser.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "qev/utf8.hpp"

namespace qev_ftl {

// Scans the whole body on each call, so the cost grows with the number of entries.
size_t Resource::junk_count() const noexcept {
    return static_cast<size_t>(std::count_if(
        body.begin(), body.end(), [](const Entry& e) { return std::holds_alternative<Junk>(e); }));
}

namespace {

// Plain ASCII ranges keep the result independent of the locale. The bytes of a multi-byte UTF-8
// character fall outside both ranges, so they cannot start an identifier.
bool is_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_id_char(char c) {
    return is_alpha(c) || is_digit(c) || c == '_' || c == '-';
}
// Gives -1 for anything that is not a hex digit. That includes the '\0' peek() yields past the
// end, so an escape cut short by the end of the source fails.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Stricter than parse_identifier(): one lower-case letter disqualifies the name. "NUMBER" can be
// called, while "Number" is read as a message reference.
bool is_function_name(const std::string& name) {
    if (name.empty() || !(name[0] >= 'A' && name[0] <= 'Z')) return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_' || c == '-';
    });
}

// An indent token of a multi-line pattern: the line ends before a line and
// the spaces that open it. Dedenting turns it into text.
struct RawIndent {
    // Line ends crossed, blank lines included: two lines of text with one empty line between them
    // give 2.
    size_t newlines = 0;
    // Zero is possible when the line opens with a placeable, because '{' needs no indent.
    size_t spaces = 0;
};
using RawElement = std::variant<TextElement, PatternPlaceable, RawIndent>;

// Holds a view of the source and one cursor that all rules share. parse() is the driver: it asks
// for one entry at a time, and each entry rule descends through patterns, placeables and
// expressions, which can contain patterns again. What goes into the tree is copied out of the
// view.
class Parser {
  public:
    explicit Parser(std::string_view source) : s_(source) {}

    Resource parse() {
        Resource resource;
        // A capacity guess of one entry per 64 bytes, with a small floor for short sources. A
        // wrong guess costs a reallocation or some spare room, not correctness.
        resource.body.reserve(s_.size() / 64 + 4);
        // Whether the entry last added is a comment with nothing in between:
        // the next comment line of its kind joins it, and a "#" comment is
        // attached to the message or term right below it.
        bool comment_just_before = false;
        // The order matters: an entry is tried first, then blank lines, and junk takes whatever
        // neither accepts. Each pass moves the cursor, since junk consumes at least one character
        // when the source has not ended, so the loop terminates.
        while (!eof()) {
            if (auto entry = parse_entry()) {
                add(resource, std::move(*entry), comment_just_before);
            } else if (skip_blank_block()) {
                // A blank line breaks the link, so a comment above it stays a separate entry.
                comment_just_before = false;
            } else {
                add(resource, Entry{parse_junk()}, comment_just_before);
            }
        }
        return resource;
    }

  private:
    std::string_view s_;
    // Byte offset into s_, not a character count.
    size_t p_ = 0;
    // Number of DepthGuards now alive. Variants and inline expressions share it, so mixed nesting
    // counts towards one limit.
    int depth_ = 0;

    bool eof() const { return p_ >= s_.size(); }
    // Gives '\0' at the end, but a source may hold that byte too; eof() is what tells the two
    // apart.
    char cur() const { return p_ < s_.size() ? s_[p_] : '\0'; }
    char peek(size_t ahead) const { return p_ + ahead < s_.size() ? s_[p_ + ahead] : '\0'; }

    // A lone '\r' gives 0 and so counts as ordinary text, while "\r\n" is taken as one line end of
    // length 2.
    size_t newline_length_at(size_t i) const {
        if (i >= s_.size()) return 0;
        if (s_[i] == '\n') return 1;
        if (s_[i] == '\r' && i + 1 < s_.size() && s_[i + 1] == '\n') return 2;
        return 0;
    }
    bool at_newline() const { return newline_length_at(p_) != 0; }
    bool take_newline() {
        size_t n = newline_length_at(p_);
        p_ += n;
        return n != 0;
    }
    // line_end: a newline, or the end of the source (consuming nothing).
    bool take_line_end() { return take_newline() || eof(); }

    bool at_text_char() const { return !eof() && cur() != '{' && cur() != '}' && !at_newline(); }

    bool take(char c) {
        if (cur() != c || eof()) return false;
        ++p_;
        return true;
    }

    size_t skip_blank_inline() {
        size_t start = p_;
        while (!eof() && cur() == ' ') ++p_;
        return p_ - start;
    }
    // Crosses spaces and line ends, but not tabs. Rules that must stay on one line use
    // skip_blank_inline() instead.
    void skip_blank() {
        while (!eof() && (cur() == ' ' || at_newline())) {
            if (!take_newline()) ++p_;
        }
    }
    // blank_block: (blank_inline? line_end)+. Gives the number of newlines
    // taken, or nothing when not even one line was blank.
    std::optional<size_t> skip_blank_block() {
        size_t newlines = 0;
        bool matched = false;
        for (;;) {
            // Remembered so that the spaces opening a non-blank line are given back;
            // parse_pattern() measures them as the indent.
            size_t line_start = p_;
            skip_blank_inline();
            if (take_newline()) {
                ++newlines;
                matched = true;
                continue;
            }
            // The end of the source counts as a blank line even when nothing was consumed, so the
            // result there is 0 rather than empty.
            if (eof()) {
                matched = true;
                break;
            }
            p_ = line_start;
            break;
        }
        if (!matched) return std::nullopt;
        return newlines;
    }

    // Restores the cursor unless dismissed: every rule that can fail uses one.
    struct Rewind {
        // Guards nest. They are destroyed innermost first, so an outer guard that is still armed
        // has the last word on where the cursor ends up.
        Parser& parser;
        size_t position;
        bool armed = true;
        explicit Rewind(Parser& p) : parser(p), position(p.p_) {}
        ~Rewind() {
            if (armed) parser.p_ = position;
        }
        void keep() { armed = false; }
    };

    std::optional<Entry> parse_entry() {
        // The first character selects the rule, so an entry must start in the first column. A line
        // that opens with a space is never an entry.
        Rewind rewind(*this);
        std::optional<Entry> entry;
        if (is_alpha(cur())) {
            if (auto m = parse_message()) entry.emplace(std::move(*m));
        } else if (cur() == '-') {
            if (auto t = parse_term()) entry.emplace(std::move(*t));
        } else if (cur() == '#') {
            if (auto c = parse_comment_line()) {
                // A comment line has already taken its own line end, so it returns here and skips
                // the check below.
                rewind.keep();
                return Entry{std::move(*c)};
            }
            return std::nullopt;
        }
        // A message or term must reach the end of its line. In "key = a }" the pattern stops at
        // '}', this test fails, and the whole line is left for parse_junk().
        if (!entry || !take_line_end()) return std::nullopt;
        rewind.keep();
        return entry;
    }

    std::optional<Comment> parse_comment_line() {
        Rewind rewind(*this);
        // At most three are counted. A fourth '#' is neither a space nor a line end, so "####"
        // fails below.
        size_t hashes = 0;
        while (hashes < 3 && take('#')) ++hashes;
        Comment comment;
        comment.kind = hashes == 1   ? CommentKind::comment
                       : hashes == 2 ? CommentKind::group
                                     : CommentKind::resource;
        // The space is required before any content: "#" alone is an empty comment, while "#x"
        // fails at the line end test.
        if (take(' ')) {
            size_t start = p_;
            while (!eof() && !at_newline()) ++p_;
            comment.content.assign(s_.substr(start, p_ - start));
        }
        if (!take_line_end()) return std::nullopt;
        rewind.keep();
        return comment;
    }

    // Collects whole lines until one starts with a character that could open an entry. For "a b\n
    // c\nd = 1" the junk is "a b\n  c\n", 8 bytes, and parsing resumes at "d".
    Junk parse_junk() {
        Junk junk;
        junk.offset = p_;
        auto take_line = [this] {
            while (!eof() && cur() != '\n') ++p_;
            if (!eof()) ++p_;
        };
        // The first line is taken without looking at it. It may well start with a letter, and
        // testing it first would leave the cursor in place and parse() looping.
        take_line();
        while (!eof() && !(cur() == '#' || cur() == '-' || is_alpha(cur()))) take_line();
        junk.content.assign(s_.substr(junk.offset, p_ - junk.offset));
        return junk;
    }

    // Needs no Rewind, as it fails before moving. Digits, '_' and '-' are accepted after the first
    // letter.
    std::optional<Identifier> parse_identifier() {
        if (!is_alpha(cur())) return std::nullopt;
        size_t start = p_++;
        while (!eof() && is_id_char(cur())) ++p_;
        return Identifier{std::string(s_.substr(start, p_ - start))};
    }

    // Identifier blank_inline? "=" blank_inline?
    std::optional<Identifier> parse_entry_head() {
        // Does not restore the cursor on failure; the callers hold a Rewind for that. The '=' has
        // to be on the identifier's line, though the value may start on a later one.
        auto id = parse_identifier();
        if (!id) return std::nullopt;
        skip_blank_inline();
        if (!take('=')) return std::nullopt;
        skip_blank_inline();
        return id;
    }

    // Having no attributes is not a failure. The attempt that ends the loop puts the cursor back
    // on the line end, which the entry still needs.
    std::vector<Attribute> parse_attributes() {
        std::vector<Attribute> attributes;
        while (auto attribute = parse_attribute()) attributes.push_back(std::move(*attribute));
        return attributes;
    }

    std::optional<Message> parse_message() {
        Rewind rewind(*this);
        auto id = parse_entry_head();
        if (!id) return std::nullopt;
        Message message;
        message.id = std::move(*id);
        message.value = parse_pattern();
        message.attributes = parse_attributes();
        // A message may lack a value if it has attributes, but "key =" with neither is refused.
        if (!message.value && message.attributes.empty()) return std::nullopt;
        rewind.keep();
        return message;
    }

    std::optional<Term> parse_term() {
        Rewind rewind(*this);
        if (!take('-')) return std::nullopt;
        auto id = parse_entry_head();
        if (!id) return std::nullopt;
        // Unlike a message, a term must have a value, even when attributes follow.
        auto value = parse_pattern();
        if (!value) return std::nullopt;
        Term term;
        term.id = std::move(*id);
        term.value = std::move(*value);
        term.attributes = parse_attributes();
        rewind.keep();
        return term;
    }

    std::optional<Attribute> parse_attribute() {
        Rewind rewind(*this);
        // The cursor is still on the line end that closed the previous value. Blank lines and any
        // amount of indent, including none, may come before the '.'.
        if (!take_newline()) return std::nullopt;
        skip_blank();
        if (!take('.')) return std::nullopt;
        auto id = parse_entry_head();
        if (!id) return std::nullopt;
        auto value = parse_pattern();
        if (!value) return std::nullopt;
        rewind.keep();
        return Attribute{std::move(*id), std::move(*value)};
    }

    // Pattern: PatternElement+, then dedented.
    std::optional<Pattern> parse_pattern() {
        // Elements are gathered raw because the common indent is unknown until the last line has
        // been read.
        std::vector<RawElement> raw;
        for (;;) {
            if (at_text_char()) {
                raw.emplace_back(TextElement{parse_inline_text()});
                continue;
            }
            if (cur() == '{' && !eof()) {
                auto placeable = parse_inline_placeable();
                // A malformed placeable ends the pattern at its '{' and keeps the text before it.
                // The rule that follows then finds '{' where it needs a line end or other token.
                if (!placeable) break;
                raw.emplace_back(std::move(*placeable));
                continue;
            }
            if (!at_newline()) break;
            // Crossing the line end is tentative. If the next line does not continue the pattern,
            // the cursor returns here so that an attribute, a variant or the end of the entry can
            // take the line end.
            Rewind rewind(*this);
            size_t newlines = skip_blank_block().value_or(0);
            size_t spaces = skip_blank_inline();
            // Continued text must be indented and may not open with '[', '*' or '.', because those
            // start a variant, a default variant or an attribute.
            if (spaces > 0 && at_text_char() && cur() != '[' && cur() != '*' && cur() != '.') {
                raw.emplace_back(RawIndent{newlines, spaces});
                raw.emplace_back(TextElement{parse_inline_text()});
                rewind.keep();
                continue;
            }
            // A placeable may continue the pattern from the first column, as '{' cannot open an
            // entry.
            if (cur() == '{' && !eof()) {
                if (auto placeable = parse_inline_placeable()) {
                    raw.emplace_back(RawIndent{newlines, spaces});
                    raw.emplace_back(std::move(*placeable));
                    rewind.keep();
                    continue;
                }
            }
            break;
        }
        if (raw.empty()) return std::nullopt;
        return dedent(std::move(raw));
    }

    std::string parse_inline_text() {
        size_t start = p_;
        while (at_text_char()) ++p_;
        return std::string(s_.substr(start, p_ - start));
    }

    // Removes the indent common to all lines of a multi-line pattern, joins
    // adjacent text and trims the spaces that end the pattern. The line ends
    // before a pattern's first line are not part of it.
    static Pattern dedent(std::vector<RawElement> raw) {
        // With no indents this stays at the maximum, but it is then never subtracted. For "key =\n
        // one\n      two" the indents are 4 and 6, so 4 is removed from both and the result is
        // "one\n  two".
        size_t common = std::numeric_limits<size_t>::max();
        for (const auto& element : raw) {
            if (auto* indent = std::get_if<RawIndent>(&element)) {
                common = std::min(common, indent->spaces);
            }
        }
        // Its spaces still take part in the common indent; just its line ends are dropped.
        if (auto* first = std::get_if<RawIndent>(&raw.front())) first->newlines = 0;

        Pattern pattern;
        // Text, indents and further text end up in one element, so the result holds no two
        // adjacent text elements.
        auto append_text = [&pattern](std::string text) {
            if (!pattern.elements.empty()) {
                if (auto* last = std::get_if<TextElement>(&pattern.elements.back())) {
                    last->value += text;
                    return;
                }
            }
            pattern.elements.emplace_back(TextElement{std::move(text)});
        };
        for (auto& element : raw) {
            if (auto* indent = std::get_if<RawIndent>(&element)) {
                std::string text(indent->newlines, '\n');
                text.append(indent->spaces - common, ' ');
                // An indent can shrink to nothing. Skipping it avoids an empty text element in
                // front of a placeable.
                if (!text.empty()) append_text(std::move(text));
            } else if (auto* text = std::get_if<TextElement>(&element)) {
                append_text(std::move(text->value));
            } else {
                pattern.elements.emplace_back(std::move(std::get<PatternPlaceable>(element)));
            }
        }
        // Trims a text element in last position only. Spaces before a closing placeable stay, and
        // an element left empty by trimming is removed.
        if (!pattern.elements.empty()) {
            if (auto* last = std::get_if<TextElement>(&pattern.elements.back())) {
                size_t end = last->value.find_last_not_of(' ');
                last->value.erase(end == std::string::npos ? 0 : end + 1);
                if (last->value.empty()) pattern.elements.pop_back();
            }
        }
        return pattern;
    }

    // "{" blank? (SelectExpression | InlineExpression) blank? "}"
    std::optional<PatternPlaceable> parse_inline_placeable() {
        Rewind rewind(*this);
        if (!take('{')) return std::nullopt;
        // Line ends are allowed inside the braces, so a placeable can span lines whatever their
        // indent.
        skip_blank();
        auto expression = parse_expression();
        if (!expression) return std::nullopt;
        skip_blank();
        if (!take('}')) return std::nullopt;
        // A term's attribute is private to the term: it may select, not show.
        if (auto* term = std::get_if<TermReference>(&expression->node); term && term->attribute) {
            return std::nullopt;
        }
        rewind.keep();
        return PatternPlaceable{std::move(*expression)};
    }

    // Message references, terms without an attribute and nested placeables cannot select. The test
    // runs on the type held by the variant, so a new node type is refused unless it is added here.
    static bool is_valid_selector(const Expression& e) {
        return std::visit(
            [](const auto& node) {
                using T = std::decay_t<decltype(node)>;
                if constexpr (std::is_same_v<T, TermReference>) {
                    return node.attribute.has_value();
                } else {
                    return std::is_same_v<T, StringLiteral> || std::is_same_v<T, NumberLiteral> ||
                           std::is_same_v<T, VariableReference> ||
                           std::is_same_v<T, FunctionReference>;
                }
            },
            e.node);
    }

    std::optional<Expression> parse_expression() {
        auto inline_expression = parse_inline_expression();
        if (!inline_expression) return std::nullopt;
        // Set after the inline expression, so a failed select part rewinds to just behind it and
        // the expression is still returned.
        Rewind rewind(*this);
        skip_blank();
        // With an unfit selector the "->" stays unread, and the enclosing placeable fails when it
        // looks for '}'.
        if (cur() != '-' || peek(1) != '>' || !is_valid_selector(*inline_expression)) {
            return inline_expression;
        }
        p_ += 2;
        skip_blank_inline();
        auto variants = parse_variant_list();
        if (!variants) return inline_expression;
        rewind.keep();
        SelectExpression select;
        select.selector = std::make_unique<Expression>(std::move(*inline_expression));
        select.variants = std::move(*variants);
        return Expression{std::move(select)};
    }

    // Variant* DefaultVariant Variant* line_end
    std::optional<std::vector<Variant>> parse_variant_list() {
        // Exactly one default is accepted: a second "*[" stops the last loop and is left unread.
        // The closing line end means '}' must come on a later line than the last variant.
        Rewind rewind(*this);
        std::vector<Variant> variants;
        while (auto v = parse_variant(false)) variants.push_back(std::move(*v));
        auto default_variant = parse_variant(true);
        if (!default_variant) return std::nullopt;
        variants.push_back(std::move(*default_variant));
        while (auto v = parse_variant(false)) variants.push_back(std::move(*v));
        if (!take_line_end()) return std::nullopt;
        rewind.keep();
        return variants;
    }

    struct DepthGuard {
        // Refers to the parser's counter. The destructor lowers it on every return path, failures
        // included.
        int& depth;
        explicit DepthGuard(int& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    };

    std::optional<Variant> parse_variant(bool is_default) {
        // A variant's pattern may hold a further select: one level deeper.
        DepthGuard guard(depth_);
        // Too deep counts as an ordinary failure, which bounds the recursion and so the stack
        // used.
        if (depth_ > max_nesting_depth) return std::nullopt;
        Rewind rewind(*this);
        // Each variant starts on a new line, so the first one cannot share the line of the "->".
        if (!take_newline()) return std::nullopt;
        skip_blank();
        if (is_default && !take('*')) return std::nullopt;
        if (!take('[')) return std::nullopt;
        skip_blank();
        Variant variant;
        variant.is_default = is_default;
        // The two key forms cannot be confused: a number starts with a digit or '-', an identifier
        // with a letter. "[1]" gives a number and "[one]" an identifier.
        if (auto number = parse_number_literal()) {
            variant.key = std::move(*number);
        } else if (auto id = parse_identifier()) {
            variant.key = std::move(*id);
        } else {
            return std::nullopt;
        }
        skip_blank();
        if (!take(']')) return std::nullopt;
        skip_blank_inline();
        auto value = parse_pattern();
        if (!value) return std::nullopt;
        variant.value = std::make_unique<Pattern>(std::move(*value));
        rewind.keep();
        return variant;
    }

    std::optional<Expression> parse_inline_expression() {
        DepthGuard guard(depth_);
        if (depth_ > max_nesting_depth || eof()) return std::nullopt;
        Rewind rewind(*this);
        std::optional<Expression> result;
        // One character picks the rule, except that '-' needs a second: "-1" is a number and
        // "-brand" a term reference.
        char c = cur();
        if (c == '"') {
            if (auto literal = parse_string_literal()) result.emplace(std::move(*literal));
        } else if (is_digit(c) || (c == '-' && is_digit(peek(1)))) {
            if (auto literal = parse_number_literal()) result.emplace(std::move(*literal));
        } else if (is_alpha(c)) {
            result = parse_function_or_message_reference();
        } else if (c == '-') {
            // Moving before the identifier is known is fine, since the Rewind above restores the
            // cursor if none follows.
            ++p_;
            if (auto id = parse_identifier()) {
                TermReference term;
                term.id = std::move(*id);
                term.attribute = parse_attribute_accessor();
                term.arguments = parse_call_arguments();
                result.emplace(std::move(term));
            }
        } else if (c == '$') {
            ++p_;
            if (auto id = parse_identifier()) result.emplace(VariableReference{std::move(*id)});
        } else if (c == '{') {
            // Recurses through parse_expression() back into this method, adding one level of depth
            // for each pair of braces.
            if (auto placeable = parse_inline_placeable()) {
                result.emplace(
                    Placeable{std::make_unique<Expression>(std::move(placeable->expression))});
            }
        }
        if (!result) return std::nullopt;
        rewind.keep();
        return result;
    }

    std::optional<Expression> parse_function_or_message_reference() {
        auto id = parse_identifier();
        if (!id) return std::nullopt;
        if (is_function_name(id->name)) {
            // If the arguments are missing or malformed, the identifier has not been moved yet and
            // is reused below. "NUMBER" without parentheses therefore becomes a message reference.
            if (auto arguments = parse_call_arguments()) {
                return Expression{FunctionReference{std::move(*id), std::move(*arguments)}};
            }
        }
        MessageReference message;
        message.id = std::move(*id);
        message.attribute = parse_attribute_accessor();
        return Expression{std::move(message)};
    }

    // No blanks are allowed around the '.'. On failure it stays unread.
    std::optional<Identifier> parse_attribute_accessor() {
        Rewind rewind(*this);
        if (!take('.')) return std::nullopt;
        auto id = parse_identifier();
        if (!id) return std::nullopt;
        rewind.keep();
        return id;
    }

    // blank? "(" blank? argument_list blank? ")", with named arguments unique
    // and after every positional one.
    std::optional<CallArguments> parse_call_arguments() {
        Rewind rewind(*this);
        skip_blank();
        if (!take('(')) return std::nullopt;
        skip_blank();
        CallArguments arguments;
        for (;;) {
            // One guard per argument, released after the argument is accepted.
            Rewind before_argument(*this);
            // Tried before a positional argument, because the name in "a: 1" would also parse as a
            // message reference and leave the ':' behind.
            if (auto argument = parse_named_argument()) {
                bool duplicate = std::any_of(
                    arguments.named.begin(), arguments.named.end(),
                    [&](const NamedArgument& n) { return n.name.name == argument->name.name; });
                // A repeated name fails the whole call, not just this argument.
                if (duplicate) return std::nullopt;
                arguments.named.push_back(std::move(*argument));
            } else if (auto expression = parse_inline_expression()) {
                if (!arguments.named.empty()) return std::nullopt;
                arguments.positional.push_back(std::move(*expression));
            } else {
                break;
            }
            before_argument.keep();
            Rewind after_argument(*this);
            skip_blank();
            // Without a comma the list ends. With one, the next round may find no argument and
            // stop, so a trailing comma as in "(1,)" is accepted.
            if (!take(',')) break;
            skip_blank();
            after_argument.keep();
        }
        skip_blank();
        if (!take(')')) return std::nullopt;
        rewind.keep();
        return arguments;
    }

    // Failing after the identifier is normal: the cursor returns and the same characters are read
    // again as a positional expression. The value must be a string or number literal.
    std::optional<NamedArgument> parse_named_argument() {
        Rewind rewind(*this);
        auto id = parse_identifier();
        if (!id) return std::nullopt;
        skip_blank();
        if (!take(':')) return std::nullopt;
        skip_blank();
        NamedArgument argument;
        argument.name = std::move(*id);
        if (auto string = parse_string_literal()) {
            argument.value = std::move(*string);
        } else if (auto number = parse_number_literal()) {
            argument.value = std::move(*number);
        } else {
            return std::nullopt;
        }
        rewind.keep();
        return argument;
    }

    // Fills two forms: value has the escapes decoded, raw keeps the text between the quotes as
    // written.
    std::optional<StringLiteral> parse_string_literal() {
        Rewind rewind(*this);
        if (!take('"')) return std::nullopt;
        StringLiteral literal;
        size_t raw_start = p_;
        for (;;) {
            // A string cannot cross a line end; without a closing quote on the line it fails.
            if (eof() || at_newline()) return std::nullopt;
            char c = cur();
            if (c == '"') break;
            if (c != '\\') {
                literal.value.push_back(c);
                ++p_;
                continue;
            }
            char kind = peek(1);
            if (kind == '\\' || kind == '"') {
                literal.value.push_back(kind);
                p_ += 2;
                continue;
            }
            size_t digits = kind == 'u' ? 4 : kind == 'U' ? 6 : 0;
            if (digits == 0) return std::nullopt;
            uint32_t code_point = 0;
            for (size_t i = 0; i < digits; ++i) {
                int h = hex_value(peek(2 + i));
                if (h < 0) return std::nullopt;
                code_point = code_point * 16 + static_cast<uint32_t>(h);
            }
            p_ += 2 + digits;
            // A code point that cannot be appended becomes U+FFFD, so the literal still succeeds
            // and raw keeps the original escape.
            if (!qev::utf8::append_code_point(literal.value, static_cast<char32_t>(code_point))) {
                qev::utf8::append_code_point(literal.value, U'\uFFFD');
            }
        }
        literal.raw.assign(s_.substr(raw_start, p_ - raw_start));
        ++p_;  // the closing quote
        rewind.keep();
        return literal;
    }

    // "-"? digits ("." digits)?
    std::optional<NumberLiteral> parse_number_literal() {
        size_t start = p_;
        // Scans with a local position and moves the cursor on success alone, so no Rewind is
        // needed.
        size_t q = p_;
        if (q < s_.size() && s_[q] == '-') ++q;
        size_t digits_start = q;
        while (q < s_.size() && is_digit(s_[q])) ++q;
        if (q == digits_start) return std::nullopt;
        NumberLiteral literal;
        // The '.' belongs to the number if a digit follows; "1." yields "1" and leaves the dot.
        if (q + 1 < s_.size() && s_[q] == '.' && is_digit(s_[q + 1])) {
            size_t fraction_start = ++q;
            while (q < s_.size() && is_digit(s_[q])) ++q;
            // Counted from the text because the value loses trailing zeros: "1.50" gives 2. The
            // cap of 100 applies before the conversion to int.
            literal.fraction_digits = static_cast<int>(std::min<size_t>(q - fraction_start, 100));
        }
        p_ = q;
        literal.raw.assign(s_.substr(start, q - start));
        // Reads '.' as the decimal point in every locale.
        std::from_chars(literal.raw.data(), literal.raw.data() + literal.raw.size(), literal.value);
        return literal;
    }

    static void add(Resource& resource, Entry entry, bool& comment_just_before) {
        // The flag is set just after a comment is pushed or joined, so when it is true the body is
        // not empty and its last entry is a Comment.
        Comment* previous =
            comment_just_before ? std::get_if<Comment>(&resource.body.back()) : nullptr;
        if (auto* comment = std::get_if<Comment>(&entry)) {
            // Lines "# a" and "# b" become one comment "a\nb". The flag stays true, so a third
            // line can join as well.
            if (previous && previous->kind == comment->kind) {
                previous->content += '\n';
                previous->content += comment->content;
                return;
            }
            resource.body.push_back(std::move(entry));
            comment_just_before = true;
            return;
        }
        comment_just_before = false;
        // Group and resource comments are never attached; they remain entries of their own.
        if (previous && previous->kind == CommentKind::comment) {
            if (auto* message = std::get_if<Message>(&entry)) {
                // The comment is moved out before the slot is overwritten, because previous points
                // into that same slot. The entry then takes the comment's place in the body.
                message->comment = std::move(*previous);
                resource.body.back() = std::move(entry);
                return;
            }
            if (auto* term = std::get_if<Term>(&entry)) {
                term->comment = std::move(*previous);
                resource.body.back() = std::move(entry);
                return;
            }
        }
        resource.body.push_back(std::move(entry));
    }
};

}  // namespace

// Reports no error of its own: text that does not parse comes back as Junk entries.
Resource parse_resource(std::string_view source) {
    return Parser(source).parse();
}

}  // namespace qev_ftl
