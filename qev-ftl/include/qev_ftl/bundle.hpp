// A bundle: the messages and terms of one locale, the functions their
// patterns may call, and how values become text.
//
// Terms
// - Formatting a pattern yields text always; the parts that fail show as
//   placeholders ("{$name}" unknown variable, "{id}" unknown message or one
//   without a value, "{id.attr}", "{-term}", "{FUNC()}") and each failure is
//   reported once in the error list beside the text.
// - Isolation on wraps every placeable's text in U+2068 ... U+2069 so that
//   text of another direction cannot reorder its surroundings.
//
// Invariants
// 1. The first definition of an id wins; a later one is reported and dropped.
// 2. A reference that would re-enter a pattern being formatted yields its
//    placeholder and a cyclic-reference error; formatting never recurses
//    without bound.
// 3. One format call expands at most `max_placeables` placeables; past that
//    it stops, reports once, and returns the text made so far.
// 4. A select expression takes a variant whose key equals the selector
//    exactly (text for text, number for number) before one whose key is the
//    selector number's plural category, and the default variant otherwise.
//
// A bundle is used on one thread; its plural rules are made on first use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qev/shared_fn.hpp"
#include "qev_ftl/ast.hpp"
#include "qev_ftl/value.hpp"

namespace qev_ftl {

inline constexpr size_t max_placeables = 100;

enum class Isolation { off, on };

enum class FormatErrorKind {
    unknown_variable,
    unknown_message,
    unknown_attribute,
    unknown_term,
    unknown_function,
    no_value,
    cyclic_reference,
    too_many_placeables,
    function_failed,
};

struct FormatError {
    FormatErrorKind kind;
    std::string message;  // e.g. "Unknown variable: $app"

    friend bool operator==(const FormatError&, const FormatError&) = default;
};

struct AddResourceError {
    std::string id;       // "-name" for a term
    std::string message;  // "Attempt to override an existing message: id"
};

// A function callable from patterns, `NAME(positional..., name: literal...)`.
// Returning an ErrorValue marks the call as failed (it shows as "{NAME()}").
using Function =
    qev::SharedFn<Value(const std::vector<Value>& positional, const NamedValues& named)>;

// Renders numbers and custom values; nothing keeps the built-in rendering
// (shortest round-trip digits for numbers, `plain_text` for custom values).
using ValueFormatter = qev::SharedFn<std::optional<std::string>(const Value&)>;

class Bundle {
  public:
    // `locale` is a language tag; its plural rules come from the Unicode
    // locale data (a tag they do not know selects "other" for every number).
    explicit Bundle(std::string locale);
    ~Bundle();
    Bundle(Bundle&&) noexcept;
    Bundle& operator=(Bundle&&) noexcept;

    const std::string& locale() const noexcept;

    void set_isolation(Isolation isolation) noexcept;
    Isolation isolation() const noexcept;
    void set_formatter(ValueFormatter formatter);

    // False, and nothing changes, when a function of that name exists.
    bool add_function(std::string name, Function function);
    const Function* find_function(std::string_view name) const;

    // Adds every message and term of the resource (Junk is skipped). Ids that
    // are already defined keep their first definition and are reported.
    std::vector<AddResourceError> add_resource(std::shared_ptr<const Resource> resource);

    const Message* find_message(std::string_view id) const;
    const Term* find_term(std::string_view id) const;  // id without "-"
    bool has_message(std::string_view id) const { return find_message(id) != nullptr; }

    // Formats a pattern of this bundle's messages with the arguments;
    // failures are appended to `errors`.
    std::string format_pattern(const Pattern& pattern, const Arguments& arguments,
                               std::vector<FormatError>& errors) const;

    // The text of a value as a placeable shows it (without isolation marks).
    std::string value_text(const Value& value) const;

    // The cardinal plural category ("zero", "one", "two", "few", "many",
    // "other") of a number in this bundle's locale, honouring its fraction
    // and significant digit options.
    std::string plural_category(const Number& number) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qev_ftl
