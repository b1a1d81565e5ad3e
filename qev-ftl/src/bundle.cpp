// The bundle and the resolver that turns patterns into text.
#include "qev_ftl/bundle.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <map>

#include "qev/numbers.hpp"

namespace qev_ftl {

namespace {
// Takes its direction from the first strongly directional character inside, so the value's own
// text decides it; the mark below closes the isolate.
constexpr std::string_view first_strong_isolate = "\u2068";
constexpr std::string_view pop_directional_isolate = "\u2069";
}  // namespace

// Owns everything the bundle knows. The message and term maps hold bare pointers into the trees
// kept alive by the resources list, so a resource must not be removed while its entries are still
// mapped.
struct Bundle::Impl {
    std::string locale;
    Isolation isolation = Isolation::on;
    ValueFormatter formatter;
    // The transparent comparator here and in the maps below lets a string_view be looked up
    // without building a string.
    std::map<std::string, Function, std::less<>> functions;
    std::vector<std::shared_ptr<const Resource>> resources;
    std::map<std::string, const Message*, std::less<>> messages;
    // Keyed without the leading "-". Being a separate map, it lets a term and a message share a
    // name.
    std::map<std::string, const Term*, std::less<>> terms;

    // Made on first use; null when the locale data cannot give rules.
    mutable bool plural_rules_made = false;
    mutable std::unique_ptr<icu::PluralRules> plural_rules;
    // Carries the locale only; each category lookup derives a formatter from it with the precision
    // that the number asks for.
    mutable std::unique_ptr<icu::number::LocalizedNumberFormatter> plural_number_formatter;
};

Bundle::Bundle(std::string locale) : impl_(std::make_unique<Impl>()) {
    impl_->locale = std::move(locale);
}
// Defined here, where Impl is complete, as the unique_ptr needs the full type to delete it.
Bundle::~Bundle() = default;
// Moving leaves the source without its Impl, which the other members dereference unchecked, so a
// moved-from bundle may only be destroyed or assigned to.
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

const std::string& Bundle::locale() const noexcept {
    return impl_->locale;
}
void Bundle::set_isolation(Isolation isolation) noexcept {
    impl_->isolation = isolation;
}
Isolation Bundle::isolation() const noexcept {
    return impl_->isolation;
}
void Bundle::set_formatter(ValueFormatter formatter) {
    impl_->formatter = std::move(formatter);
}

bool Bundle::add_function(std::string name, Function function) {
    return impl_->functions.try_emplace(std::move(name), std::move(function)).second;
}

std::vector<AddResourceError> Bundle::add_resource(std::shared_ptr<const Resource> resource) {
    std::vector<AddResourceError> errors;
    // A null resource adds nothing and reports nothing.
    if (!resource) return errors;
    for (const auto& entry : resource->body) {
        if (const auto* message = std::get_if<Message>(&entry)) {
            // try_emplace leaves an existing entry alone, so the first definition wins both across
            // resources and within one: "a = x" followed by "a = y" keeps x and reports "a" once.
            if (!impl_->messages.try_emplace(message->id.name, message).second) {
                errors.push_back({message->id.name,
                                  "Attempt to override an existing message: " + message->id.name});
            }
        } else if (const auto* term = std::get_if<Term>(&entry)) {
            if (!impl_->terms.try_emplace(term->id.name, term).second) {
                errors.push_back({"-" + term->id.name,
                                  "Attempt to override an existing term: -" + term->id.name});
            }
        }
    }
    // Kept even when some entries were refused, because the accepted ones are pointed to from the
    // maps.
    impl_->resources.push_back(std::move(resource));
    return errors;
}

const Function* Bundle::find_function(std::string_view name) const {
    auto it = impl_->functions.find(name);
    return it == impl_->functions.end() ? nullptr : &it->second;
}

const Message* Bundle::find_message(std::string_view id) const {
    auto it = impl_->messages.find(id);
    return it == impl_->messages.end() ? nullptr : it->second;
}

const Term* Bundle::find_term(std::string_view id) const {
    auto it = impl_->terms.find(id);
    return it == impl_->terms.end() ? nullptr : it->second;
}

// Text and errors return before the formatter is asked, so it sees only numbers and custom values.
std::string Bundle::value_text(const Value& value) const {
    if (const auto* text = std::get_if<std::string>(&value)) return *text;
    if (const auto* error = std::get_if<ErrorValue>(&value)) {
        return "{" + (error->placeholder.empty() ? std::string("???") : error->placeholder) + "}";
    }
    if (impl_->formatter) {
        if (auto text = impl_->formatter(value)) return std::move(*text);
    }
    // Only the bare value is used here; the number's options affect its text only through a
    // formatter that reads them.
    if (const auto* number = std::get_if<Number>(&value)) return qev::format_number(number->value);
    const auto& custom = std::get<std::shared_ptr<const CustomValue>>(value);
    // A null custom value shows as empty text.
    return custom ? custom->plain_text() : std::string();
}

std::string Bundle::plural_category(const Number& number) const {
    Impl& impl = *impl_;
    if (!impl.plural_rules_made) {
        // Set before the attempt, so a locale whose rules cannot be made is not tried again on
        // each call.
        impl.plural_rules_made = true;
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale locale = icu::Locale::forLanguageTag(impl.locale, status);
        if (U_FAILURE(status)) {
            // ICU calls do nothing when handed a failed status, so it is cleared before the root
            // locale takes over from an unreadable tag.
            status = U_ZERO_ERROR;
            locale = icu::Locale::getRoot();
        }
        impl.plural_rules.reset(icu::PluralRules::forLocale(locale, UPLURAL_TYPE_CARDINAL, status));
        if (U_FAILURE(status)) impl.plural_rules.reset();
        impl.plural_number_formatter = std::make_unique<icu::number::LocalizedNumberFormatter>(
            icu::number::NumberFormatter::withLocale(locale));
    }
    if (!impl.plural_rules) return "other";

    // The visible fraction digits decide some categories ("1.0" is "other"
    // in English), so the number is shaped by its options first.
    const NumberOptions& o = number.options;
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString keyword;
    if (o.minimum_significant_digits || o.maximum_significant_digits) {
        // The clamps keep the range valid for ICU, which accepts 1 to 999 and needs the maximum to
        // be no lower than the minimum. With only a minimum of 2, the value 1 is shaped as "1.0"
        // and is "other" in English.
        int min = std::clamp(o.minimum_significant_digits.value_or(1), 1, 999);
        int max = std::clamp(o.maximum_significant_digits.value_or(21), min, 999);
        auto formatted = impl.plural_number_formatter
                             ->precision(icu::number::Precision::minMaxSignificantDigits(min, max))
                             .formatDouble(number.value, status);
        if (U_SUCCESS(status)) keyword = impl.plural_rules->select(formatted, status);
    } else if (o.minimum_fraction_digits || o.maximum_fraction_digits) {
        int min = std::clamp(o.minimum_fraction_digits.value_or(0), 0, 999);
        // Without a maximum, up to 3 fraction digits are kept, or more if the minimum is higher: a
        // minimum of 1 gives 1 to 3, a minimum of 5 gives 5 to 5. A maximum below the minimum is
        // raised to it.
        int max = std::clamp(o.maximum_fraction_digits.value_or(std::max(min, 3)), min, 999);
        auto formatted = impl.plural_number_formatter
                             ->precision(icu::number::Precision::minMaxFraction(min, max))
                             .formatDouble(number.value, status);
        if (U_SUCCESS(status)) keyword = impl.plural_rules->select(formatted, status);
    } else {
        // With no digit options the plain value decides, so 1 is "one" in English.
        keyword = impl.plural_rules->select(number.value);
    }
    // A formatting failure above leaves the status failed and the keyword empty, and so ends here
    // too.
    if (U_FAILURE(status) || keyword.isEmpty()) return "other";
    std::string out;
    keyword.toUTF8String(out);
    return out;
}

namespace {

// One format call: the arguments in force, the patterns being formatted
// (for cycle detection) and the placeable budget.
struct Scope {
    const Bundle& bundle;
    const Arguments& arguments;
    const Arguments* term_arguments = nullptr;  // set while inside a term
    std::vector<FormatError>& errors;
    // Works as a stack: write_pattern pushes on entry and pops on exit. Patterns are told apart by
    // address, not by content.
    std::vector<const Pattern*> active;
    // Counts across all nested patterns of the call and is never lowered on the way out.
    size_t placeables = 0;
    // Once set, every level of write_pattern unwinds without expanding more.
    bool stopped = false;

    void report(FormatErrorKind kind, std::string message) {
        errors.push_back(FormatError{kind, std::move(message)});
    }
    bool is_active(const Pattern* pattern) const {
        return std::find(active.begin(), active.end(), pattern) != active.end();
    }
};

// Declared ahead because patterns and expressions resolve through each other.
void write_pattern(Scope& scope, const Pattern& pattern, std::string& out);
Value resolve(Scope& scope, const Expression& expression);

// Gives the pattern its own string, so the text already holds the isolation marks of its inner
// placeables. After a stop the result is empty.
std::string format_nested(Scope& scope, const Pattern& pattern) {
    std::string text;
    write_pattern(scope, pattern, text);
    return text;
}

Value literal_value(const StringLiteral& literal) {
    return literal.value;
}
Value literal_value(const NumberLiteral& literal) {
    Number number{literal.value, {}};
    // Keeps the written precision for plural selection: "1.0" has one fraction digit and is
    // "other" in English, while "1" sets no option and is "one".
    if (literal.fraction_digits > 0)
        number.options.minimum_fraction_digits = literal.fraction_digits;
    return number;
}

// A reference to another pattern: formatted unless that pattern is already
// being formatted further up, which would never end.
Value resolve_referenced(Scope& scope, const Pattern& pattern, const std::string& placeholder) {
    // With "a = { b }" and "b = { a }", formatting a enters b, finds a still active and shows
    // "{a}" with one error. Arguments are not compared, so a term that refers to itself with
    // different arguments is cut off as well.
    if (scope.is_active(&pattern)) {
        scope.report(FormatErrorKind::cyclic_reference, "Cyclic reference: " + placeholder);
        return ErrorValue{placeholder};
    }
    return format_nested(scope, pattern);
}

Value resolve_message(Scope& scope, const MessageReference& ref) {
    const std::string& id = ref.id.name;
    const Message* message = scope.bundle.find_message(id);
    if (!message) {
        scope.report(FormatErrorKind::unknown_message, "Unknown message: " + id);
        // The placeholder names the attribute too, though the error names only the missing
        // message.
        return ErrorValue{ref.attribute ? id + "." + ref.attribute->name : id};
    }
    if (ref.attribute) {
        std::string placeholder = id + "." + ref.attribute->name;
        for (const auto& attribute : message->attributes) {
            if (attribute.id.name == ref.attribute->name) {
                return resolve_referenced(scope, attribute.value, placeholder);
            }
        }
        scope.report(FormatErrorKind::unknown_attribute, "Unknown attribute: " + placeholder);
        return ErrorValue{placeholder};
    }
    // A message may consist of attributes alone; referring to it without an attribute is then an
    // error.
    if (!message->value) {
        scope.report(FormatErrorKind::no_value, "No value: " + id);
        return ErrorValue{id};
    }
    return resolve_referenced(scope, *message->value, id);
}

Value resolve_term(Scope& scope, const TermReference& ref) {
    std::string placeholder = "-" + ref.id.name;
    const Term* term = scope.bundle.find_term(ref.id.name);
    if (!term) {
        scope.report(FormatErrorKind::unknown_term, "Unknown term: " + placeholder);
        return ErrorValue{placeholder};
    }
    const Pattern* pattern = &term->value;
    if (ref.attribute) {
        placeholder += "." + ref.attribute->name;
        pattern = nullptr;
        for (const auto& attribute : term->attributes) {
            if (attribute.id.name == ref.attribute->name) pattern = &attribute.value;
        }
        if (!pattern) {
            scope.report(FormatErrorKind::unknown_attribute, "Unknown attribute: " + placeholder);
            return ErrorValue{placeholder};
        }
    }
    // A term sees only the named arguments of its reference, never the
    // message's own arguments.
    Arguments local;
    // Positional arguments of a term reference are ignored. Without any arguments the local set
    // stays empty but is still put in force, which hides the message's variables.
    if (ref.arguments) {
        for (const auto& named : ref.arguments->named) {
            local.set(named.name.name,
                      std::visit([](const auto& l) { return literal_value(l); }, named.value));
        }
    }
    // Terms can refer to other terms, so the outer set is saved and put back. The pointer refers
    // to a local of this function and must not stay in the scope after it returns. Messages
    // referenced from within the term see the same restricted set.
    const Arguments* outer = scope.term_arguments;
    scope.term_arguments = &local;
    Value result = resolve_referenced(scope, *pattern, placeholder);
    scope.term_arguments = outer;
    return result;
}

Value resolve_variable(Scope& scope, const VariableReference& ref) {
    const std::string& name = ref.id.name;
    if (scope.term_arguments) {
        // Inside a term a missing argument is the term's own business: it
        // shows its placeholder without an error.
        if (const Value* v = scope.term_arguments->find(name)) return *v;
        return ErrorValue{"$" + name};
    }
    if (const Value* v = scope.arguments.find(name)) return *v;
    scope.report(FormatErrorKind::unknown_variable, "Unknown variable: $" + name);
    return ErrorValue{"$" + name};
}

Value resolve_function(Scope& scope, const FunctionReference& ref) {
    std::string placeholder = ref.id.name + "()";
    const Function* function = scope.bundle.find_function(ref.id.name);
    if (!function) {
        scope.report(FormatErrorKind::unknown_function, "Unknown function: " + placeholder);
        return ErrorValue{placeholder};
    }
    std::vector<Value> positional;
    positional.reserve(ref.arguments.positional.size());
    for (const auto& argument : ref.arguments.positional) {
        // A failed argument is reported by its own resolution and still handed over as an
        // ErrorValue; the function is called regardless and decides what to make of it.
        positional.push_back(resolve(scope, argument));
    }
    NamedValues named;
    for (const auto& argument : ref.arguments.named) {
        named.emplace_back(
            argument.name.name,
            std::visit([](const auto& l) { return literal_value(l); }, argument.value));
    }
    // Named arguments are literals by grammar, so only the positional ones can have added errors
    // or used up placeables before this call.
    Value result = (*function)(positional, named);
    if (std::holds_alternative<ErrorValue>(result)) {
        scope.report(FormatErrorKind::function_failed, "Function failed: " + placeholder);
        // The function's own placeholder is replaced, so a failure shows uniformly as "{NAME()}".
        return ErrorValue{placeholder};
    }
    return result;
}

// Searches twice so that an exact match beats a plural category whatever the order: with the
// variants [one], [1] and *[other], the number 1 takes [1] in English even though [one] comes
// first. The result refers into the syntax tree.
const Pattern& select_variant(Scope& scope, const SelectExpression& select) {
    Value selector = resolve(scope, *select.selector);
    const Variant* fallback = nullptr;
    for (const auto& variant : select.variants) {
        if (variant.is_default) fallback = &variant;
    }
    // An error or a custom value leaves both pointers null, matches nothing and falls to the
    // default variant.
    const auto* text = std::get_if<std::string>(&selector);
    const auto* number = std::get_if<Number>(&selector);
    for (const auto& variant : select.variants) {
        const auto* id = std::get_if<Identifier>(&variant.key);
        const auto* key_number = std::get_if<NumberLiteral>(&variant.key);
        // Types are not mixed: the text "1" does not match the key [1]. Numbers compare by value
        // alone, so 1.0 does match it.
        if ((text && id && id->name == *text) ||
            (number && key_number && key_number->value == number->value)) {
            return *variant.value;
        }
    }
    if (number) {
        std::string category = scope.bundle.plural_category(*number);
        for (const auto& variant : select.variants) {
            const auto* id = std::get_if<Identifier>(&variant.key);
            if (id && id->name == category) return *variant.value;
        }
    }
    // Relies on the tree having a default variant, as parsed selects do; a tree built by hand must
    // provide one as well.
    return *fallback->value;
}

Value resolve(Scope& scope, const Expression& expression) {
    return std::visit(
        [&scope](const auto& node) -> Value {
            using T = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<T, StringLiteral> || std::is_same_v<T, NumberLiteral>) {
                return literal_value(node);
            } else if constexpr (std::is_same_v<T, VariableReference>) {
                return resolve_variable(scope, node);
            } else if constexpr (std::is_same_v<T, MessageReference>) {
                return resolve_message(scope, node);
            } else if constexpr (std::is_same_v<T, TermReference>) {
                return resolve_term(scope, node);
            } else if constexpr (std::is_same_v<T, FunctionReference>) {
                return resolve_function(scope, node);
            } else if constexpr (std::is_same_v<T, Placeable>) {
                // Passes straight through to the inner expression, so "{ { $x } }" counts as one
                // placeable and gets one pair of isolation marks.
                return resolve(scope, *node.expression);
            } else {
                // The chosen variant becomes text, unlike a variable, which keeps its type. No
                // cycle check is needed here: a variant is reached only through its enclosing
                // pattern, which is checked when referenced.
                return format_nested(scope, select_variant(scope, node));
            }
        },
        expression.node);
}

void write_pattern(Scope& scope, const Pattern& pattern, std::string& out) {
    // After a stop, remaining function arguments or a select's variant may still be resolved;
    // their patterns then add nothing.
    if (scope.stopped) return;
    bool isolate = scope.bundle.isolation() == Isolation::on;
    // Pushed before any element is resolved, so that a pattern's reference to itself is already
    // seen as a cycle.
    scope.active.push_back(&pattern);
    for (const auto& element : pattern.elements) {
        if (const auto* text = std::get_if<TextElement>(&element)) {
            out += text->value;
            continue;
        }
        // The 100th placeable is still expanded and the 101st stops the call. Those inside
        // referenced messages, terms and variants count too.
        if (++scope.placeables > max_placeables) {
            if (!scope.stopped) {
                scope.stopped = true;
                scope.report(FormatErrorKind::too_many_placeables,
                             "Too many placeables expanded: more than " +
                                 qev::format_integer(max_placeables));
            }
            // Leaves the loop rather than the function, so the pattern is still popped.
            break;
        }
        Value value = resolve(scope, std::get<PatternPlaceable>(element).expression);
        if (isolate) out += first_strong_isolate;
        out += scope.bundle.value_text(value);
        if (isolate) out += pop_directional_isolate;
        // The budget may have run out inside this placeable. Checking only now keeps its partial
        // text and closes its isolate first.
        if (scope.stopped) break;
    }
    scope.active.pop_back();
}

}  // namespace

std::string Bundle::format_pattern(const Pattern& pattern, const Arguments& arguments,
                                   std::vector<FormatError>& errors) const {
    // Every call starts with a fresh budget and an empty stack, while errors are appended to
    // whatever the caller's list already holds.
    Scope scope{*this, arguments, nullptr, errors, {}, 0, false};
    std::string out;
    write_pattern(scope, pattern, out);
    return out;
}

}  // namespace qev_ftl
