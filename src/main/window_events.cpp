#include "main/window_events.h"

#include "window_close/window_close.h"

namespace tessoric {

namespace {

void notify(WindowEventContext& context)
{
    if (context.window_state_events)
        (void)context.window_state_events->send(WindowStateTick{});
}

void geometry_hook(WindowEventContext& context, framework::WindowEvent const& event)
{
    if (context.saver)
        context.saver->on_window_geometry_changed(*context.window, event);
}

} // namespace

void handle_window_event(WindowEventContext& context, framework::WindowEvent const& event)
{
    std::visit(
        [&](auto const& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, framework::Resized> || std::is_same_v<T, framework::Moved>) {
                notify(context);
                geometry_hook(context, event);
            } else if constexpr (std::is_same_v<T, framework::ScaleFactorChanged>) {
                if (context.tray)
                    context.tray->refresh_tray_icon_for_scale(value.scale_factor);
                notify(context);
                geometry_hook(context, event);
            } else if constexpr (std::is_same_v<T, framework::Focused>) {
                bool const maximized = context.window->is_maximized().value_or(false);
                emit_window_state(*context.app, *context.window, maximized, value.focused);
                geometry_hook(context, event);
            } else if constexpr (std::is_same_v<T, framework::CloseRequested>) {
                // The framework never closes the window itself; the controller decides.
                context.window_close->handle_close_request(*context.app);
            } else if constexpr (std::is_same_v<T, framework::DragDrop>) {
                geometry_hook(context, event);
                if (context.drop)
                    context.drop->handle_drag_drop_event(*context.app, *context.window, value);
            } else {
                geometry_hook(context, event); // destroyed, theme changed
            }
        },
        event);
}

} // namespace tessoric
