// The tray's pure parts: the icon size for a display scale, the status line
// for the page's metrics, and the status dot drawn on the icon.

#include <ostream>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "support/case_names.h"
#include "tray/tray_icon.h"
#include "tray/tray_state.h"

namespace tessoric {
namespace {

struct SizeCase {
    double scale;
    std::uint32_t size;
};

// Failure lines name the case instead of dumping its bytes.
void PrintTo(SizeCase const& c, std::ostream* os) { *os << "scale " << c.scale; }

class IconSize : public ::testing::TestWithParam<SizeCase> {};

// Checks the rule and the image together: each size must have a square image with 4 bytes per
// pixel, for example 16 × 16 × 4 = 1024 bytes.
TEST_P(IconSize, FollowsTheScaleRule)
{
    EXPECT_EQ(tray_icon_size_for_scale(GetParam().scale), GetParam().size);
    framework::Image const& image = tray_icon_image(GetParam().size);
    EXPECT_EQ(image.width, GetParam().size);
    EXPECT_EQ(image.height, GetParam().size);
    EXPECT_EQ(image.rgba.size(), std::size_t(GetParam().size) * GetParam().size * 4);
}

// The scale times 16 is rounded and then matched to one of the sizes 16, 20, 24, 28 and 32. A
// rounded 17 goes down to 16, while 18, halfway to 20, goes up. A huge finite scale is capped at
// 32, but zero, negative and non-finite scales fall back to 16.
INSTANTIATE_TEST_SUITE_P(Scales, IconSize,
                         ::testing::Values(SizeCase{1.0, 16}, SizeCase{1.25, 20}, SizeCase{1.5, 24}, SizeCase{1.75, 28},
                                           SizeCase{2.0, 32}, SizeCase{3.0, 32}, SizeCase{1e300, 32},
                                           SizeCase{1.09, 16},  // 17.44 rounds to 17
                                           SizeCase{1.1, 20},   // 17.6 rounds to 18
                                           SizeCase{1.0938, 20}, // 17.5008: halves go up
                                           SizeCase{0.0, 16}, SizeCase{-2.0, 16},
                                           SizeCase{std::numeric_limits<double>::quiet_NaN(), 16},
                                           SizeCase{std::numeric_limits<double>::infinity(), 16}),
                         [](auto const& info) {
                             // Test names may hold only letters, digits and underscores, and text
                             // such as "scale_1.25" contains a dot, so it passes through the
                             // naming helper together with the index.
                             std::ostringstream scale;
                             scale << "scale_" << info.param.scale;
                             return test::numbered_case_name(info.index, scale.str());
                         });

TEST(TrayIcon, IsAFullColourMarkOnATransparentBackground)
{
    framework::Image const& image = tray_icon_image(32);
    auto alpha = [&](std::uint32_t x, std::uint32_t y) { return image.rgba[(y * 32 + x) * 4 + 3]; };
    EXPECT_EQ(alpha(0, 0), 0);
    EXPECT_EQ(alpha(16, 16), 255);
}

// The metrics are given by position. In the cases below the first number is the running count, the
// second the attention count, the third value the urgency flag and the last the failure count.
struct StatusCase {
    char const* name;
    TrayMetrics metrics;
    char const* text;
    char const* tooltip;
    BadgeLevel level;
};

void PrintTo(StatusCase const& c, std::ostream* os) { *os << c.name; }

class TrayStatusText : public ::testing::TestWithParam<StatusCase> {};

// Urgency comes first, then failures, then running assistants, then idle. An urgent state shows
// the larger of the attention and failure counts but at least 1: {4, 3, true, 7} gives 7, and all
// zeros give 1. Without urgency the attention count is ignored.
TEST_P(TrayStatusText, PicksTheMostPressingState)
{
    TrayStatus const status = tray_status_for(GetParam().metrics);
    EXPECT_EQ(status.status_text, GetParam().text);
    EXPECT_EQ(status.tooltip, GetParam().tooltip);
    EXPECT_EQ(status.level, GetParam().level);
}

INSTANTIATE_TEST_SUITE_P(
    Metrics, TrayStatusText,
    ::testing::Values(
        StatusCase{"urgent_without_counts", {0, 0, true, 0}, "Tessoric · 1 项待处理", "Tessoric — 1 项待处理",
                   BadgeLevel::Amber},
        StatusCase{"urgent_takes_the_larger_count", {4, 3, true, 7}, "Tessoric · 7 项待处理",
                   "Tessoric — 7 项待处理", BadgeLevel::Amber},
        StatusCase{"failures_without_urgency", {2, 9, false, 3}, "Tessoric · 3 项待处理", "Tessoric — 3 项待处理",
                   BadgeLevel::Amber},
        StatusCase{"attention_count_alone_never_shows", {2, 5, false, 0}, "Tessoric · 2 个助手运行中",
                   "Tessoric — 2 个助手运行中", BadgeLevel::Green},
        StatusCase{"large_numbers_have_no_separators", {1234567, 0, false, 0}, "Tessoric · 1234567 个助手运行中",
                   "Tessoric — 1234567 个助手运行中", BadgeLevel::Green},
        StatusCase{"idle", {0, 5, false, 0}, "Tessoric · 空闲", "Tessoric", BadgeLevel::None}),
    [](auto const& info) { return std::string(info.param.name); });

// Builds a uniform grey image with straight RGBA bytes, so any pixel that differs after drawing
// was changed by the badge.
framework::Image filled(std::uint32_t size, std::uint8_t value, std::uint8_t alpha)
{
    framework::Image image{size, size, {}};
    for (std::uint32_t i = 0; i < size * size; ++i)
        image.rgba.insert(image.rgba.end(), {value, value, value, alpha});
    return image;
}

// Widens the bytes to int so that a failed comparison prints numbers and not characters. The
// coordinates are not checked and must lie inside the image.
std::array<int, 4> pixel(framework::Image const& image, std::uint32_t x, std::uint32_t y)
{
    auto const* px = &image.rgba[(std::size_t(y) * image.width + x) * 4];
    return {px[0], px[1], px[2], px[3]};
}

TEST(TrayBadge, NoneOrAMalformedImageIsAnUnchangedCopy)
{
    framework::Image const white = filled(32, 255, 255);
    EXPECT_EQ(render_tray_badge(white, BadgeLevel::None).rgba, white.rgba);
    framework::Image broken = white;
    // 100 bytes cannot hold 32 × 32 pixels, which need 4096. Such an image must come back as it
    // is, without the dot being drawn.
    broken.rgba.resize(100);
    EXPECT_EQ(render_tray_badge(broken, BadgeLevel::Green).rgba, broken.rgba);
}

// On 32 pixels: the dot's centre is (26.04, 26.04), its radius 5, the rim
// 1 pixel, the clear ring out to 6.65.
TEST(TrayBadge, DrawsTheGreenDotWithRimAndClearRingAt32Pixels)
{
    framework::Image const white = filled(32, 255, 255);
    framework::Image const badged = render_tray_badge(white, BadgeLevel::Green);
    ASSERT_EQ(badged.rgba.size(), white.rgba.size());

    EXPECT_EQ(pixel(badged, 26, 26), (std::array<int, 4>{16, 185, 129, 255})); // inner colour
    EXPECT_EQ(pixel(badged, 30, 26), (std::array<int, 4>{6, 96, 71, 255}));    // d 4.48: almost the rim
    // Distances run from the dot's centre to the pixel's centre, so pixel 26 counts as 26.5.
    // Coverage falls over one pixel around the radius: 5.5 − 4.56 leaves about 0.94, and 0.94 ×
    // 255 gives alpha 239.
    EXPECT_EQ(pixel(badged, 26, 21), (std::array<int, 4>{6, 95, 70, 239}));    // d 4.56: rim, partly covered
    EXPECT_EQ(pixel(badged, 26, 20)[3], 0);                                     // d 5.56: in the clear ring
    // The ring's edge fades in the same way: 6.56 − (6.65 − 0.5) keeps about 0.41 of the white
    // icon, an alpha of 104, while its colour stays pure white.
    EXPECT_EQ(pixel(badged, 26, 19), (std::array<int, 4>{255, 255, 255, 104})); // d 6.56: ring's soft edge
    EXPECT_EQ(pixel(badged, 26, 18), (std::array<int, 4>{255, 255, 255, 255})); // outside the ring
    EXPECT_EQ(pixel(badged, 0, 0), (std::array<int, 4>{255, 255, 255, 255}));
}

// On 16 pixels the dot's edge and the ring's edge overlap: the dot is blended
// over what the ring cut left.
TEST(TrayBadge, BlendsTheAmberDotOverTheCutIconAt16Pixels)
{
    framework::Image const white = filled(16, 255, 255);
    framework::Image const badged = render_tray_badge(white, BadgeLevel::Amber);
    EXPECT_EQ(pixel(badged, 13, 13), (std::array<int, 4>{217, 119, 6, 255}));
    // Halving the 32-pixel geometry gives centre 13.02, radius 2.5 and a ring out to 3.325. At
    // 2.94 the ring leaves about 0.118 of the icon and the dot covers 0.057, so alpha is 0.057 +
    // 0.943 × 0.118, about 0.168 or 43. The colour is weighted by the same shares.
    EXPECT_EQ(pixel(badged, 10, 11), (std::array<int, 4>{209, 186, 173, 43})); // d 2.94
    EXPECT_EQ(pixel(badged, 8, 15), (std::array<int, 4>{255, 255, 255, 255}));  // outside the box
}

// The dot brings its own alpha: its middle becomes opaque even where the icon had none, and pixels
// away from it stay at 0.
TEST(TrayBadge, LeavesATransparentIconTransparentOutsideTheDot)
{
    framework::Image const clear = filled(24, 0, 0);
    framework::Image const badged = render_tray_badge(clear, BadgeLevel::Green);
    EXPECT_EQ(pixel(badged, 5, 5)[3], 0);
    EXPECT_EQ(pixel(badged, 19, 19)[3], 255);
}

} // namespace
} // namespace tessoric
