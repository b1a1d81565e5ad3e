// What the manifest reader accepts and refuses, with the reader's exact
// texts, and the byte-exact kept copy.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "sync/manifest.hpp"

using qevapp::Artifact;
using qevapp::Artifacts;
using qevapp::Manifest;
using qevapp::parse_manifest;

namespace {

// Extra keys sit at three levels: source at the top, json beside sqlite, and kind inside sqlite,
// whose value mixes a number and an object, so the reader has to step over whole nested values.
constexpr std::string_view publisher_manifest = R"({
  "generated_at": "2026-03-01T04:00:00Z",
  "count": 238,
  "source": "stations.sqlite",
  "artifacts": {
    "sqlite": {"path": "data/stations.sqlite", "size": 4096, "sha256": "ABCdef01", "kind": [1, {}]},
    "json": {"path": "stations.json"}
  }
})";

// The record that publisher_manifest must read as. Artifact is initialised as path, digest, size,
// while its array form in the cases below runs path, size, digest.
Manifest published() {
    return Manifest{"2026-03-01T04:00:00Z", 238,
                    Artifacts{Artifact{"data/stations.sqlite", "ABCdef01", 4096}}};
}

// A depth of 2 gives [[]]. The brackets balance, so depth is the only ground for refusing the
// text.
std::string nested_arrays(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

struct ReadCase {
    std::string name;
    std::string input;
    std::variant<Manifest, std::string> expected;  // the manifest, or the error text
};

}  // namespace

TEST(ManifestReader, ReadsAndRefusesAsTheFormatSays) {
    // Lines and columns count from 1, and an error names the position just past the text read: in
    // {"count": -1} the value ends at column 12, so the error says 13, and a duplicate key is
    // reported past its colon. The outer object counts as a nesting level: 127 arrays inside it
    // make 128 levels and pass, while with 129 the 128th bracket, at column 137, is refused. The
    // size 18446744073709551616 is one past the u64 range and is reported as a floating point
    // number, not as an overflow.
    const ReadCase cases[] = {
        {"empty object gives the defaults", "{}", Manifest{}},
        {"publisher's manifest, extra keys at every level", std::string(publisher_manifest),
         published()},
        {"a final line feed", "{\"count\": 3}\n", Manifest{"", 3, {}}},
        {"positional form", R"(["2026-01-01T00:00:00Z", 238])",
         Manifest{"2026-01-01T00:00:00Z", 238, {}}},
        {"positional nested records", R"(["t", 1, [["p", 7, "ff"]]])",
         Manifest{"t", 1, Artifacts{Artifact{"p", "ff", 7}}}},
        {"largest count", R"({"count": 18446744073709551615})",
         Manifest{"", 18446744073709551615ULL, {}}},
        {"duplicate count", R"({"count": 1, "count": 2})",
         "duplicate field `count` at line 1 column 22"},
        {"duplicate inside the artifact",
         R"({"artifacts": {"sqlite": {"path": "a", "path": "b"}}})",
         "duplicate field `path` at line 1 column 47"},
        {"negative count", R"({"count": -1})",
         "invalid value: integer `-1`, expected u64 at line 1 column 13"},
        {"fractional count", R"({"count": 1.5})",
         "invalid type: floating point `1.5`, expected u64 at line 1 column 14"},
        {"count as a string", R"({"count": "5"})",
         "invalid type: string \"5\", expected u64 at line 1 column 14"},
        {"size past 64 bits", R"({"artifacts": {"sqlite": {"size": 18446744073709551616}}})",
         "invalid type: floating point `18446744073709551616.0`, expected u64 at line 1 column 55"},
        {"digest as a number", R"({"artifacts": {"sqlite": {"sha256": 5}}})",
         "invalid type: integer `5`, expected a string at line 1 column 38"},
        {"top-level null", "null",
         "invalid type: null, expected struct Manifest at line 1 column 5"},
        {"top-level number", "7",
         "invalid type: integer `7`, expected struct Manifest at line 1 column 2"},
        {"top-level string", "\"m\"",
         "invalid type: string \"m\", expected struct Manifest at line 1 column 4"},
        {"artifacts not a record", R"({"artifacts": true})",
         "invalid type: boolean `true`, expected struct Artifacts at line 1 column 19"},
        {"sqlite not a record", R"({"artifacts": {"sqlite": "x"}})",
         "invalid type: string \"x\", expected struct Artifact at line 1 column 29"},
        {"array longer than the record", R"(["t", 1, {}, 4])",
         "invalid length 4, expected 3 elements in sequence at line 1 column 16"},
        {"trailing characters", "{}\n x", "unexpected text after the value at line 2 column 2"},
        {"empty input", "", "unexpected end of text at line 1 column 1"},
        {"white space only", " \n", "unexpected end of text at line 2 column 1"},
        {"deep nesting under an unknown key", "{\"deep\": " + nested_arrays(129) + "}",
         "nesting too deep at line 1 column 137"},
        {"nesting at the limit", "{\"deep\": " + nested_arrays(127) + "}", Manifest{}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = parse_manifest(c.input);
        if (const auto* manifest = std::get_if<Manifest>(&c.expected)) {
            // A fatal assertion leaves the whole test, so cases after a failing one do not run; it
            // also keeps the next line from reading a manifest that is not there.
            ASSERT_TRUE(read) << read.error();
            EXPECT_EQ(*read, *manifest);
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error(), std::get<std::string>(c.expected));
        }
    }
}

TEST(ManifestWriter, KeptCopyIsSortedIndentedWithoutSourceAndReadsBack) {
    auto read = parse_manifest(publisher_manifest);
    ASSERT_TRUE(read) << read.error();
    const std::string text = qevapp::manifest_text(*read);
    // Comparing the whole text pins the key order, the two-space indent and the missing final line
    // feed; the digest keeps its mixed case.
    EXPECT_EQ(text,
              "{\n"
              "  \"artifacts\": {\n"
              "    \"sqlite\": {\n"
              "      \"path\": \"data/stations.sqlite\",\n"
              "      \"sha256\": \"ABCdef01\",\n"
              "      \"size\": 4096\n"
              "    }\n"
              "  },\n"
              "  \"count\": 238,\n"
              "  \"generated_at\": \"2026-03-01T04:00:00Z\"\n"
              "}");
    auto again = parse_manifest(text);
    ASSERT_TRUE(again) << again.error();
    // The records are compared, not the texts, because the publisher's text has extra keys that
    // the kept copy drops.
    EXPECT_EQ(*again, *read);
}
