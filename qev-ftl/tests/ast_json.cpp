/*
 * Turns a parsed resource into a JSON tree in which every syntax node is an object tagged with its
 * type. to_json() walks the body in order, and the overloads of json() convert the parts, with the
 * static type of each part selecting the overload. Expressions and patterns call each other, so
 * the output nests as deeply as the input. Absent optional parts are written as null and empty
 * lists as empty arrays, so a node type has the same keys each time. Nothing is shared between
 * calls, and the syntax tree is only read.
 */
#include "ast_json.hpp"

namespace qev_ftl_test {
namespace {

using qev::json::Array;
using qev::json::Object;
using qev::json::Value;
using namespace qev_ftl;

// Starts every tagged object, so the "type" key is set in one place.
Object node(const char* type) {
    Object o;
    o.set("type", type);
    return o;
}

Value json(const Identifier& id) {
    Object o = node("Identifier");
    o.set("name", id.name);
    return o;
}

// Keeps the key in the parent object even when the identifier is absent.
Value json(const std::optional<Identifier>& id) {
    return id ? json(*id) : Value(nullptr);
}

Value json(const StringLiteral& s) {
    Object o = node("StringLiteral");
    o.set("value", s.raw);
    return o;
}

// The source text keeps what a number would lose, such as the last zero of "1.50".
Value json(const NumberLiteral& n) {
    Object o = node("NumberLiteral");
    o.set("value", n.raw);
    return o;
}

// Declared ahead because call arguments contain expressions, and expressions contain call
// arguments and, through variants, patterns.
Value json(const Expression& e);
Value json(const Pattern& p);

Value json(const CallArguments& args) {
    Object o = node("CallArguments");
    Array positional;
    for (const auto& e : args.positional) positional.push_back(json(e));
    Array named;
    for (const auto& n : args.named) {
        Object a = node("NamedArgument");
        a.set("name", json(n.name));
        // The visitor resolves to the overload for whichever literal the argument holds.
        a.set("value", std::visit([](const auto& v) { return json(v); }, n.value));
        named.push_back(std::move(a));
    }
    o.set("positional", std::move(positional));
    o.set("named", std::move(named));
    return o;
}

Value json(const Expression& e) {
    // The lambda names Value as its return type because its branches return both Object and Value,
    // and std::visit needs one type for all alternatives.
    return std::visit(
        [](const auto& n) -> Value {
            using T = std::decay_t<decltype(n)>;
            if constexpr (std::is_same_v<T, StringLiteral> || std::is_same_v<T, NumberLiteral>) {
                return json(n);
            } else if constexpr (std::is_same_v<T, VariableReference>) {
                Object o = node("VariableReference");
                o.set("id", json(n.id));
                return o;
            } else if constexpr (std::is_same_v<T, MessageReference>) {
                Object o = node("MessageReference");
                o.set("id", json(n.id));
                o.set("attribute", json(n.attribute));
                return o;
            } else if constexpr (std::is_same_v<T, TermReference>) {
                Object o = node("TermReference");
                o.set("id", json(n.id));
                o.set("attribute", json(n.attribute));
                o.set("arguments", n.arguments ? json(*n.arguments) : Value(nullptr));
                return o;
            } else if constexpr (std::is_same_v<T, FunctionReference>) {
                Object o = node("FunctionReference");
                o.set("id", json(n.id));
                o.set("arguments", json(n.arguments));
                return o;
            } else if constexpr (std::is_same_v<T, Placeable>) {
                Object o = node("Placeable");
                // The nested expression is held by pointer, so it is dereferenced here and
                // converted recursively.
                o.set("expression", json(*n.expression));
                return o;
            } else {
                // Select expressions reach this last branch, as the other types are handled above.
                Object o = node("SelectExpression");
                o.set("selector", json(*n.selector));
                Array variants;
                for (const auto& v : n.variants) {
                    Object vo = node("Variant");
                    // A key is an identifier or a number literal, and its own "type" tells a
                    // reader which.
                    vo.set("key", std::visit([](const auto& k) { return json(k); }, v.key));
                    vo.set("value", json(*v.value));
                    vo.set("default", v.is_default);
                    variants.push_back(std::move(vo));
                }
                o.set("variants", std::move(variants));
                return o;
            }
        },
        e.node);
}

Value json(const Pattern& p) {
    Object o = node("Pattern");
    Array elements;
    for (const auto& element : p.elements) {
        if (auto* text = std::get_if<TextElement>(&element)) {
            Object t = node("TextElement");
            t.set("value", text->value);
            elements.push_back(std::move(t));
        } else {
            // Gets the same tag as a placeable nested in an expression, although the two are
            // different C++ types.
            Object pl = node("Placeable");
            pl.set("expression", json(std::get<PatternPlaceable>(element).expression));
            elements.push_back(std::move(pl));
        }
    }
    o.set("elements", std::move(elements));
    return o;
}

Value json(const Comment& c) {
    Object o = node(c.kind == CommentKind::comment ? "Comment"
                    : c.kind == CommentKind::group ? "GroupComment"
                                                   : "ResourceComment");
    o.set("content", c.content);
    return o;
}

Value json(const std::optional<Comment>& c) {
    return c ? json(*c) : Value(nullptr);
}

// Returns an Array rather than a Value; having no attributes gives an empty array, not null.
Array json(const std::vector<Attribute>& attributes) {
    Array out;
    for (const auto& a : attributes) {
        Object o = node("Attribute");
        o.set("id", json(a.id));
        o.set("value", json(a.value));
        out.push_back(std::move(o));
    }
    return out;
}

}  // namespace

qev::json::Value to_json(const Resource& resource) {
    Array body;
    for (const auto& entry : resource.body) {
        if (auto* m = std::get_if<Message>(&entry)) {
            Object o = node("Message");
            o.set("id", json(m->id));
            // A message made up of attributes alone has no value and gets null. A term's value is
            // not optional, so it is converted directly below.
            o.set("value", m->value ? json(*m->value) : Value(nullptr));
            o.set("attributes", json(m->attributes));
            o.set("comment", json(m->comment));
            body.push_back(std::move(o));
        } else if (auto* t = std::get_if<Term>(&entry)) {
            Object o = node("Term");
            o.set("id", json(t->id));
            o.set("value", json(t->value));
            o.set("attributes", json(t->attributes));
            o.set("comment", json(t->comment));
            body.push_back(std::move(o));
        } else if (auto* c = std::get_if<Comment>(&entry)) {
            // Reached by comments that stand alone; one attached to a message or term is written
            // inside that node.
            body.push_back(json(*c));
        } else {
            Object o = node("Junk");
            // Always an empty array, since the parser records no annotations. The junk's offset is
            // not written either.
            o.set("annotations", Array{});
            o.set("content", std::get<Junk>(entry).content);
            body.push_back(std::move(o));
        }
    }
    Object o = node("Resource");
    o.set("body", std::move(body));
    return o;
}

}  // namespace qev_ftl_test
