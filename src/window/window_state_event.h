#pragma once

// The "desktop:window-state" event: whether the main window is maximized and
// focused, so the page can draw its own title bar; geometry bursts are
// folded into one event 40 ms after the last of them.

#include <expected>
#include <memory>
#include <string>

#include "base/channel.h"
#include "base/clock.h"
#include "framework/framework.h"

namespace tessoric {

struct WindowStateTick {};
using WindowStateEvents = Sender<WindowStateTick>;

void emit_window_state(framework::App& app, framework::Window& window, bool maximized, bool focused);
void publish_window_state(framework::App& app, framework::Window& window);

// Starts the debouncing worker for the main window and returns its sender;
// the thread-start failure text when no thread could be started.
std::expected<WindowStateEvents, std::string> spawn_window_state_event_worker(std::shared_ptr<framework::App> app,
                                                  std::shared_ptr<framework::Window> window,
                                                  Clock& clock = system_clock());

} // namespace tessoric
