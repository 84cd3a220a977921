#pragma once

// Plain records that cross the framework seam.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tessoric::framework {

class App;

// Insertion-ordered: payloads and replies keep the key order their records declare.
using Json = nlohmann::ordered_json;

// A failure of the framework or the platform, with its display text.
struct Error {
    std::string message;
};

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

struct PhysicalPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(PhysicalPosition const&) const = default;
};

struct PhysicalSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(PhysicalSize const&) const = default;
};

struct LogicalSize {
    double width = 0;
    double height = 0;
    bool operator==(LogicalSize const&) const = default;
};

struct Rect {
    PhysicalPosition position;
    PhysicalSize size;
    bool operator==(Rect const&) const = default;
};

struct Monitor {
    std::string name;
    Rect frame;     // physical pixels
    Rect work_area; // the part not covered by panels
    double scale_factor = 1.0;
};

enum class Theme { Light, Dark };

struct Color {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0xFF;
    bool operator==(Color const&) const = default;
};

// Raw RGBA, 8 bits a channel, rows top to bottom.
struct Image {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

enum class ResizeDirection { North, South, West, East, NorthWest, NorthEast, SouthWest, SouthEast };

enum class ProgressState { None, Normal, Indeterminate, Paused, Error };

enum class PageLoadEvent { Started, Finished };

// ------------------------------------------------------------ window events

struct Resized {
    PhysicalSize size;
};
struct Moved {
    PhysicalPosition position;
};
// The window never closes on its own: the handler decides (hide, destroy…).
struct CloseRequested {};
struct Destroyed {};
struct Focused {
    bool focused = false;
};
struct ScaleFactorChanged {
    double scale_factor = 1.0;
    PhysicalSize inner_size;
};
struct ThemeChanged {
    Theme theme = Theme::Light;
};
struct DragDrop {
    enum class Kind { Enter, Over, Drop, Leave };
    Kind kind = Kind::Enter;
    std::vector<std::filesystem::path> paths; // Enter and Drop
    PhysicalPosition position;                // all but Leave
};

using WindowEvent =
    std::variant<Resized, Moved, CloseRequested, Destroyed, Focused, ScaleFactorChanged, ThemeChanged, DragDrop>;

// -------------------------------------------------------------- run events

class RunEvent {
public:
    enum class Kind { Ready, ExitRequested, Exit, Reopen };

    explicit RunEvent(Kind kind, std::optional<int> code = std::nullopt, bool has_visible_windows = false)
        : m_kind(kind), m_code(code), m_has_visible_windows(has_visible_windows), m_prevented(std::make_shared<bool>(false))
    {
    }

    Kind kind() const { return m_kind; }
    // ExitRequested: the code of the shell's own request; none when the
    // system (a signal, the last window gone) asked.
    std::optional<int> code() const { return m_code; }
    // Reopen: whether any window is visible.
    bool has_visible_windows() const { return m_has_visible_windows; }
    // ExitRequested only: keep the loop running.
    void prevent_exit() const { *m_prevented = true; }
    bool exit_prevented() const { return *m_prevented; }

private:
    Kind m_kind;
    std::optional<int> m_code;
    bool m_has_visible_windows;
    std::shared_ptr<bool> m_prevented;
};

using RunEventHandler = std::function<void(App&, RunEvent const&)>;

// -------------------------------------------------------------------- tray

struct MenuItem {
    enum class Kind { Normal, Check, Separator };
    Kind kind = Kind::Normal;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
};

struct TrayIconEvent {
    enum class Kind { Click, DoubleClick };
    enum class Button { Left, Right, Middle };
    enum class ButtonState { Up, Down };
    Kind kind = Kind::Click;
    Button button = Button::Left;
    ButtonState button_state = ButtonState::Up;
};

// ---------------------------------------------------- notifications, dialogs

struct Notification {
    std::int32_t id = 0;
    std::string title;
    std::string body;
    Json extra = Json::object(); // handed back unchanged to the action handler
};

enum class MessageLevel { Info, Warning, Error };

struct MessageDialog {
    MessageLevel level = MessageLevel::Info;
    std::string title;
    std::string message;
    std::vector<std::string> buttons; // in display order
    std::string parent_label;         // empty: application-modal, no parent
};

struct FileDialog {
    enum class Kind { Folder, File };
    Kind kind = Kind::File;
    std::optional<std::string> title;
    std::string parent_label; // empty: no parent
};

// ------------------------------------------------------------------- page

struct PageAsset {
    std::string mime_type;
    std::string bytes;
    bool is_html = false;
};

} // namespace tessoric::framework
