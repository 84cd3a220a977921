#pragma once

// The menu-bar item as the rest of the shell sees it: whether a tray icon
// exists, its status line, tooltip and badge, its remembered check marks,
// and the hide/reveal helpers that the close controller, the run events and
// notification clicks use.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/shared_state.h"
#include "closing/close_preference.h"
#include "framework/framework.h"
#include "tray/tray_icon.h"

namespace tessoric {

inline constexpr std::string_view tray_hint_marker_name = "desktop-tray-hint-shown";
// The folder in the private state directory that holds the tray's icon pictures.
inline constexpr std::string_view tray_icon_folder_name = "desktop-tray-icons";

namespace tray_item {
inline constexpr char const* status = "tray-status";
inline constexpr char const* toggle_window = "tray-toggle-window";
inline constexpr char const* always_on_top = "tray-always-on-top";
inline constexpr char const* close_ask = "tray-close-ask";
inline constexpr char const* close_to_tray = "tray-close-to-tray";
inline constexpr char const* close_quit = "tray-close-quit";
inline constexpr char const* quit = "tray-quit";
} // namespace tray_item

inline constexpr std::string_view tray_idle_status = "Tessoric · 空闲";

struct TrayMetrics {
    std::uint32_t active_agents = 0;
    std::uint32_t attention_count = 0;
    bool attention_urgent = false;
    std::uint32_t attention_failures = 0;
};

// What the tray shows for the page's last metrics.
struct TrayStatus {
    std::string status_text;
    std::string tooltip;
    BadgeLevel level = BadgeLevel::None;
};

TrayStatus tray_status_for(TrayMetrics const& metrics);

class TrayState final {
public:
    // `tray` may be null: the shell then runs without a tray icon.
    // `base_icon` is the unbadged icon the tray was built with.
    TrayState(std::shared_ptr<framework::Tray> tray, std::filesystem::path hint_marker_path, bool hint_shown,
              framework::Image base_icon = {});
    TrayState(TrayState const&) = delete;
    TrayState& operator=(TrayState const&) = delete;

    // Without a tray: the hint counts as already shown.
    static std::shared_ptr<TrayState> without_tray(std::filesystem::path hint_marker_path = {});

    bool has_tray() const { return m_tray != nullptr; }
    std::shared_ptr<framework::Tray> const& tray() const { return m_tray; }
    std::filesystem::path const& hint_marker_path() const { return m_hint_marker_path; }
    bool hint_shown() const { return m_hint_shown.load(); }

    // Remembered check state of the always-on-top item; returns the old value.
    bool swap_pinned(bool pinned) { return m_pinned.exchange(pinned); }
    bool pinned() const { return m_pinned.load(); }
    // Sets the always-on-top item's check mark; errors ignored.
    void set_pin_checked(bool checked) const;

    void set_visible(bool visible) const;
    // Checks exactly the close item of `behavior`; errors ignored.
    void sync_close_behavior_checks(CloseBehavior behavior) const;
    // Status line, tooltip and badge for the page's metrics.
    void update_tray_status(TrayMetrics const& metrics);
    // Switches to the icon size of a display scale, keeping the badge.
    void refresh_tray_icon_for_scale(double scale);

    // Hides the window; the first time ever also tells the user where it went.
    void hide_to_tray(framework::App& app, framework::Window& window);

private:
    // Serialised by one lock: the badge, the base icon and the status text.
    struct Visuals {
        framework::Image base_icon;
        std::optional<std::string> last_status_text{std::string(tray_idle_status)};
        BadgeLevel badge_level = BadgeLevel::None;
    };

    std::shared_ptr<framework::Tray> m_tray;
    std::filesystem::path m_hint_marker_path;
    std::atomic<bool> m_hint_shown;
    std::atomic<bool> m_pinned{false};
    Guarded<Visuals> m_visuals;
};

// Posts un-minimise, show and focus of the main window to the main thread;
// nothing while quitting or before the window's first reveal.
void reveal_main_later(framework::App& app, std::shared_ptr<std::atomic<bool>> quitting);

} // namespace tessoric
