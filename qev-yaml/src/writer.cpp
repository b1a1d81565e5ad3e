/*
 * Turns a JSON value into YAML text by feeding libyaml's emitter one event after another. The
 * entry function sets the emitter up to append to a string, then sends the start of stream and
 * document, the value, and the two ends in reverse order. The value is walked recursively, and
 * each string, key or not, is first tested for looking like another type. The first step that
 * fails stops the rest, and the emitter's message becomes the error.
 */
#include "qev_yaml/writer.hpp"

#include <yaml.h>

#include <array>
#include <cmath>
#include <string_view>

#include "qev/numbers.hpp"

namespace qev_yaml {

namespace {

using qev::json::Kind;
using qev::json::Value;

// Owns one libyaml emitter.
class Emitter {
  public:
    Emitter() { ok_ = yaml_emitter_initialize(&emitter_) != 0; }
    // The emitter struct points to buffers it owns, so a copy would free them a second time.
    Emitter(const Emitter&) = delete;
    Emitter& operator=(const Emitter&) = delete;
    ~Emitter() {
        if (ok_) yaml_emitter_delete(&emitter_);
    }

    bool ok() const noexcept { return ok_; }
    yaml_emitter_t* get() noexcept { return &emitter_; }

  private:
    yaml_emitter_t emitter_{};
    bool ok_ = false;
};

bool is_digit(char c) noexcept {
    return c >= '0' && c <= '9';
}

// Whether a plain scalar with this text would read back as something other
// than a string under the usual YAML resolution rules (with their older
// boolean words and number forms included).
bool reads_as_other_type(std::string_view s) noexcept {
    static constexpr std::array<std::string_view, 35> words = {
        "",      "~",     "null", "Null", "NULL", "true", "True", "TRUE", "false",
        "False", "FALSE", "yes",  "Yes",  "YES",  "no",   "No",   "NO",   "on",
        "On",    "ON",    "off",  "Off",  "OFF",  "y",    "Y",    "n",    "N",
        ".inf",  ".Inf",  ".INF", ".nan", ".NaN", ".NAN", "<<",   "="};
    for (std::string_view w : words) {
        if (s == w) return true;
    }
    // A sign is skipped before the number forms are tested: "-1" leaves "1" and "-.inf" leaves
    // ".inf", and both count as typed. A lone "-" leaves nothing and is not caught here; its
    // quoting is up to the emitter.
    std::string_view rest = s;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) rest.remove_prefix(1);
    if (rest == ".inf" || rest == ".Inf" || rest == ".INF") return true;
    if (!rest.empty() && is_digit(rest[0])) return true;
    // The size test comes first, so a lone "." is never read past its end; ".5" counts as a
    // number, ".x" does not.
    return rest.size() >= 2 && rest[0] == '.' && is_digit(rest[1]);
}

class Writer {
  public:
    explicit Writer(yaml_emitter_t* emitter) : emitter_(emitter) {}

    // libyaml takes over the event's contents and frees them even when emitting fails, so the
    // callers never delete an event they passed in.
    bool emit(yaml_event_t& event) { return yaml_emitter_emit(emitter_, &event) != 0; }

    bool scalar(std::string_view text, yaml_scalar_style_t style) {
        yaml_event_t event;
        // No tag is written, so the emitter must be told that leaving it out is allowed. The flag
        // for plain text is set only for the styles that can come out plain; the one for quoted
        // text is always set.
        const bool plain = style == YAML_PLAIN_SCALAR_STYLE || style == YAML_ANY_SCALAR_STYLE;
        if (!yaml_scalar_event_initialize(
                &event, nullptr, nullptr,
                reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data())),
                static_cast<int>(text.size()), plain ? 1 : 0, 1, style)) {
            return false;
        }
        return emit(event);
    }

    bool string(std::string_view text) {
        // With the "any" style the emitter chooses: "label" stays plain, while "a: b" gets quotes
        // because it would read as a mapping.
        return scalar(text, reads_as_other_type(text) ? YAML_DOUBLE_QUOTED_SCALAR_STYLE
                                                      : YAML_ANY_SCALAR_STYLE);
    }

    // Emits one value with all it contains, one level of recursion per level of nesting. A false
    // result means the emitter has failed, and it is passed straight up without closing the open
    // collections.
    bool value(const Value& v) {
        switch (v.kind()) {
            case Kind::null:
                // Plain on purpose of type: the bare word reads back as null, while the string
                // "null" goes through string() and is quoted.
                return scalar("null", YAML_PLAIN_SCALAR_STYLE);
            case Kind::boolean:
                return scalar(*v.as_bool() ? "true" : "false", YAML_PLAIN_SCALAR_STYLE);
            case Kind::number:
                return scalar(number_text(*v.number()), YAML_PLAIN_SCALAR_STYLE);
            case Kind::string:
                return string(*v.as_string());
            case Kind::array: {
                const auto& items = *v.as_array();
                yaml_event_t event;
                yaml_sequence_start_event_initialize(
                    &event, nullptr, nullptr, 1,
                    items.empty() ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
                if (!emit(event)) return false;
                for (const auto& item : items) {
                    if (!value(item)) return false;
                }
                yaml_sequence_end_event_initialize(&event);
                return emit(event);
            }
            case Kind::object: {
                const auto& object = *v.as_object();
                yaml_event_t event;
                yaml_mapping_start_event_initialize(
                    &event, nullptr, nullptr, 1,
                    object.empty() ? YAML_FLOW_MAPPING_STYLE : YAML_BLOCK_MAPPING_STYLE);
                if (!emit(event)) return false;
                for (const auto& member : object.members()) {
                    // Keys take the same path as string values, so a key "yes" is written in
                    // quotes.
                    if (!string(member.key) || !value(member.value)) return false;
                }
                yaml_mapping_end_event_initialize(&event);
                return emit(event);
            }
        }
        return false;
    }

  private:
    yaml_emitter_t* emitter_;

    static std::string number_text(const qev::json::Number& n) {
        // The integer forms are tried before the float, so whole numbers are written with their
        // exact digits and do not pass through a double.
        if (auto u = n.unsigned_value()) return qev::format_integer(*u);
        if (auto i = n.signed_value()) return qev::format_integer(*i);
        double d = *n.float_value();
        // format_float is reached by finite values only.
        if (std::isnan(d)) return ".nan";
        if (std::isinf(d)) return d > 0 ? ".inf" : "-.inf";
        return qev::json::format_float(d);
    }
};

// The emitter's write handler, called with each filled buffer; data is the string given to
// yaml_emitter_set_output, and 1 tells libyaml that the write succeeded.
int append_output(void* data, unsigned char* buffer, size_t size) {
    static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
    return 1;
}

}  // namespace

std::expected<std::string, std::string> write(const Value& value) {
    Emitter emitter;
    if (!emitter.ok()) return std::unexpected(std::string("could not create the YAML emitter"));
    std::string out;
    yaml_emitter_t* e = emitter.get();
    yaml_emitter_set_output(e, append_output, &out);
    // Lets printable characters outside ASCII through as they are instead of escaping them.
    yaml_emitter_set_unicode(e, 1);
    // A negative width means no limit, so long text is not folded.
    yaml_emitter_set_width(e, -1);
    yaml_emitter_set_indent(e, 2);
    yaml_emitter_set_break(e, YAML_LN_BREAK);

    Writer writer(e);
    yaml_event_t event;
    // Each step runs only if the ones before it succeeded, so no event is sent to an emitter that
    // has failed.
    bool ok = yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING) && writer.emit(event);
    // The last argument makes the document start implicit, which leaves out the "---" line; the
    // end event below does the same for "...".
    ok = ok && yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1) &&
         writer.emit(event);
    ok = ok && writer.value(value);
    ok = ok && yaml_document_end_event_initialize(&event, 1) && writer.emit(event);
    ok = ok && yaml_stream_end_event_initialize(&event) && writer.emit(event);
    ok = ok && yaml_emitter_flush(e);
    if (!ok) {
        // The emitter has no message when an event could not even be built, hence the general
        // text.
        return std::unexpected(std::string(e->problem ? e->problem : "the YAML emitter failed"));
    }
    return out;
}

}  // namespace qev_yaml
