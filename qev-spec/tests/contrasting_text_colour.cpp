// The contrasting text colour of a background.
#include <gtest/gtest.h>

#include "qev_spec/placeholder.hpp"

namespace {

using qev::Rgba;

TEST(ContrastingTextColour, BrightBackgroundsTakeBlackDarkOnesWhite) {
    const Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
    const struct {
        Rgba background;
        Rgba text;
    } cases[] = {
        {{1, 1, 1, 1}, black},          {{0, 0, 0, 1}, white}, {{1, 0.5, 0, 1}, black},  // orange
        {{0, 0, 1, 1}, white},        // blue: little luminance
        {{0.2, 0.4, 0.8, 0}, white},  // alpha plays no part
        {{0.5, 0.5, 0.5, 1}, black},  // mid grey: just above the crossover
        {{0.45, 0.45, 0.45, 1}, white}, {{2, 2, 2, 1}, black},  // clamped to white
        {{-1, -1, -1, 1}, white},                               // clamped to black
    };
    for (const auto& c : cases)
        EXPECT_EQ(qev_spec::contrasting_text_colour(c.background), c.text)
            << c.background.red << "," << c.background.green << "," << c.background.blue;
}

}  // namespace
