#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "connection/connection_state.h"
#include "main/channel.h"
#include "main/guarded.h"

namespace tessoric {

// The prompt id of the installation check the page still has to answer; one
// object shared by the close controller, the presenter and the desktop state.
using PendingPrompt = Guarded<std::optional<std::string>>;

// The managed shell state the page commands reach: one per process, built by the
// setup step and shared by reference count. Every lock is poison-tolerant:
// readers of a poisoned field see its initial value, writers skip.
//
// The subsystems that own the tray, keep-awake, close preference, window close,
// reveal, page generation, appearance, dock attention, notifications and drop
// state add their shared objects here when the setup step wires them.
struct DesktopState {
    Sender<SupervisorCommand> supervisor_commands;
    std::shared_ptr<PendingPrompt> pending_prompt;
    Guarded<ConnectionState> connection{ConnectionState::initial()};
    std::atomic<std::uint32_t> active_agents{0};
    bool smoke = false;
    std::atomic<bool> always_on_top{false};
    std::atomic<bool> page_ready_sent{false};
    std::atomic<bool> picker_open{false};

    DesktopState(Sender<SupervisorCommand> commands, std::shared_ptr<PendingPrompt> prompt, bool smoke_mode)
        : supervisor_commands(std::move(commands)), pending_prompt(std::move(prompt)), smoke(smoke_mode)
    {
    }
    DesktopState(DesktopState const&) = delete;
    DesktopState& operator=(DesktopState const&) = delete;
};

struct DesktopStateInputs {
    Sender<SupervisorCommand> supervisor_commands; // a fresh sender of the queue
    std::shared_ptr<PendingPrompt> pending_prompt;
    bool smoke = false;
};

std::shared_ptr<DesktopState> new_desktop_state(DesktopStateInputs inputs);

// Replaces the stored state; a poisoned lock keeps the old one.
void store_connection_state(DesktopState& state, ConnectionState connection);

// A copy of the stored state; the initial "connecting" one when the lock is poisoned.
ConnectionState connection_snapshot(DesktopState const& state);

// Sends PageReady at most once per process, and only in smoke mode; true when
// this call sent it.
bool send_page_ready_once(DesktopState& state);

} // namespace tessoric
