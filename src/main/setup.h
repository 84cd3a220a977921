#pragma once

// The setup hook: run once on the main thread at the first turn of the event
// loop, it turns the command line into directories, creates every shared
// object in a fixed order, builds the hidden main window and starts the
// service supervisor.

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/shared_state.h"
#include "connection/connection_state.h"
#include "framework/framework.h"

namespace tessoric {

class WindowClose;

struct SetupCaptures {
    std::vector<std::string> arguments; // without the program path
    Sender<SupervisorCommand> supervisor_commands;
    std::shared_ptr<Receiver<SupervisorCommand>> supervisor_receiver;
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<std::atomic<bool>> quitting;
    std::shared_ptr<PendingPrompt> pending_prompt;
    // Set once the supervisor thread has ended and released what it held (the
    // application among it), so the application is torn down on the main thread.
    std::shared_ptr<std::promise<void>> supervisor_finished = std::make_shared<std::promise<void>>();
    std::shared_ptr<std::atomic<bool>> supervisor_started = std::make_shared<std::atomic<bool>>(false);
};

framework::Status setup_app(framework::App& app, SetupCaptures& captures);

} // namespace tessoric
