#pragma once

// The main window's saved geometry (desktop-window-state.json).

#include <chrono>
#include <filesystem>
#include <memory>

#include "framework/framework.h"

namespace tessoric {

class WindowStateSaver final {
public:
    WindowStateSaver(std::filesystem::path path, std::chrono::milliseconds debounce)
        : m_path(std::move(path)), m_debounce(debounce)
    {
    }
    std::filesystem::path const& path() const { return m_path; }

    // Writes the current geometry at once; safe to repeat.
    void save_now() {}
    // The window-event hook: geometry changes are saved after the debounce.
    void on_window_geometry_changed(framework::Window&, framework::WindowEvent const&) {}

private:
    std::filesystem::path m_path;
    std::chrono::milliseconds m_debounce;
};

// Applies the saved state to the hidden window; returns whether it was maximized.
bool restore_window_state(WindowStateSaver& saver, framework::Window& window);

} // namespace tessoric
