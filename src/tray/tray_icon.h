#pragma once

// The menu-bar icon: its five stored sizes, the size chosen for a display
// scale, and the coloured status dot drawn on it.

#include <cstdint>

#include "framework/types.h"

namespace tessoric {

// 0 none, 1 green (agents running), 2 amber (items pending).
enum class BadgeLevel : std::uint8_t { None = 0, Green = 1, Amber = 2 };

// 16, 20, 24, 28 or 32 pixels for a display scale; 16 for a scale that is
// not a finite number above zero.
std::uint32_t tray_icon_size_for_scale(double scale);

// The full-colour product icon of one of the five sizes, transparent around
// the mark; any other size gives the nearest stored one below it (at least 16).
framework::Image const& tray_icon_image(std::uint32_t size);

// A copy of `image` with the status dot of `level` in its lower right corner,
// cut out of the icon by a clear ring. Level none, or an image whose bytes do
// not match its size, gives an unchanged copy.
framework::Image render_tray_badge(framework::Image const& image, BadgeLevel level);

} // namespace tessoric
