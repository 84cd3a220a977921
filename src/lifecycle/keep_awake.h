#pragma once

// Keeping the machine awake while agents run. The page picks a mode and
// reports running agents; the controller turns them into one wish.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace tessoric {

enum class KeepAwakeMode : std::uint8_t { Off = 0, Auto = 1, On = 2 };

std::string_view keep_awake_mode_text(KeepAwakeMode mode);
std::optional<KeepAwakeMode> parse_keep_awake_mode(std::string_view text);

class KeepAwake final {
public:
    // Whether the controller can still act on a wish. The system helper that
    // holds the machine awake is not started on this platform, so the page is
    // told the feature is unavailable.
    bool available() const { return m_available.load(); }
    void update(KeepAwakeMode mode, std::uint32_t active_agents);
    // Releases any wish and waits until the helper is gone; safe to repeat.
    void shutdown_and_wait();

private:
    std::atomic<bool> m_available{false};
};

} // namespace tessoric
