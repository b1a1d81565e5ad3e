// Painting 1 MB of random canvas records (any opcode, words from ordinary,
// huge, tiny and non-finite values) into an image surface: every record is
// bounded, so the whole buffer paints well under a second.
#include "lib/canvas/canvas.hpp"

#include <benchmark/benchmark.h>
#include <cairo.h>

#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

void PaintRandomBuffer(benchmark::State& state) {
    const double words[] = {0,
                            1,
                            -1,
                            0.5,
                            2,
                            10,
                            64,
                            360,
                            1e-5,
                            1e5,
                            1e300,
                            -1e300,
                            1e-310,
                            4294901760.0,
                            8,
                            9,
                            std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
    static const char* const texts[] = {"M 0 0 L 10 0 Q 15 5 10 10 Z",
                                        "0,0 10,0 10,10",
                                        "0,ff0000ff 1,+00ff00ff",
                                        "1 2",
                                        "Sans",
                                        "W"};
    // With a fixed seed mt19937 gives the same sequence on every standard library, and plain %
    // keeps the picks equal where a distribution could differ, so runs stay comparable.
    std::mt19937 random(53);
    std::vector<double> records;
    // A record is an opcode from 0 to 22 and eight words, nine doubles in all. The size is tested
    // only between records, so the last one stays whole: the limit is 131,072 doubles, and the
    // loop stops at 14,564 records, or 131,076 doubles.
    while (records.size() * sizeof(double) < (1u << 20)) {
        records.push_back(static_cast<double>(random() % 23));
        for (int k = 1; k < 9; ++k) records.push_back(words[random() % std::size(words)]);
    }
    std::vector<std::string> strings;
    for (size_t i = 0; i < records.size() / 9; ++i)
        strings.emplace_back(texts[random() % std::size(texts)]);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    for (auto _ : state) {
        // A cairo context keeps its first error and ignores drawing after it, so a context shared
        // between passes could leave later ones timing almost nothing. The surface is reused, and
        // its pixels carry over.
        cairo_t* cr = cairo_create(surface);
        qev_gtk::canvas_paint(cr, records, strings);
        benchmark::DoNotOptimize(cairo_status(cr));
        cairo_destroy(cr);
    }
    cairo_surface_destroy(surface);
    // Counts the real buffer size, 1,048,608 bytes a pass, so 10 passes report 10,486,080.
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations() * records.size() * sizeof(double)));
}
BENCHMARK(PaintRandomBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
