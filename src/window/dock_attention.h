#pragma once

#include <cstdint>

#include "connection/desktop_state.h"
#include "framework/framework.h"

namespace tessoric {

// Badge, progress level and one attention request when the urgent count
// rises while the window is not focused; only changed values reach the platform.
void update_dock_attention(DockAttention& record, framework::Window& window, std::uint32_t count, bool urgent,
                           std::uint32_t agents, std::uint32_t failures);

} // namespace tessoric
