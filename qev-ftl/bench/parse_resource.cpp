// Parsing a 48 KB resource of real strings, beside one plain pass over the
// same bytes (the floor any parser has to pay), and a 1 MB resource of
// random nesting (placeables, selects, calls) that must stay well under a
// second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <random>
#include <sstream>

#include "qev_ftl/parser.hpp"

namespace {

const std::string& source() {
    static const std::string text = [] {
        std::ifstream in(QEV_FTL_BENCH_DATA "/gecko_strings.ftl", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return text;
}

void ParseResource(benchmark::State& state) {
    const std::string& text = source();
    for (auto _ : state) {
        auto resource = qev_ftl::parse_resource(text);
        benchmark::DoNotOptimize(resource);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseResource);

void PlainBytePass(benchmark::State& state) {
    const std::string& text = source();
    for (auto _ : state) {
        size_t newlines = 0;
        for (char c : text) newlines += c == '\n';
        benchmark::DoNotOptimize(newlines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(PlainBytePass);

void ParseRandomNesting(benchmark::State& state) {
    static const char* const pieces[] = {
        "{ ",
        " }",
        "{ $n ->\n *[other] ",
        "\n   [one] x",
        "\n}",
        "NUMBER(",
        ")",
        "text ",
        "\nm = ",
        "\n-t = ",
        "{ -t(a: 1) }",
        "\"s\"",
        ", ",
        "\n    .attr = ",
        "$v",
        "\n  ",
    };
    std::mt19937 random(53);
    std::string text = "m = ";
    while (text.size() < (1u << 20)) text += pieces[random() % std::size(pieces)];
    for (auto _ : state) {
        auto resource = qev_ftl::parse_resource(text);
        benchmark::DoNotOptimize(resource);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseRandomNesting)->Unit(benchmark::kMillisecond);

}  // namespace
