// lirra-make-catalog: writes a station catalog for a publisher to serve.
//
//   lirra-make-catalog --out DIR [--stations N] [--seed S] [--generated-at TEXT]
//   lirra-make-catalog --out DIR --from STATIONS.json [--generated-at TEXT]
#include <fmt/format.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

#include "tools/catalog_writer.hpp"

namespace {

constexpr std::string_view usage =
    "usage: lirra-make-catalog --out DIR [--stations N] [--seed S] [--generated-at TEXT]\n"
    "       lirra-make-catalog --out DIR --from STATIONS.json [--generated-at TEXT]\n"
    "Writes DIR/stations.sqlite and DIR/manifest.json: N generated stations (default 2000,\n"
    "the same for the same seed), or the stations of a JSON array of station objects.\n";

// Returns the exit status, so a caller can report and leave main in one statement.
int fail(std::string_view message) {
    fmt::print(stderr, "lirra-make-catalog: {}\n", message);
    return 1;
}

// Accepts only a base-10 number that fills the whole text. For an unsigned target from_chars takes
// no sign and no leading blank, and it reports overflow through ec. It stops at the first foreign
// character, so "12x" reads 12 but leaves end short of the text and is refused; `out` then already
// holds 12 and must not be used.
bool parse_number(std::string_view text, uint64_t& out) {
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qevapp::catalog_writer;
    std::string out_dir;
    std::string from;
    // The usage text states this default too, so the two must change together.
    uint64_t count = 2000;
    uint64_t seed = default_seed;
    WriteOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fmt::print("{}", usage);
            return 0;
        }
        // Every option from here on takes a value, so this check must come before the ++i below
        // steps onto it.
        if (i + 1 >= argc) return fail(fmt::format("{} needs a value\n{}", arg, usage));
        const std::string_view value = argv[++i];
        if (arg == "--out") {
            out_dir = value;
        } else if (arg == "--from") {
            from = value;
        } else if (arg == "--stations") {
            if (!parse_number(value, count)) return fail("--stations needs a whole number");
        } else if (arg == "--seed") {
            if (!parse_number(value, seed)) return fail("--seed needs a whole number");
        } else if (arg == "--generated-at") {
            options.generated_at = value;
        } else {
            return fail(fmt::format("unknown option {}\n{}", arg, usage));
        }
    }
    if (out_dir.empty()) return fail(fmt::format("--out is required\n{}", usage));

    std::vector<CatalogStation> stations;
    // A list file wins over the generator: --stations and --seed must still be valid numbers but
    // then have no effect.
    if (!from.empty()) {
        std::ifstream in(from, std::ios::binary);
        if (!in) return fail(fmt::format("could not read {}", from));
        std::stringstream text;
        // An empty file inserts nothing and sets failbit on `text`; str() still gives an empty
        // string, which the parser then judges.
        text << in.rdbuf();
        auto parsed = parse_station_list(text.str());
        if (!parsed) return fail(fmt::format("{}: {}", from, parsed.error()));
        stations = std::move(*parsed);
    } else {
        stations = generate_stations(count, seed);
    }
    if (auto r = write_catalog(out_dir, stations, options); !r) return fail(r.error());
    fmt::print("wrote {} {} to {}\n", stations.size(),
               stations.size() == 1 ? "station" : "stations", out_dir);
    return 0;
}
