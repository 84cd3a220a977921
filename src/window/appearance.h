#pragma once

// The page's theme and zoom applied to the native window, and kept in
// desktop-appearance.json so the next start paints the right colour at once.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/file_helpers.h"
#include "framework/framework.h"

namespace tessoric {

enum class ThemePreference : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class ResolvedAppearance : std::uint8_t { Light = 0, Dark = 1 };

std::string_view theme_preference_text(ThemePreference preference);
std::string_view resolved_appearance_text(ResolvedAppearance resolved);
std::optional<ThemePreference> parse_theme_preference(std::string_view text);
std::optional<ResolvedAppearance> parse_resolved_appearance(std::string_view text);

struct Appearance {
    ThemePreference preference = ThemePreference::System;
    ResolvedAppearance resolved = ResolvedAppearance::Light;
    bool operator==(Appearance const&) const = default;
};

struct SavedAppearance {
    Appearance appearance;
    double zoom = 1.0;
    bool operator==(SavedAppearance const&) const = default;
};

struct LoadedAppearance {
    SavedAppearance saved;
    bool loaded = false;
};

inline constexpr std::string_view appearance_file_name = "desktop-appearance.json";
inline constexpr double min_zoom = 0.8;
inline constexpr double max_zoom = 1.5;

framework::Color background_color(ResolvedAppearance resolved);
std::optional<framework::Theme> window_theme(ThemePreference preference);
double clamp_zoom(double zoom);

LoadedAppearance load_saved_appearance(std::filesystem::path const& path);
std::string saved_appearance_json(SavedAppearance const& saved);
std::expected<void, IoError> save_appearance(std::filesystem::path const& path, SavedAppearance const& saved);

// What the shell last applied and last saved (kept under the appearance lock).
struct AppearanceRecord {
    std::optional<double> applied_zoom;
    std::filesystem::path path;
    SavedAppearance saved;
    bool saved_on_disk = false;
    ThemePreference applied_preference = ThemePreference::System;
    ResolvedAppearance applied_resolved = ResolvedAppearance::Light;

    static AppearanceRecord from_loaded(std::filesystem::path path, LoadedAppearance const& loaded);
};

// Called with the appearance lock held; only a non-finite zoom is an error.
std::expected<void, std::string> apply_appearance(AppearanceRecord& record, framework::Window& window,
                                                  ThemePreference preference, bool dark, double zoom);

} // namespace tessoric
