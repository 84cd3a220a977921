/*
 * Picks the receivers of a main-window event by its type and calls them in a fixed order on the
 * calling thread. Size, position and scale changes reach both the window-state worker and the
 * saver, while focus is reported to the page directly. The optional receivers are checked on use,
 * so smoke mode runs through the same code.
 */
#include "main/window_events.h"

#include "window_close/window_close.h"

namespace tessoric {

namespace {

// Holds both objects strongly while one event is handled, so neither can vanish halfway through a
// branch.
struct Targets {
    std::shared_ptr<framework::App> app;
    std::shared_ptr<framework::Window> window;
};

// The tick carries nothing from the event; it only tells the worker that something changed. A
// failed send is ignored.
void notify(WindowEventContext& context)
{
    if (context.window_state_events)
        (void)context.window_state_events->send(WindowStateTick{});
}

// Passes the whole event variant on, not just the matched alternative, because that is what the
// saver takes.
void geometry_hook(WindowEventContext& context, Targets const& targets, framework::WindowEvent const& event)
{
    if (context.saver)
        context.saver->on_window_geometry_changed(*targets.window, event);
}

} // namespace

void handle_window_event(WindowEventContext& context, framework::WindowEvent const& event)
{
    // During teardown either lock can come back empty, and the event is then dropped.
    Targets const targets{context.app.lock(), context.window.lock()};
    if (!targets.app || !targets.window)
        return;
    std::visit(
        [&](auto const& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, framework::Resized> || std::is_same_v<T, framework::Moved>) {
                notify(context);
                geometry_hook(context, targets, event);
            } else if constexpr (std::is_same_v<T, framework::ScaleFactorChanged>) {
                if (context.tray)
                    context.tray->refresh_tray_icon_for_scale(value.scale_factor);
                notify(context);
                geometry_hook(context, targets, event);
            } else if constexpr (std::is_same_v<T, framework::Focused>) {
                // A failed maximized query counts as not maximized, so the focus change is still
                // reported.
                bool const maximized = targets.window->is_maximized().value_or(false);
                emit_window_state(*targets.app, *targets.window, maximized, value.focused);
                geometry_hook(context, targets, event);
            } else if constexpr (std::is_same_v<T, framework::CloseRequested>) {
                // The framework never closes the window itself; the controller decides.
                context.window_close->handle_close_request(*targets.app);
            } else if constexpr (std::is_same_v<T, framework::DragDrop>) {
                // The saver sees drag events too; a close request is the one kind it isn't given.
                geometry_hook(context, targets, event);
                if (context.drop)
                    context.drop->handle_drag_drop_event(*targets.app, *targets.window, value);
            } else {
                geometry_hook(context, targets, event); // destroyed, theme changed
            }
        },
        event);
}

} // namespace tessoric
