/*
 * Routes application events to the close controller and carries out the last steps of a quit. An
 * exit request is held back until exit_allowed is set; request_app_exit sets that flag and posts
 * the cleanup together with the final exit request. A quit started by begin_quit arrives in
 * finish_quit_on_main_thread, which either signals the supervisor to stop or asks for the exit
 * itself.
 */
#include "window_close/run_events.h"

#include "ipc/page_events.h"
#include "lifecycle/keep_awake.h"
#include "tray/tray_state.h"
#include "window/window_state.h"
#include "window_close/window_close.h"

namespace tessoric {

bool is_trusted_main_webview(framework::WebView const* webview)
{
    if (!webview || webview->label() != "main")
        return false;
    auto url = webview->url();
    return url && is_app_origin(*url);
}

void handle_run_event(WindowClose& window_close, framework::App& app, framework::RunEvent const& event)
{
    switch (event.kind()) {
    case framework::RunEvent::Kind::ExitRequested:
        if (!window_close.exit_allowed().load()) {
            event.prevent_exit();
            window_close.begin_quit(app);
        }
        return;
    case framework::RunEvent::Kind::Exit:
        if (auto keep_awake = app.state<KeepAwake>())
            keep_awake->release_now();
        if (auto tray = app.state<TrayState>())
            tray->set_visible(false);
        if (auto saver = app.state<WindowStateSaver>())
            saver->save_now();
        return;
    case framework::RunEvent::Kind::Reopen:
        if (event.has_visible_windows() || window_close.quitting()->load())
            return;
        if (app.get_window("main"))
            reveal_main_later(app, window_close.quitting());
        return;
    case framework::RunEvent::Kind::Ready:
        return;
    }
}

// Can run twice in one quit, first from finish_quit_on_main_thread and then in the task posted by
// request_app_exit, so each step has to bear repetition.
void prepare_shell_exit(framework::App& app)
{
    if (auto main = app.get_window("main"))
        (void)main->hide();
    if (auto tray = app.state<TrayState>())
        tray->set_visible(false);
    if (auto keep_awake = app.state<KeepAwake>())
        keep_awake->shutdown_and_wait();
    if (auto saver = app.state<WindowStateSaver>())
        saver->save_now();
}

void finish_quit_on_main_thread(QuitTask task)
{
    prepare_shell_exit(*task.app);
    // Raised before Stop is sent, so whoever receives the command already finds the flag set.
    task.stop_requested->exchange(true);
    bool const sent = task.supervisor_commands.send(SupervisorCommand{SupervisorCommand::Stop{}});
    if (!sent || task.exit_now) {
        if (auto window_close = task.app->state<WindowClose>())
            request_app_exit(*window_close, *task.app, 0);
    }
}

void request_app_exit(WindowClose& window_close, framework::App& app, int code)
{
    window_close.quitting()->exchange(true);
    // The first caller posts the exit and its code counts; a later call returns here and its code
    // is dropped.
    if (window_close.exit_allowed().exchange(true))
        return;
    (void)app.post([app = app.shared_from_this(), code] {
        prepare_shell_exit(*app);
        app->request_exit(code);
    });
}

void request_app_exit_unless_held(WindowClose& window_close, framework::App& app, int code)
{
    // Once a quit has begun, holding no longer applies and the exit goes ahead.
    if (!window_close.quitting()->load() && window_close.holds_app_open())
        return;
    request_app_exit(window_close, app, code);
}

} // namespace tessoric
