// The compiled-in application context.
#include "config/app_config.h"

#include <gtest/gtest.h>

#include <array>

namespace tessoric::config {
namespace {

// Pixels lie row by row, four bytes each: (385, 255) at width 512 starts at (255 * 512 + 385) * 4
// = 523780. Nothing is bounds-checked, so x and y must lie inside the icon.
std::array<std::uint8_t, 4> pixel(WindowIcon const& icon, std::uint32_t x, std::uint32_t y)
{
    auto const* p = &icon.rgba[(std::size_t(y) * icon.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(AppContext, CarriesTheStoredWindowIconWithoutCopyingIt)
{
    AppContext const first = build_app_context({});
    AppContext const second = build_app_context({});
    WindowIcon const& icon = first.default_window_icon;
    ASSERT_EQ(icon.width, 512u);
    ASSERT_EQ(icon.height, 512u);
    // 512 * 512 * 4 bytes; the fatal assertions keep the pixel reads below in range.
    ASSERT_EQ(icon.rgba.size(), 1'048'576u);
    // Equal addresses from two separately built contexts show that they share one buffer.
    EXPECT_EQ(icon.rgba.data(), second.default_window_icon.rgba.data());

    using Rgba = std::array<std::uint8_t, 4>;
    EXPECT_EQ(pixel(icon, 0, 0), (Rgba{0, 0, 0, 0}));               // outside the rounded tile
    EXPECT_EQ(pixel(icon, 100, 100), (Rgba{0x1B, 0x22, 0x33, 0xFF})); // the tile's ink
    EXPECT_EQ(pixel(icon, 255, 255), (Rgba{0x1B, 0x22, 0x33, 0xFF}));
    EXPECT_EQ(pixel(icon, 385, 255), (Rgba{0xE8, 0xEC, 0xF4, 0xFF})); // the ring
}

} // namespace
} // namespace tessoric::config
