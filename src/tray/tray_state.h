#pragma once

// The menu-bar item as the rest of the shell sees it: whether a tray icon
// exists, its remembered check marks, and the hide/reveal helpers that the
// close controller, the run events and notification clicks use.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "closing/close_preference.h"
#include "framework/framework.h"
#include "main/shared_state.h"

namespace tessoric {

struct TrayMetrics {
    std::uint32_t active_agents = 0;
    std::uint32_t attention_count = 0;
    bool attention_urgent = false;
    std::uint32_t attention_failures = 0;
};

class TrayState final {
public:
    // `tray` may be null: the shell then runs without a tray icon.
    TrayState(std::shared_ptr<framework::Tray> tray, std::filesystem::path hint_marker_path, bool hint_shown);

    // Without a tray: the hint counts as already shown.
    static std::shared_ptr<TrayState> without_tray();

    bool has_tray() const { return m_tray != nullptr; }
    std::shared_ptr<framework::Tray> const& tray() const { return m_tray; }

    // Remembered check state of the always-on-top item; returns the old value.
    bool swap_pinned(bool pinned) { return m_pinned.exchange(pinned); }
    bool pinned() const { return m_pinned.load(); }

    void set_visible(bool visible) const;
    void sync_close_behavior_checks(CloseBehavior behavior) const;
    void update_tray_status(TrayMetrics const& metrics) const;
    void refresh_tray_icon_for_scale(double scale) const;

    // Hides the window; the first time ever also tells the user where it went.
    void hide_to_tray(framework::App& app, framework::Window& window);

private:
    std::shared_ptr<framework::Tray> m_tray;
    std::filesystem::path m_hint_marker_path;
    std::atomic<bool> m_hint_shown;
    std::atomic<bool> m_pinned{false};
};

// Posts un-minimise, show and focus of `label` to the main thread; nothing
// while quitting or before the window's first reveal.
void reveal_window_later(framework::App& app, std::string label, std::shared_ptr<WindowRevealState> reveal,
                         std::shared_ptr<std::atomic<bool>> quitting);

} // namespace tessoric
