// QEV_WINDOW parsing, capture scale parsing and the size-class buckets.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qev_gtk/launch.hpp"

namespace {

using qev_gtk::WindowSize;

TEST(GtkWindowSize, AcceptsOnlyPositiveWidthXHeight) {
    struct Case {
        const char* text;
        std::optional<WindowSize> expected;
    };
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
    EXPECT_EQ(qev_gtk::parse_capture_scale(" 2 "), 2.0);
    EXPECT_EQ(qev_gtk::parse_capture_scale("0.5"), 0.5);
    EXPECT_EQ(qev_gtk::parse_capture_scale("4"), 4.0);
    for (const char* bad : {"0.49", "4.01", "inf", "nan", "", "2x"})
        EXPECT_EQ(qev_gtk::parse_capture_scale(bad), std::nullopt) << bad;
}

TEST(GtkWindowSize, SizeClassThresholds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Width {
        double width;
        uint8_t expected;
    };
    for (Width c : {Width{599.9, 0}, Width{600, 1}, Width{839, 1}, Width{840, 2}, Width{1100, 2},
                    Width{1200, 3}, Width{1600, 4}, Width{nan, 0}})
        EXPECT_EQ(qev_gtk::width_class_for(c.width), c.expected) << c.width;
    struct Height {
        double height;
        uint8_t expected;
    };
    for (Height c : {Height{479, 0}, Height{480, 1}, Height{653, 1}, Height{900, 2}, Height{nan, 0}})
        EXPECT_EQ(qev_gtk::height_class_for(c.height), c.expected) << c.height;
}

}  // namespace
