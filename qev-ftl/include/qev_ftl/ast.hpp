// The syntax tree of a Fluent resource, as the parser builds it.
//
// The tree is a plain owning value (move-only). Literals keep their source
// text: a string literal's `raw` holds the escapes as written and `value` the
// text they stand for; a number literal's `raw` is the digits as written.
// Junk keeps the exact source slice it covers.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qev_ftl {

struct Identifier {
    std::string name;
};

struct StringLiteral {
    std::string raw;    // between the quotes, escapes as written
    std::string value;  // escapes resolved (an invalid code point becomes U+FFFD)
};

struct NumberLiteral {
    std::string raw;  // "-"? digits ("." digits)?
    double value = 0;
    int fraction_digits = 0;  // digits after the ".", 0 without one
};

struct Expression;

struct VariableReference {
    Identifier id;
};

struct MessageReference {
    Identifier id;
    std::optional<Identifier> attribute;
};

struct NamedArgument {
    Identifier name;
    std::variant<StringLiteral, NumberLiteral> value;
};

struct CallArguments {
    std::vector<Expression> positional;
    std::vector<NamedArgument> named;
};

struct TermReference {
    Identifier id;
    std::optional<Identifier> attribute;
    std::optional<CallArguments> arguments;
};

struct FunctionReference {
    Identifier id;
    CallArguments arguments;
};

// A placeable nested directly inside another placeable: `{ { $x } }`.
struct Placeable {
    std::unique_ptr<Expression> expression;
};

struct Pattern;

struct Variant {
    std::variant<Identifier, NumberLiteral> key;
    std::unique_ptr<Pattern> value;  // never null in a parsed tree
    bool is_default = false;
};

struct SelectExpression {
    std::unique_ptr<Expression> selector;  // never null in a parsed tree
    std::vector<Variant> variants;         // exactly one is the default
};

struct Expression {
    std::variant<StringLiteral, NumberLiteral, VariableReference, MessageReference, TermReference,
                 FunctionReference, Placeable, SelectExpression>
        node;
};

struct TextElement {
    std::string value;
};

// A pattern element that is a placeable holds its expression directly.
struct PatternPlaceable {
    Expression expression;
};

struct Pattern {
    std::vector<std::variant<TextElement, PatternPlaceable>> elements;
};

struct Attribute {
    Identifier id;
    Pattern value;
};

enum class CommentKind { comment, group, resource };

struct Comment {
    CommentKind kind = CommentKind::comment;
    std::string content;  // lines joined with "\n", without the "# " markers
};

struct Message {
    Identifier id;
    std::optional<Pattern> value;
    std::vector<Attribute> attributes;
    std::optional<Comment> comment;  // a "#" comment directly above it
};

struct Term {
    Identifier id;  // without the leading "-"
    Pattern value;
    std::vector<Attribute> attributes;
    std::optional<Comment> comment;
};

struct Junk {
    std::string content;  // the exact source slice
    size_t offset = 0;    // byte offset of the slice in the source
};

using Entry = std::variant<Message, Term, Comment, Junk>;

struct Resource {
    std::vector<Entry> body;

    // Number of Junk entries: each is one syntax error.
    size_t junk_count() const noexcept;
};

}  // namespace qev_ftl
