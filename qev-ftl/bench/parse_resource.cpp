// Parsing a 48 KB resource of real strings, beside one plain pass over the
// same bytes (the floor any parser has to pay).
#include <benchmark/benchmark.h>

#include <fstream>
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

}  // namespace
