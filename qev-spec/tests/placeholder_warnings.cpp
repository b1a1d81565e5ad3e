// Placeholder warnings once per kind, the sorted kinds list, and the text
// colour over a background.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qev_spec/placeholder.hpp"
#include "qev_test/log_capture.hpp"

namespace {

// Reports missing renderers while the log is captured, then compares the messages and the list of
// kinds; a second test covers the text colour. The kinds are kept for the whole process and the
// full list is compared, so no other test here may report a kind first. A second pass in the same
// process would log nothing.
TEST(PlaceholderWarnings, OncePerKindAndListedInOrder) {
    qev_test::LogCapture capture;
    qev_spec::warn_placeholder("qev.picker", "gtk");
    qev_spec::warn_placeholder("qev.picker", "gtk");
    qev_spec::warn_placeholder("qev.text_area", "gtk");
    qev_spec::warn_placeholder("qev.aardvark", "gtk");
    // Messages follow the order of the reports, so "qev.aardvark" comes last here but first in the
    // sorted list below.
    EXPECT_EQ(capture.messages(qev_spec::kPlaceholderTarget),
              (std::vector<std::string>{
                  "no renderer for piece kind \"qev.picker\" on gtk — is the piece's gtk feature "
                  "enabled? (rendering a placeholder)",
                  "no renderer for piece kind \"qev.text_area\" on gtk — is the piece's gtk "
                  "feature enabled? (rendering a placeholder)",
                  "no renderer for piece kind \"qev.aardvark\" on gtk — is the piece's gtk "
                  "feature enabled? (rendering a placeholder)"}));
    EXPECT_EQ(qev_spec::placeholder_kinds(),
              (std::vector<std::string>{"qev.aardvark", "qev.picker", "qev.text_area"}));
}

TEST(ContrastingTextColour, BlackOverLightWhiteOverDark) {
    const qev::Rgba black{0, 0, 0, 1}, white{1, 1, 1, 1};
    struct Case {
        qev::Rgba background;
        qev::Rgba text;
    };
    // Blue has luminance 0.0722: contrast 2.44 against black and 8.59 against white, so white,
    // whatever its alpha. Channels of 2 and -1 count as 1 and 0.
    const std::vector<Case> cases{
        {{1, 1, 1, 1}, black}, {{0, 0, 0, 1}, white}, {{0.5, 0.5, 0.5, 1}, black},
        {{0, 0, 1, 0}, white}, {{2, 2, 2, 1}, black}, {{-1, -1, -1, 1}, white},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qev_spec::contrasting_text_colour(c.background), c.text)
            << c.background.red << " " << c.background.green << " " << c.background.blue;
}

}  // namespace
