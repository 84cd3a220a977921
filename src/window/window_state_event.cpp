/*
 * Tells the main window's page whether the window is maximized and focused. The state can be
 * published directly, or through a detached worker that gathers a burst of ticks into one event.
 * The worker's life hangs on its channel: the caller gets the sender, and dropping the last copy
 * ends the thread.
 */
#include "window/window_state_event.h"

#include <chrono>

#include "base/thread_start.h"
#include "ipc/page_events.h"

namespace tessoric {

void emit_window_state(framework::App& app, framework::Window& window, bool maximized, bool focused)
{
    if (window.label() != "main")
        return;
    framework::Json payload = framework::Json::object();
    payload["maximized"] = maximized;
    payload["focused"] = focused;
    auto webview = window.webview();
    emit_page_event(app, webview.get(), event_window_state, std::move(payload));
}

void publish_window_state(framework::App& app, framework::Window& window)
{
    if (window.label() != "main")
        return;
    // A failed reading is published as false, so an event still goes out.
    bool const maximized = window.is_maximized().value_or(false);
    bool const focused = window.is_focused().value_or(false);
    emit_window_state(app, window, maximized, focused);
}

std::expected<WindowStateEvents, std::string> spawn_window_state_event_worker(
    std::shared_ptr<framework::App> app, std::shared_ptr<framework::Window> window, Clock& clock)
{
    // The clock is captured by reference and must outlive the worker.
    auto [sender, receiver] = make_channel<WindowStateTick>();
    // The worker holds the application and the window weakly: it ends when
    // the last sender (held by the window's event handler) is gone.
    bool const started = start_detached_thread([weak_app = std::weak_ptr<framework::App>(app), weak_window = std::weak_ptr<framework::Window>(window),
                 receiver = std::move(receiver), &clock]() mutable {
        constexpr auto quiet = std::chrono::milliseconds(40);
        for (;;) {
            if (!receiver.recv())
                return;
            // Each tick restarts the quiet period: ticks at 0, 30 and 60 ms lead to one event at
            // about 100 ms. If the channel closes meanwhile, the thread ends without publishing.
            for (;;) {
                auto next = receiver.recv_for(quiet, clock);
                if (next)
                    continue;
                if (next.error() == RecvError::Closed)
                    return;
                break; // 40 ms without a message
            }
            // Strong references are taken only after the wait and dropped after each event, so an
            // idle worker keeps neither object alive.
            auto app = weak_app.lock();
            auto window = weak_window.lock();
            if (!app || !window)
                return;
            publish_window_state(*app, *window);
        }
    });
    if (!started)
        return std::unexpected(std::string(thread_start_failure));
    return sender;
}

} // namespace tessoric
