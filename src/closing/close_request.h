#pragma once

// The records of one close request: its phase, the decision that ends it, the
// binding it belongs to and what the page is told about it.

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "connection/connection_state.h"
#include "framework/types.h"

namespace tessoric {

// Phases only grow.
enum class ClosePhase : std::uint8_t { Sent = 0, Acknowledged = 1, Native = 2, Answered = 3 };

enum class CloseAction : std::uint8_t { Tray = 0, Quit = 1, Cancel = 2 };

// "tray", "quit" or "cancel", compared exactly.
std::optional<CloseAction> parse_close_action(std::string_view text);

struct CloseDecision {
    CloseAction action = CloseAction::Cancel;
    bool remember = false; // only ever true for tray or quit
    bool from_native = false;
};

// A one-shot wake-up shared by a close request and its watchdog. Waking is
// idempotent; a request that is dropped wakes it too, so the watchdog ends.
class CloseWaker final {
public:
    void wake();
    // True when woken before `timeout` passed on `clock`.
    bool wait_for(Duration timeout, Clock& clock);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_woken = false;
};

struct ServiceBinding {
    std::string service_id;
    std::uint64_t generation = 0;
    bool attached = false; // the mode is not owned
};

struct PendingClose {
    std::shared_ptr<CloseWaker> waiter; // present while a watchdog waits
    std::string request_id;
    std::uint32_t active_agents = 0;
    bool attached = false;
    bool tray_available = true;
    std::uint64_t generation = 0;
    ClosePhase phase = ClosePhase::Sent;
    Instant created{};

    void wake_waiter() const
    {
        if (waiter)
            waiter->wake();
    }
};

struct CloseState {
    std::optional<PendingClose> pending;
    std::optional<ServiceBinding> binding;
    std::optional<std::string> service_origin;
    std::uint64_t binding_counter = 0;
    bool smoke = false;
    std::optional<ServiceMode> service_mode;
};

struct CloseRequestedPayload {
    std::string request_id;
    bool attached = false;
    std::uint32_t active_agents = 0;
    bool tray_available = true;
};

struct CloseCancelledPayload {
    std::string request_id;
};

framework::Json to_json(CloseRequestedPayload const& payload);
framework::Json to_json(CloseCancelledPayload const& payload);

} // namespace tessoric
