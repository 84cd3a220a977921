#pragma once

#include <cstdint>
#include <optional>

#include "framework/framework.h"

namespace tessoric {

enum class BadgeUrgency : std::uint8_t { No, Yes, NeverSent };

struct DockAttention {
    std::uint32_t badge_count = 0;
    BadgeUrgency badge_urgent = BadgeUrgency::NeverSent;
    std::uint32_t urgent_count = 0;
    std::optional<std::uint8_t> level; // none: never sent
};

// Badge, progress level and one attention request when the urgent count
// rises while the window is not focused; only changed values reach the platform.
void update_dock_attention(DockAttention& record, framework::Window& window, std::uint32_t count, bool urgent,
                           std::uint32_t agents, std::uint32_t failures);

} // namespace tessoric
