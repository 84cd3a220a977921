#pragma once

// What closing the main window does (ask, hide to the tray, quit), kept in
// desktop-close-behavior.json in the private state directory.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "base/file_helpers.h"

namespace tessoric {

enum class CloseBehavior : std::uint8_t { Ask = 0, Tray = 1, Quit = 2 };

std::string_view close_behavior_text(CloseBehavior behavior);
// Exactly "ask", "tray" or "quit".
std::optional<CloseBehavior> parse_close_behavior(std::string_view text);

inline constexpr std::string_view close_preference_file_name = "desktop-close-behavior.json";

struct ClosePreferenceSnapshot {
    std::uint64_t revision = 0;
    CloseBehavior behavior = CloseBehavior::Ask;
    bool is_explicit = false;
};

class ClosePreferences final {
public:
    // Never fails: any reading problem gives ask, not explicit. A legacy
    // `closeToTray: true` is migrated to the current form at once.
    static std::shared_ptr<ClosePreferences> load(std::filesystem::path path);

    explicit ClosePreferences(std::filesystem::path path) : m_path(std::move(path)) {}
    ClosePreferences(ClosePreferences const&) = delete;
    ClosePreferences& operator=(ClosePreferences const&) = delete;

    ClosePreferenceSnapshot snapshot() const;
    std::expected<void, IoError> set_close_behavior(CloseBehavior behavior);
    std::filesystem::path const& path() const { return m_path; }

private:
    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
    ClosePreferenceSnapshot m_value;
};

} // namespace tessoric
