// Inline markdown over 1 MB of random markers and text: the parser is
// linear in its input, so this stays well under a second.
#include "qev_spec/markdown.hpp"

#include <benchmark/benchmark.h>

#include <iterator>
#include <random>
#include <string>

namespace {

void ParseRandomMarkers(benchmark::State& state) {
    static const char* const pieces[] = {"*", "_", "**", "__", "~~", "~", "`", "\\",
                                         "[", "]", "(",  ")",  "](", " ", "a", "é"};
    std::mt19937 random(53);
    std::string text;
    while (text.size() < (1u << 20)) text += pieces[random() % std::size(pieces)];
    for (auto _ : state) {
        auto parsed = qev_spec::markdown::parse_inline(text);
        benchmark::DoNotOptimize(parsed);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(ParseRandomMarkers)->Unit(benchmark::kMillisecond);

}  // namespace
