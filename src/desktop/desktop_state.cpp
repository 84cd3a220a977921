/*
 * Builds the state object that page commands share and offers small functions over it. The
 * constructor moves the handles out of its inputs and turns the loaded appearance into a guarded
 * record, with a default record as the fallback. Connection state is stored and read as a whole,
 * so a reader works on its own copy.
 */
#include "desktop/desktop_state.h"

#include "lifecycle/keep_awake.h"

namespace tessoric {

namespace {

AppearanceRecord initial_appearance(std::filesystem::path const& path, LoadedAppearance const& loaded)
{
    return AppearanceRecord::from_loaded(path, loaded);
}

AppearanceRecord fallback_appearance()
{
    return AppearanceRecord{};
}

} // namespace

DesktopState::DesktopState(DesktopStateInputs inputs)
    : supervisor_commands(std::move(inputs.supervisor_commands)),
      pending_prompt(std::move(inputs.pending_prompt)),
      tray(std::move(inputs.tray)),
      keep_awake(std::move(inputs.keep_awake)),
      close_preferences(std::move(inputs.close_preferences)),
      window_close(std::move(inputs.window_close)),
      reveal(std::move(inputs.reveal)),
      quitting(std::move(inputs.quitting)),
      page_generation(std::move(inputs.page_generation)),
      appearance(initial_appearance(inputs.appearance_path, inputs.appearance), fallback_appearance()),
      keep_awake_mode(KeepAwakeMode::Off),
      drop(std::move(inputs.drop)),
      smoke(inputs.smoke)
{
}

std::shared_ptr<DesktopState> new_desktop_state(DesktopStateInputs inputs)
{
    return std::make_shared<DesktopState>(std::move(inputs));
}

bool send_page_ready_once(DesktopState& state)
{
    // exchange reads and sets the flag in one step, so of two concurrent calls only one sends.
    // Outside smoke mode the flag is left untouched. The result of send is dropped: true means
    // tried, not delivered.
    if (!state.smoke || state.page_ready_sent.exchange(true))
        return false;
    (void)state.supervisor_commands.send(SupervisorCommand{SupervisorCommand::PageReady{}});
    return true;
}

void store_connection_state(DesktopState& state, ConnectionState value)
{
    state.connection.store(std::move(value));
}

ConnectionState connection_snapshot(DesktopState const& state)
{
    return state.connection.snapshot();
}

} // namespace tessoric
