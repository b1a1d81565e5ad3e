// The manifest read token by token on the pull reader, so that every error
// carries the position where reading stopped, and written through the one
// JSON writer.
#include "sync/manifest.hpp"

#include <algorithm>
#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "qev/json_messages.hpp"
#include "qev/json_reader.hpp"

namespace qevapp {

namespace json = qev::json;

namespace {

using Step = std::expected<void, json::ReadError>;

// These words end up in the error text as what was expected, so changing them changes the messages
// that parse_manifest returns.
constexpr std::string_view text_word = "a string";
constexpr std::string_view count_word = "u64";

// One field of a record, in positional order.
struct Field {
    std::string_view name;
    std::function<Step(json::Reader&)> read;
};

// `out` is written only on success. A null is refused like any other value that is no string: a
// field may be left out, but not given as null.
Step read_text(json::Reader& reader, std::string& out) {
    auto value = reader.read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    if (const std::string* text = value->as_string()) {
        out = *text;
        return {};
    }
    // The value has been read whole by now, so the position in the error lies behind it, and the
    // message can show what was found.
    return std::unexpected(reader.fail(json::invalid_type(json::render(*value), text_word)));
}

// Integer literals only: 2.0 and 1e3 are floats, a negative integer is an
// integer of the wrong value.
Step read_count(json::Reader& reader, uint64_t& out) {
    auto value = reader.read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    if (const json::Number* number = value->number()) {
        // Unsigned is tried first, so the signed test below is reached only by what does not fit:
        // 7 is stored, -7 becomes an invalid value and 7.5 an invalid type.
        if (auto u = number->unsigned_value()) {
            out = *u;
            return {};
        }
        if (number->signed_value()) {
            return std::unexpected(
                reader.fail(json::invalid_value(json::render(*value), count_word)));
        }
    }
    return std::unexpected(reader.fail(json::invalid_type(json::render(*value), count_word)));
}

// Reads one record, as an object or by position as an array; anything else
// is an invalid type expecting `record`.
Step read_record(json::Reader& reader, std::string_view record, std::span<const Field> fields) {
    // Peeking leaves the value unread, so each branch below can still begin it in its own way.
    auto kind = reader.peek();
    if (!kind) return std::unexpected(std::move(kind.error()));
    if (*kind == json::Kind::object) {
        if (auto begun = reader.begin_object(); !begun) return begun;
        // One flag per known field, at the field's index in `fields`. The flags are local to the
        // call, so a nested record may reuse a name of its parent.
        std::vector<bool> seen(fields.size(), false);
        for (;;) {
            auto key = reader.next_key();
            if (!key) return std::unexpected(std::move(key.error()));
            // An empty key marks the end of the object. Fields that never came keep the value
            // `out` had before, which is why an empty object reads as a default record.
            if (!*key) return {};
            auto field = std::ranges::find(fields, **key, &Field::name);
            if (field == fields.end()) {
                // The value must still be consumed, or the next call for a key would start in the
                // middle of it. Unknown keys have no flag, so repeating one is no error.
                if (auto skipped = reader.skip_value(); !skipped) return skipped;
                continue;
            }
            const auto index = static_cast<size_t>(field - fields.begin());
            // Checked before the value is read, so a second value never overwrites the first.
            if (seen[index])
                return std::unexpected(reader.fail(json::duplicate_field(field->name)));
            seen[index] = true;
            if (auto read = field->read(reader); !read) return read;
        }
    }
    if (*kind == json::Kind::array) {
        if (auto begun = reader.begin_array(); !begun) return begun;
        size_t length = 0;
        for (;;) {
            auto more = reader.next_element();
            if (!more) return std::unexpected(std::move(more.error()));
            if (!*more) break;
            // Surplus elements are skipped but still counted, so the error below can give the true
            // length: five elements for the three fields of an artifact report 5, not 4.
            auto read = length < fields.size() ? fields[length].read(reader) : reader.skip_value();
            if (!read) return read;
            ++length;
        }
        // Only too many elements fail. A shorter array fills the leading fields and leaves the
        // rest at their defaults.
        if (length > fields.size()) {
            return std::unexpected(reader.fail(
                json::invalid_length(length, json::elements_in_sequence(fields.size()))));
        }
        return {};
    }
    auto value = reader.read_value();
    if (!value) return std::unexpected(std::move(value.error()));
    return std::unexpected(reader.fail(json::invalid_type(json::render(*value), record)));
}

Step read_artifact(json::Reader& reader, Artifact& out) {
    // The order of the rows is the positional order of the array form: ["a.db", 10, "ff"] gives
    // path, size and sha256. Reordering them changes what such arrays mean. The readers hold `out`
    // by reference and are used only during this call.
    const Field fields[] = {
        {"path", [&](json::Reader& r) { return read_text(r, out.path); }},
        {"size", [&](json::Reader& r) { return read_count(r, out.size); }},
        {"sha256", [&](json::Reader& r) { return read_text(r, out.sha256); }},
    };
    return read_record(reader, "struct Artifact", fields);
}

Step read_artifacts(json::Reader& reader, Artifacts& out) {
    const Field fields[] = {
        {"sqlite", [&](json::Reader& r) { return read_artifact(r, out.sqlite); }},
    };
    return read_record(reader, "struct Artifacts", fields);
}

Step read_manifest(json::Reader& reader, Manifest& out) {
    // By position all the way down, ["t", 3, [["a.db", 10, "ff"]]] is a whole manifest: the outer
    // pair of inner brackets is the artifacts record, the inner one its sqlite record.
    const Field fields[] = {
        {"generated_at", [&](json::Reader& r) { return read_text(r, out.generated_at); }},
        {"count", [&](json::Reader& r) { return read_count(r, out.count); }},
        {"artifacts", [&](json::Reader& r) { return read_artifacts(r, out.artifacts); }},
    };
    return read_record(reader, "struct Manifest", fields);
}

}  // namespace

json::Value Manifest::to_json() const {
    // Built from the innermost object outwards, because each one is moved into its parent once
    // complete. This order differs from the positional one used for reading.
    json::Object sqlite;
    sqlite.append("path", artifacts.sqlite.path);
    sqlite.append("sha256", artifacts.sqlite.sha256);
    sqlite.append("size", artifacts.sqlite.size);
    json::Object nested;
    nested.append("sqlite", std::move(sqlite));
    json::Object object;
    object.append("artifacts", std::move(nested));
    object.append("count", count);
    object.append("generated_at", generated_at);
    return object;
}

std::expected<Manifest, std::string> parse_manifest(std::string_view bytes) {
    json::Reader reader(bytes, manifest_depth_limit);
    Manifest manifest;
    auto read = read_manifest(reader, manifest);
    // Runs only after a good read, so an error inside the document is not replaced by one about
    // its end.
    if (read) read = reader.finish();
    if (!read) return std::unexpected(read.error().text());
    return manifest;
}

std::string manifest_text(const Manifest& manifest) {
    return json::write(manifest.to_json(), json::Layout::indented);
}

}  // namespace qevapp
