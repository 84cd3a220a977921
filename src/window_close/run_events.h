#pragma once

// Application events, the quit task and the one exit request per process.
// The framework never ends the process on its own: every system quit goes
// through the close controller's begin_quit first.

#include <atomic>
#include <memory>

#include "base/channel.h"
#include "connection/connection_state.h"
#include "framework/framework.h"

namespace tessoric {

class WindowClose;

struct QuitTask {
    std::shared_ptr<framework::App> app;
    Sender<SupervisorCommand> supervisor_commands;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    bool exit_now = false; // the bound service is attached: nobody waits for a shutdown
};

void handle_run_event(WindowClose& window_close, framework::App& app, framework::RunEvent const& event);
void finish_quit_on_main_thread(QuitTask task);
void request_app_exit(WindowClose& window_close, framework::App& app, int code);
void request_app_exit_unless_held(WindowClose& window_close, framework::App& app, int code);
void prepare_shell_exit(framework::App& app);

// Labelled "main" and showing the application's own page.
bool is_trusted_main_webview(framework::WebView const* webview);

} // namespace tessoric
