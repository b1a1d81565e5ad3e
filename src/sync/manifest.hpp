// The catalog manifest: the small JSON document a publisher serves beside
// its station database ("manifest.json"), naming the SQLite artifact with its
// size and SHA-256, and the copy the synchroniser keeps beside the installed
// database.
//
// Reading accepts an object (keys matched exactly, unknown keys skipped
// whatever their value, a repeated key refused) or an array read by position,
// for the manifest and for its two nested records alike; every field is
// optional. Writing gives the kept copy: keys in ascending byte order, two
// spaces per level, no final newline, only the fields the record holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qev/json.hpp"

namespace qevapp {

struct Artifact {
    std::string path;    // relative to the publisher base
    std::string sha256;  // hex, as the publisher wrote it (any case)
    uint64_t size = 0;   // expected bytes; 0 when unknown
    friend bool operator==(const Artifact&, const Artifact&) = default;
};

struct Artifacts {
    Artifact sqlite;
    friend bool operator==(const Artifacts&, const Artifacts&) = default;
};

struct Manifest {
    std::string generated_at;  // the publisher's time text, not parsed
    uint64_t count = 0;        // the publisher's station count
    Artifacts artifacts;

    // {"artifacts": {"sqlite": {"path", "sha256", "size"}}, "count",
    // "generated_at"}, members in that (ascending byte) order.
    qev::json::Value to_json() const;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

// Arrays and objects nested deeper than this fail to read.
inline constexpr size_t manifest_depth_limit = 128;

// Reads manifest bytes. The error is the JSON reader's text with its line and
// column ("duplicate field `count` at line 1 column 22"); a partly read
// manifest is never returned.
std::expected<Manifest, std::string> parse_manifest(std::string_view bytes);

// The kept copy's bytes: `to_json` written indented.
std::string manifest_text(const Manifest& manifest);

}  // namespace qevapp
