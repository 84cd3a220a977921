/*
 * Draws the menu-bar icon in code and stamps a status dot on copies of it. A display scale is
 * mapped to one of the stored pixel sizes, that size picks a picture drawn once and then kept, and
 * the badge step works on its own copy, so the shared pictures stay unchanged. Pixels are four
 * bytes, red, green, blue and straight (not premultiplied) alpha, stored row by row; the drawing
 * and the blending both rely on that.
 */
#include "tray/tray_icon.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace tessoric {

namespace {

// Must stay in ascending order: the lookup in tray_icon_image keeps the last entry that is not
// above the request.
constexpr std::array<std::uint32_t, 5> icon_sizes{16, 20, 24, 28, 32};

struct Rgb {
    double red;
    double green;
    double blue;
};

double clamp01(double value)
{
    return std::clamp(value, 0.0, 1.0);
}

std::uint8_t to_byte(double value)
{
    return static_cast<std::uint8_t>(std::clamp(std::round(value), 0.0, 255.0));
}

// Coverage of the product mark at a point of the unit square: a rounded tile
// in the brand's ink with a lighter ring, as on the window icon.
struct MarkSample {
    bool inside = false;
    bool ring = false;
};

// The tile is the set of points within 0.15625 of a central square of half-width 0.3125, which
// rounds the corners and leaves a margin of 0.03125 on each side, one pixel at size 32.
MarkSample sample_mark(double x, double y)
{
    double const dx = std::max(0.0, std::abs(x - 0.5) - 0.3125);
    double const dy = std::max(0.0, std::abs(y - 0.5) - 0.3125);
    bool const inside = dx * dx + dy * dy <= 0.15625 * 0.15625;
    double const r = std::hypot(x - 0.5, y - 0.5);
    return {inside, inside && r > 0.215 && r < 0.293};
}

framework::Image draw_icon(std::uint32_t size)
{
    // Sixteen samples per pixel smooth the edges. Colour is averaged over the hits alone and
    // coverage goes into alpha: a pixel with 8 ink hits of 16 keeps the full ink colour at alpha
    // 128 instead of darkening.
    constexpr int samples = 4;
    constexpr Rgb ink{0x1B, 0x22, 0x33};
    constexpr Rgb ring{0xE8, 0xEC, 0xF4};
    framework::Image image{size, size, std::vector<std::uint8_t>(std::size_t(size) * size * 4, 0)};
    for (std::uint32_t y = 0; y < size; ++y) {
        for (std::uint32_t x = 0; x < size; ++x) {
            double covered = 0;
            Rgb sum{0, 0, 0};
            for (int sy = 0; sy < samples; ++sy) {
                for (int sx = 0; sx < samples; ++sx) {
                    double const u = (x + (sx + 0.5) / samples) / size;
                    double const v = (y + (sy + 0.5) / samples) / size;
                    MarkSample const hit = sample_mark(u, v);
                    if (!hit.inside)
                        continue;
                    Rgb const& colour = hit.ring ? ring : ink;
                    covered += 1;
                    sum.red += colour.red;
                    sum.green += colour.green;
                    sum.blue += colour.blue;
                }
            }
            if (covered == 0)
                continue;
            auto* px = &image.rgba[(std::size_t(y) * size + x) * 4];
            px[0] = to_byte(sum.red / covered);
            px[1] = to_byte(sum.green / covered);
            px[2] = to_byte(sum.blue / covered);
            px[3] = to_byte(255.0 * covered / (samples * samples));
        }
    }
    return image;
}

} // namespace

std::uint32_t tray_icon_size_for_scale(double scale)
{
    std::uint32_t px = 16;
    if (std::isfinite(scale) && scale > 0) {
        // A huge finite scale is capped before the cast, which would be undefined out of range. A
        // scale of 1.1 gives 17.6, rounded to 18.
        double const wanted = std::round(scale * 16);
        constexpr double most = std::numeric_limits<std::uint32_t>::max();
        px = wanted >= most ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(wanted);
    }
    // The limits lie halfway between neighbouring sizes and a tie goes up: 18 becomes 20, while 17
    // becomes 16.
    if (px < 18)
        return 16;
    if (px < 22)
        return 20;
    if (px < 26)
        return 24;
    if (px < 30)
        return 28;
    return 32;
}

framework::Image const& tray_icon_image(std::uint32_t size)
{
    // Drawn on the first call; a function-local static is initialised once even with several
    // threads, and the returned reference stays valid until exit.
    static std::array<framework::Image, icon_sizes.size()> const images = [] {
        std::array<framework::Image, icon_sizes.size()> out;
        for (std::size_t i = 0; i < icon_sizes.size(); ++i)
            out[i] = draw_icon(icon_sizes[i]);
        return out;
    }();
    // Starting at index 0 makes a request below 16 yield the 16-pixel icon; a request for 27
    // yields 24.
    std::size_t index = 0;
    for (std::size_t i = 0; i < icon_sizes.size(); ++i) {
        if (icon_sizes[i] <= size)
            index = i;
    }
    return images[index];
}

framework::Image render_tray_badge(framework::Image const& image, BadgeLevel level)
{
    framework::Image out = image;
    std::size_t const width = image.width;
    std::size_t const height = image.height;
    if (level == BadgeLevel::None || width == 0 || height == 0 || out.rgba.size() != width * height * 4)
        return out;

    Rgb const inner = level == BadgeLevel::Green ? Rgb{16, 185, 129} : Rgb{217, 119, 6};
    Rgb const rim = level == BadgeLevel::Green ? Rgb{6, 95, 70} : Rgb{120, 53, 15};
    // Badge measures are for a 32-pixel icon and scale with the shorter side. At 32 x 32, u is 1,
    // the centre lies at 26.04 and the loops cover columns 18 to 31, cut off at the image edge.
    double const u = double(std::min(width, height)) / 32.0;
    double const cx = double(width) - 5.96 * u;
    double const cy = double(height) - 5.96 * u;
    double const reach = 6.65 * u + 0.5;
    auto const first = [](double from) { return static_cast<std::size_t>(std::max(0.0, std::floor(from))); };
    auto const last = [](double to, std::size_t limit) {
        return static_cast<std::size_t>(std::min(double(limit), std::ceil(to)));
    };
    std::size_t const x0 = first(cx - reach);
    std::size_t const x1 = last(cx + reach, width);
    std::size_t const y0 = first(cy - reach);
    std::size_t const y1 = last(cy + reach, height);

    for (std::size_t y = y0; y < y1; ++y) {
        for (std::size_t x = x0; x < x1; ++x) {
            auto* px = &out.rgba[(y * width + x) * 4];
            double const d = std::hypot(double(x) + 0.5 - cx, double(y) + 0.5 - cy);

            // Fades the icon out under the dot and its clear ring: at u = 1 nothing is kept up to
            // distance 6.15, everything from 7.15, which is why reach ends there.
            double const keep = clamp01(d - 6.65 * u + 0.5);
            if (keep < 1)
                px[3] = to_byte(px[3] * keep);

            double const c = clamp01(5 * u + 0.5 - d);
            if (c == 0)
                continue;
            // Source-over blending for straight alpha, so the mixed colour is divided by the
            // resulting alpha. At 16 pixels the dot's soft edge (to distance 3) slightly overlaps
            // the fading icon (from 2.825), so the old colour can still contribute.
            double const a = px[3] / 255.0;
            double const alpha = c + (1 - c) * a;
            if (alpha == 0)
                continue;

            double const t = clamp01(d - 4 * u + 0.5);
            std::array<double, 3> const dot{std::round(inner.red + (rim.red - inner.red) * t),
                                            std::round(inner.green + (rim.green - inner.green) * t),
                                            std::round(inner.blue + (rim.blue - inner.blue) * t)};
            for (std::size_t channel = 0; channel < 3; ++channel) {
                double const old = px[channel] / 255.0;
                double const mixed = (dot[channel] / 255.0 * c + old * a * (1 - c)) / alpha;
                px[channel] = to_byte(mixed * 255.0);
            }
            px[3] = to_byte(alpha * 255.0);
        }
    }
    return out;
}

} // namespace tessoric
