#pragma once

// Building the menu-bar item (setup step) and answering its menu and icon
// events.

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "closing/close_preference.h"
#include "framework/framework.h"
#include "tray/tray_state.h"

namespace tessoric {

class WindowClose;

// The eight menu entries, the close checks set from `behavior`.
std::vector<framework::MenuItem> tray_menu_items(CloseBehavior behavior);

// Whether the hint marker exists (any kind of file, links followed); false
// when it cannot be examined.
bool tray_hint_marker_exists(std::filesystem::path const& path);

// Builds the tray for the setup hook. `primary_scale` is the primary
// monitor's scale factor when known (1.0 otherwise). A tray that cannot be
// built gives a `TrayState` without a tray; nothing is reported.
std::shared_ptr<TrayState> build_tray(framework::App& app, std::shared_ptr<WindowClose> window_close,
                                      std::shared_ptr<ClosePreferences> close_preferences,
                                      std::filesystem::path const& private_state, std::optional<double> primary_scale);

// The smoke-mode form: no tray, the marker path kept, the hint counted as shown.
std::shared_ptr<TrayState> smoke_tray_state(std::filesystem::path const& private_state);

// A menu entry was chosen (a check item has already been toggled).
void handle_tray_menu_event(framework::App& app, WindowClose& window_close, ClosePreferences& close_preferences,
                            std::string_view id);
// A click on the icon itself: a released left click or a left double click
// brings the window back; everything else is ignored.
void handle_tray_icon_event(framework::App& app, WindowClose& window_close, framework::TrayIconEvent const& event);

} // namespace tessoric
