#pragma once

// Routes every event of the main window to the parts that care about it. The
// window never closes by itself: a close request goes to the close controller.

#include <memory>
#include <optional>

#include "drag_drop/drop_state.h"
#include "framework/framework.h"
#include "tray/tray_state.h"
#include "window/window_state.h"
#include "window/window_state_event.h"

namespace tessoric {

class WindowClose;

// The window's own handler holds this context, so the application and the
// window are held weakly: neither keeps the other alive through it.
struct WindowEventContext {
    std::weak_ptr<framework::App> app;
    std::weak_ptr<framework::Window> window;
    std::optional<WindowStateEvents> window_state_events; // absent in smoke mode
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<TrayState> tray;
    std::shared_ptr<WindowStateSaver> saver; // absent in smoke mode
    std::shared_ptr<DropState> drop;         // absent in smoke mode
};

void handle_window_event(WindowEventContext& context, framework::WindowEvent const& event);

} // namespace tessoric
