/*
 * Loads, applies and saves the theme and zoom. Loading yields either a complete saved record or
 * the defaults, with the zoom brought into range, and that result seeds an AppearanceRecord. Each
 * later change goes through apply_appearance, which compares the request with the record, touches
 * only the native settings that differ, and then writes the file if its content would change. What
 * was applied and what was saved are tracked apart, so a failure in one does not hide the other.
 */
#include "window/appearance.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "base/strict_json.h"

namespace tessoric {

namespace {

constexpr std::size_t max_file_bytes = 4096;

// All or nothing: a missing field, a wrong type or an unknown theme word rejects the whole
// document, so a half-read record cannot reach the window. The zoom may be any number here; the
// loader limits it.
std::optional<SavedAppearance> parse_saved(std::string_view bytes)
{
    auto document = parse_strict_json(bytes);
    if (!document || !document->is_object())
        return std::nullopt;
    auto const appearance = document->find("appearance");
    auto const zoom = document->find("zoom");
    if (appearance == document->end() || !appearance->is_object() || zoom == document->end() || !zoom->is_number())
        return std::nullopt;
    auto const preference = appearance->find("preference");
    auto const resolved = appearance->find("resolved");
    if (preference == appearance->end() || !preference->is_string() || resolved == appearance->end() ||
        !resolved->is_string())
        return std::nullopt;
    auto const p = parse_theme_preference(preference->get_ref<std::string const&>());
    auto const r = parse_resolved_appearance(resolved->get_ref<std::string const&>());
    if (!p || !r)
        return std::nullopt;
    return SavedAppearance{{*p, *r}, zoom->get<double>()};
}

} // namespace

std::string_view theme_preference_text(ThemePreference preference)
{
    switch (preference) {
    case ThemePreference::Light:
        return "light";
    case ThemePreference::Dark:
        return "dark";
    case ThemePreference::System:
        break;
    }
    return "system";
}

std::string_view resolved_appearance_text(ResolvedAppearance resolved)
{
    return resolved == ResolvedAppearance::Dark ? "dark" : "light";
}

std::optional<ThemePreference> parse_theme_preference(std::string_view text)
{
    if (text == "system")
        return ThemePreference::System;
    if (text == "light")
        return ThemePreference::Light;
    if (text == "dark")
        return ThemePreference::Dark;
    return std::nullopt;
}

std::optional<ResolvedAppearance> parse_resolved_appearance(std::string_view text)
{
    if (text == "light")
        return ResolvedAppearance::Light;
    if (text == "dark")
        return ResolvedAppearance::Dark;
    return std::nullopt;
}

framework::Color background_color(ResolvedAppearance resolved)
{
    return resolved == ResolvedAppearance::Dark ? framework::Color{0x0E, 0x0E, 0x10, 0xFF}
                                                : framework::Color{0xFC, 0xFC, 0xFD, 0xFF};
}

// No value for System means that no fixed theme is requested from the window.
std::optional<framework::Theme> window_theme(ThemePreference preference)
{
    switch (preference) {
    case ThemePreference::Light:
        return framework::Theme::Light;
    case ThemePreference::Dark:
        return framework::Theme::Dark;
    case ThemePreference::System:
        break;
    }
    return std::nullopt;
}

// Expects a number: std::clamp hands NaN back unchanged, so both callers check for finite values
// first. A zoom of 2.0 becomes 1.5.
double clamp_zoom(double zoom)
{
    return std::clamp(zoom, min_zoom, max_zoom);
}

LoadedAppearance load_saved_appearance(std::filesystem::path const& path)
{
    LoadedAppearance result;
    if (auto file = open_regular_file(path)) {
        if (auto size = file->size(); size && *size <= max_file_bytes) {
            bool truncated = false;
            // The read has its own limit because the file may grow after its size was taken; a
            // truncated result is dropped rather than parsed.
            auto bytes = file->read_up_to(max_file_bytes, &truncated);
            if (bytes && !truncated) {
                if (auto saved = parse_saved(*bytes)) {
                    result.saved = *saved;
                    result.loaded = true;
                }
            }
        }
    }
    // Must precede the clamp, which would turn infinity into a limit instead of the default 1.0.
    if (!std::isfinite(result.saved.zoom))
        result.saved.zoom = 1.0;
    result.saved.zoom = clamp_zoom(result.saved.zoom);
    return result;
}

// The ordered type keeps insertion order, giving for example
// {"appearance":{"preference":"dark","resolved":"dark"},"zoom":1.25}. The keys must match those
// that parse_saved looks up.
std::string saved_appearance_json(SavedAppearance const& saved)
{
    nlohmann::ordered_json appearance = nlohmann::ordered_json::object();
    appearance["preference"] = std::string(theme_preference_text(saved.appearance.preference));
    appearance["resolved"] = std::string(resolved_appearance_text(saved.appearance.resolved));
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["appearance"] = appearance;
    out["zoom"] = saved.zoom;
    return out.dump();
}

std::expected<void, IoError> save_appearance(std::filesystem::path const& path, SavedAppearance const& saved)
{
    return write_file_atomically(path, saved_appearance_json(saved));
}

// Records the loaded values as already applied, so the window must have been created with them;
// otherwise apply_appearance would see no difference and skip them. If no file was loaded,
// saved_on_disk stays false and the first apply writes one even for the defaults.
AppearanceRecord AppearanceRecord::from_loaded(std::filesystem::path path, LoadedAppearance const& loaded)
{
    AppearanceRecord record;
    record.applied_zoom = loaded.saved.zoom;
    record.path = std::move(path);
    record.saved = loaded.saved;
    record.saved_on_disk = loaded.loaded;
    record.applied_preference = loaded.saved.appearance.preference;
    record.applied_resolved = loaded.saved.appearance.resolved;
    return record;
}

std::expected<void, std::string> apply_appearance(AppearanceRecord& record, framework::Window& window,
                                                  ThemePreference preference, bool dark, double zoom)
{
    // Checked before anything changes, so a refused request leaves the window, record and file as
    // they were.
    if (!std::isfinite(zoom))
        return std::unexpected(std::string("无效的界面缩放比例。"));

    // The preference is recorded only after the window accepts it, so a failed call is repeated
    // next time. Failure does not stop the steps below.
    if (preference != record.applied_preference) {
        if (window.set_theme(window_theme(preference)))
            record.applied_preference = preference;
    }

    ResolvedAppearance const resolved = dark ? ResolvedAppearance::Dark : ResolvedAppearance::Light;
    // Window and webview must both take the colour before it counts as applied; if only the window
    // does, the next call sets both again.
    if (resolved != record.applied_resolved) {
        framework::Color const color = background_color(resolved);
        if (window.set_background_color(color)) {
            auto webview = window.webview();
            if (webview && webview->set_background_color(color))
                record.applied_resolved = resolved;
        }
    }

    double const z = clamp_zoom(zoom);
    // Differences up to 0.001 are not sent to the webview: with 1.25 applied, 1.2505 is skipped.
    // The comparison for saving below is exact, so that value is still written to the file.
    if (!record.applied_zoom || std::abs(*record.applied_zoom - z) > 0.001) {
        auto webview = window.webview();
        if (webview && webview->set_zoom(z))
            record.applied_zoom = z;
    }

    SavedAppearance const wanted{{preference, resolved}, z};
    if (record.saved_on_disk && record.saved == wanted)
        return {};
    // A failed save is only logged, since the window may already show the change. The record keeps
    // its old saved state, so the next call that differs from it, or finds nothing on disk, writes
    // again.
    if (auto saved = save_appearance(record.path, wanted); !saved) {
        std::cerr << "Tessoric Desktop: could not save appearance: " << saved.error().message() << '\n';
        return {};
    }
    record.saved = wanted;
    record.saved_on_disk = true;
    return {};
}

} // namespace tessoric
