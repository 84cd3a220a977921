/*
 * Converts close actions and page payloads to and from their wire forms, and implements the
 * wake-up that a waiting thread blocks on until it is woken or its time runs out.
 */
#include "closing/close_request.h"

namespace tessoric {

std::optional<CloseAction> parse_close_action(std::string_view text)
{
    if (text == "tray")
        return CloseAction::Tray;
    if (text == "quit")
        return CloseAction::Quit;
    if (text == "cancel")
        return CloseAction::Cancel;
    return std::nullopt;
}

void CloseWaker::wake()
{
    {
        // Setting the flag under the mutex keeps a waiter from missing the wake between its check
        // and its wait.
        std::lock_guard lock(m_mutex);
        m_woken = true;
    }
    m_changed.notify_all();
}

bool CloseWaker::wait_for(Duration timeout, Clock& clock)
{
    // Fixed once, so a spurious wake-up only waits for the remainder and cannot extend the
    // timeout.
    Instant const deadline = clock.now() + timeout;
    std::unique_lock lock(m_mutex);
    while (!m_woken) {
        Instant const now = clock.now();
        if (now >= deadline)
            return false;
        clock.wait_on(m_changed, lock, deadline - now);
    }
    return true;
}

framework::Json to_json(CloseRequestedPayload const& payload)
{
    framework::Json out = framework::Json::object();
    out["requestId"] = payload.request_id;
    out["ownership"] = payload.attached ? "attached" : "owned";
    out["activeAgents"] = payload.active_agents;
    out["trayAvailable"] = payload.tray_available;
    return out;
}

framework::Json to_json(CloseCancelledPayload const& payload)
{
    framework::Json out = framework::Json::object();
    out["requestId"] = payload.request_id;
    return out;
}

} // namespace tessoric
