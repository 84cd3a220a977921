/*
 * Carries out the page's window commands on the window that owns the calling webview. Each command
 * is authorized before the window is fetched, and each failure comes back as a text instead of an
 * exception. Commands that answer null share one helper, while those that answer the maximized
 * state read it themselves. Toggling also publishes the new state to the page.
 */
#include "window/window_commands.h"

#include "ipc/command_guard.h"
#include "window/window_state_event.h"

namespace tessoric {

namespace {

// Puts the failed step in front of the framework's message, such as "close window: " followed by
// that message.
std::unexpected<std::string> labelled(std::string_view label, framework::Error const& error)
{
    return std::unexpected(std::string(label) + ": " + error.message);
}

// Authorization yields a value only on refusal, so a filled result ends the command before the
// window is touched.
std::expected<std::shared_ptr<framework::Window>, std::string> authorized_window(framework::WebView& webview)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    auto window = webview.window();
    if (!window)
        return std::unexpected(std::string("window unavailable"));
    return window;
}

// Authorizes the caller, runs one action on its window and answers null.
WindowCommandResult window_action(framework::WebView& webview, std::string_view label,
                                  framework::Status (framework::Window::*action)())
{
    auto window = authorized_window(webview);
    if (!window)
        return std::unexpected(window.error());
    // The first dereference opens the expected value and the second the shared pointer; the member
    // pointer is then called on the window itself.
    if (auto done = ((**window).*action)(); !done)
        return labelled(label, done.error());
    return framework::Json(nullptr);
}

} // namespace

WindowCommandResult minimize_window(framework::App&, framework::WebView& webview)
{
    return window_action(webview, "minimize window", &framework::Window::minimize);
}

WindowCommandResult toggle_maximize_window(framework::App& app, framework::WebView& webview)
{
    auto window = authorized_window(webview);
    if (!window)
        return std::unexpected(window.error());
    // Only the main window may be toggled, which matches publish_window_state: it ignores windows
    // with another label.
    if ((*window)->label() != "main")
        return std::unexpected(std::string("window command is restricted to the main window"));
    auto maximized = (*window)->is_maximized();
    if (!maximized)
        return labelled("read window state", maximized.error());
    if (*maximized) {
        if (auto done = (*window)->unmaximize(); !done)
            return labelled("restore window", done.error());
    } else {
        if (auto done = (*window)->maximize(); !done)
            return labelled("maximize window", done.error());
    }
    // The state is read again instead of inverting the first reading, so the answer and the event
    // follow what the window reports. If this reading fails, the toggle has already happened but
    // nothing is published.
    auto now = (*window)->is_maximized();
    if (!now)
        return labelled("read window state", now.error());
    publish_window_state(app, **window);
    return framework::Json(*now);
}

WindowCommandResult close_window(framework::App&, framework::WebView& webview)
{
    return window_action(webview, "close window", &framework::Window::close);
}

WindowCommandResult start_window_drag(framework::App&, framework::WebView& webview)
{
    return window_action(webview, "start window drag", &framework::Window::start_dragging);
}

WindowCommandResult read_window_maximized(framework::App&, framework::WebView& webview)
{
    auto window = authorized_window(webview);
    if (!window)
        return std::unexpected(window.error());
    auto maximized = (*window)->is_maximized();
    if (!maximized)
        return labelled("read window state", maximized.error());
    return framework::Json(*maximized);
}

} // namespace tessoric
