/*
 * Builds the shared desktop state, stores and copies its connection value, and passes the
 * page-ready signal to the supervisor's command queue.
 */
#include "connection/desktop_state.h"

namespace tessoric {

std::shared_ptr<DesktopState> new_desktop_state(DesktopStateInputs inputs)
{
    return std::make_shared<DesktopState>(std::move(inputs.supervisor_commands), std::move(inputs.pending_prompt),
                                          inputs.smoke);
}

void store_connection_state(DesktopState& state, ConnectionState connection)
{
    state.connection.store(std::move(connection));
}

ConnectionState connection_snapshot(DesktopState const& state)
{
    return state.connection.snapshot();
}

bool send_page_ready_once(DesktopState& state)
{
    // Checked first, so outside smoke mode the flag stays untouched.
    if (!state.smoke)
        return false;
    // exchange returns the earlier value, so among concurrent callers only one sees false and
    // sends.
    if (state.page_ready_sent.exchange(true))
        return false;
    state.supervisor_commands.send({SupervisorCommand::PageReady{}});
    return true;
}

} // namespace tessoric
