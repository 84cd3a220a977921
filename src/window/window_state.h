#pragma once

// The main window's saved geometry (desktop-window-state.json): restored once
// on the hidden window at start, saved again after every burst of moves,
// resizes and scale changes by the "tessoric-window-state" worker thread.
//
// Locks: the scheduling lock is always the inner one. A save takes the write
// lock, then the scheduling lock; starting the worker takes the worker lock,
// then the scheduling lock. The scheduling lock is never held while the file
// is written.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "base/clock.h"
#include "framework/framework.h"

namespace tessoric {

// The window's geometry in physical pixels: outer position, inner size.
struct WindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool maximized = false;
    std::optional<double> scale_factor;

    // Scale factors compare exactly; a NaN never equals anything.
    bool operator==(WindowState const& other) const = default;
};

inline constexpr std::string_view window_state_file_name = "desktop-window-state.json";
inline constexpr std::chrono::milliseconds window_state_debounce{350};

// The file's bytes: two-space indentation, keys in field order, no newline
// after the closing brace; "scale_factor" is left out when absent.
std::string serialize_window_state(WindowState const& state);
// The file's reader: the five geometry keys are required, "scale_factor" may
// be absent or null, other keys are ignored; a repeated key or a value out
// of its field's range refuses the whole document.
std::optional<WindowState> parse_window_state(std::string_view bytes);

// What the saver's worker thread shares with it.
struct WindowStateCore {
    std::filesystem::path path;
    std::chrono::milliseconds debounce;
    Clock* clock;

    std::mutex write_mutex; // one save at a time; taken before `mutex`
    std::mutex mutex;       // the scheduling state below
    std::condition_variable changed;
    std::optional<WindowState> pending;
    std::optional<WindowState> last_written;
    std::optional<Instant> last_change;
    bool scheduled = false;
    bool stop = false;
};

class WindowStateSaver final {
public:
    explicit WindowStateSaver(std::filesystem::path path,
                              std::chrono::milliseconds debounce = window_state_debounce,
                              Clock& clock = system_clock());
    // Stops the worker and writes what is still pending.
    ~WindowStateSaver();
    WindowStateSaver(WindowStateSaver const&) = delete;
    WindowStateSaver& operator=(WindowStateSaver const&) = delete;

    std::filesystem::path const& path() const { return m_core->path; }

    // Writes the pending state now when it differs from the last one written;
    // safe to repeat, from any thread.
    void save_now();
    // The window-event hook (main thread): moves, resizes and scale changes
    // are saved after the debounce, a destroyed window at once.
    void on_window_geometry_changed(framework::Window& window, framework::WindowEvent const& event);
    // Remembers the window's current state and arms the debounce; the given
    // values stand in for what the window would report (main thread).
    void schedule_save(framework::Window& window, std::optional<framework::PhysicalSize> size,
                       std::optional<framework::PhysicalPosition> position, std::optional<double> scale);
    // Stops the worker, waits for it and saves; later changes are ignored.
    void flush();

    // Places the hidden window where it was saved; returns the saved
    // maximized flag. Main thread, once, before the window is shown.
    bool restore(framework::Window& window);

    // The scheduling state, for tests.
    std::optional<WindowState> pending() const;
    std::optional<WindowState> last_written() const;

private:
    void ensure_worker();

    std::shared_ptr<WindowStateCore> m_core;
    std::mutex m_worker_mutex; // taken before the scheduling lock
    std::optional<std::thread> m_worker;
};

// Applies the saved state to the hidden window; returns whether it is to be
// maximized when it is revealed.
bool restore_window_state(WindowStateSaver& saver, framework::Window& window);

} // namespace tessoric
