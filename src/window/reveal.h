#pragma once

// The main window is created hidden and shown exactly once: when the page is
// ready, when the presenter must show a state, or 1.8 s after setup.

#include <atomic>
#include <memory>

#include "base/clock.h"
#include "base/shared_state.h"
#include "framework/framework.h"

namespace tessoric {

// Main thread only.
void reveal_main_window(framework::App& app, framework::Window& window, WindowRevealState& reveal,
                        std::atomic<bool> const& quitting);

// Posts reveal_main_window of "main" to the main thread; a failed post is ignored.
void post_reveal_main_window(framework::App& app, std::shared_ptr<WindowRevealState> reveal,
                             std::shared_ptr<std::atomic<bool>> quitting);

void spawn_reveal_fallback(std::shared_ptr<framework::App> app, std::shared_ptr<WindowRevealState> reveal,
                           std::shared_ptr<std::atomic<bool>> quitting, Clock& clock = system_clock());

// Waits 1.8 s on `clock`, polling every 50 ms; true when the window must now
// be revealed (neither revealed nor quitting meanwhile).
bool wait_for_reveal_deadline(std::shared_ptr<WindowRevealState> const& reveal,
                              std::shared_ptr<std::atomic<bool>> const& quitting, Clock& clock);

// The fallback's body: returns whether it posted the reveal.
bool startup_reveal_fallback(framework::App& app, std::shared_ptr<WindowRevealState> const& reveal,
                             std::shared_ptr<std::atomic<bool>> const& quitting, Clock& clock);

} // namespace tessoric
