/*
 * Brings a window's badge, progress level and attention requests in line with the latest counts,
 * keeping in the caller's record the badge and level the window accepted, so a refused one is sent
 * again on the next call.
 */
#include "window/dock_attention.h"

namespace tessoric {

void update_dock_attention(DockAttention& record, framework::Window& window, std::uint32_t count, bool urgent,
                           std::uint32_t agents, std::uint32_t failures)
{
    std::uint32_t const urgent_count = urgent ? count : 0;
    bool const urgent_flag = urgent && count != 0;
    // A call that is not urgent stores zero, so the next urgent one counts as a rise again. Going
    // from 2 to 3 asks for attention, 3 to 3 does not, and an unreadable focus state asks for
    // nothing.
    if (urgent_count > record.urgent_count) {
        auto focused = window.is_focused();
        if (focused && !*focused)
            (void)window.request_user_attention();
    }
    record.urgent_count = urgent_count;

    BadgeUrgency const badge_urgent = urgent_flag ? BadgeUrgency::Yes : BadgeUrgency::No;
    if (record.badge_urgent == BadgeUrgency::NeverSent || count != record.badge_count ||
        badge_urgent != record.badge_urgent) {
        auto set = window.set_badge_count(count == 0 ? std::nullopt : std::optional<std::int64_t>(count));
        if (set) {
            record.badge_count = count;
            record.badge_urgent = badge_urgent;
        }
    }

    // The highest condition wins: one failure beside an urgent count gives 3. The recorded level
    // starts empty, so even 0 is sent the first time.
    std::uint8_t const level = failures != 0 ? 3 : urgent_flag ? 2 : agents != 0 ? 1 : 0;
    if (record.level != level) {
        framework::Status set;
        switch (level) {
        case 0:
            set = window.set_progress(framework::ProgressState::None, std::nullopt);
            break;
        case 1:
            set = window.set_progress(framework::ProgressState::Indeterminate, std::nullopt);
            break;
        case 2:
            set = window.set_progress(framework::ProgressState::Paused, 100);
            break;
        default:
            set = window.set_progress(framework::ProgressState::Error, 100);
            break;
        }
        if (set)
            record.level = level;
    }
}

} // namespace tessoric
