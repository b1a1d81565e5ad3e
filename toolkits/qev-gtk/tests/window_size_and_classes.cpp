// QEV_WINDOW parsing and capture scale parsing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lib/launch/run_support.hpp"

namespace {

using qev_gtk::WindowSize;

TEST(GtkWindowSize, AcceptsOnlyPositiveWidthXHeight) {
    struct Case {
        const char* text;
        std::optional<WindowSize> expected;
    };
    // Spaces around either number are ignored, including the ideographic and no-break ones, and
    // fractions are kept. A capital X, a missing or third number, zero, negative and non-finite
    // sizes all give no value.
    const Case cases[] = {
        {"800x600", WindowSize{800, 600}},
        {" 800 x 600 ", WindowSize{800, 600}},
        {"\u3000800\u00a0x\t600\n", WindowSize{800, 600}},
        {"800.5x600.25", WindowSize{800.5, 600.25}},
        {"800X600", std::nullopt},
        {"800x", std::nullopt},
        {"x600", std::nullopt},
        {"0x600", std::nullopt},
        {"-5x600", std::nullopt},
        {"800x600x2", std::nullopt},
        {"inf x 600", std::nullopt},
        {"nan x 600", std::nullopt},
        {"800 600", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(qev_gtk::parse_window_size(c.text), c.expected) << c.text;
}

TEST(GtkWindowSize, CaptureScaleRange) {
    // Both ends of the range count: 0.5 and 4 pass, while 0.49 and 4.01 do not.
    EXPECT_EQ(qev_gtk::parse_capture_scale(" 2 "), 2.0);
    EXPECT_EQ(qev_gtk::parse_capture_scale("0.5"), 0.5);
    EXPECT_EQ(qev_gtk::parse_capture_scale("4"), 4.0);
    for (const char* bad : {"0.49", "4.01", "inf", "nan", "", "2x"})
        EXPECT_EQ(qev_gtk::parse_capture_scale(bad), std::nullopt) << bad;
}

}  // namespace
