#include "lifecycle/keep_awake.h"

namespace tessoric {

std::string_view keep_awake_mode_text(KeepAwakeMode mode)
{
    switch (mode) {
    case KeepAwakeMode::Auto:
        return "auto";
    case KeepAwakeMode::On:
        return "on";
    case KeepAwakeMode::Off:
        break;
    }
    return "off";
}

std::optional<KeepAwakeMode> parse_keep_awake_mode(std::string_view text)
{
    if (text == "off")
        return KeepAwakeMode::Off;
    if (text == "auto")
        return KeepAwakeMode::Auto;
    if (text == "on")
        return KeepAwakeMode::On;
    return std::nullopt;
}

void KeepAwake::update(KeepAwakeMode, std::uint32_t) {}

void KeepAwake::shutdown_and_wait() {}

} // namespace tessoric
