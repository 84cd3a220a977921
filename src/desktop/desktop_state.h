#pragma once

// The shell state that page commands share: the connection as the page sees
// it, the appearance, keep-awake and dock attention, and handles to the
// objects of the other subsystems.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/channel.h"
#include "base/guarded.h"
#include "base/shared_state.h"
#include "connection/connection_state.h"
#include "notifications/notification_registry.h"
#include "window/appearance.h"
#include "window/dock_attention.h"

namespace tessoric {

class ClosePreferences;
class DropState;
class KeepAwake;
class TrayState;
class WindowClose;
enum class KeepAwakeMode : std::uint8_t;

struct DesktopStateInputs {
    Sender<SupervisorCommand> supervisor_commands;
    std::filesystem::path appearance_path;
    LoadedAppearance appearance;
    std::shared_ptr<PendingPrompt> pending_prompt;
    std::shared_ptr<TrayState> tray;
    std::shared_ptr<KeepAwake> keep_awake;
    std::shared_ptr<ClosePreferences> close_preferences;
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<WindowRevealState> reveal;
    std::shared_ptr<std::atomic<bool>> quitting;
    std::shared_ptr<PageGeneration> page_generation;
    std::shared_ptr<DropState> drop; // absent in smoke mode
    bool smoke = false;
};

class DesktopState final {
public:
    explicit DesktopState(DesktopStateInputs inputs);
    DesktopState(DesktopState const&) = delete;
    DesktopState& operator=(DesktopState const&) = delete;

    Sender<SupervisorCommand> const supervisor_commands;
    std::shared_ptr<PendingPrompt> const pending_prompt;
    std::shared_ptr<TrayState> const tray;
    std::shared_ptr<KeepAwake> const keep_awake;
    std::shared_ptr<ClosePreferences> const close_preferences;
    std::shared_ptr<WindowClose> const window_close;
    std::shared_ptr<WindowRevealState> const reveal;
    std::shared_ptr<std::atomic<bool>> const quitting;
    std::shared_ptr<PageGeneration> const page_generation;
    Guarded<ConnectionState> connection{ConnectionState::initial()};
    Guarded<AppearanceRecord> appearance;
    Guarded<KeepAwakeMode> keep_awake_mode;
    Guarded<DockAttention> dock_attention{DockAttention{}};
    Guarded<NotificationRegistry> notifications{NotificationRegistry{}};
    std::shared_ptr<DropState> const drop;
    std::atomic<std::uint32_t> active_agents{0};
    bool const smoke;
    std::atomic<bool> always_on_top{false};
    std::atomic<bool> page_ready_sent{false};
    std::atomic<bool> picker_open{false};
};

std::shared_ptr<DesktopState> new_desktop_state(DesktopStateInputs inputs);

// Sends PageReady to the supervisor at most once per process, in smoke mode only.
bool send_page_ready_once(DesktopState& state);

// Replaces the stored state (skipped when its lock is poisoned).
void store_connection_state(DesktopState& state, ConnectionState value);
// A copy of the stored state, or the initial "connecting" one.
ConnectionState connection_snapshot(DesktopState const& state);

} // namespace tessoric
