#pragma once

// Native folder and file choosers for the page; at most one open at a time.

#include <optional>
#include <string>

#include "desktop/desktop_state.h"
#include "framework/framework.h"

namespace tessoric {

// The given title trimmed; none when empty, else its first 120 characters.
std::optional<std::string> picker_title(std::optional<std::string> const& title);

// Answers `responder` with {"path": text or null} once the user has chosen,
// or with the kind's error text.
void pick_path(framework::App& app, framework::WebView& webview, DesktopState& state,
               std::optional<std::string> const& title, framework::FileDialog::Kind kind,
               framework::Responder responder);

} // namespace tessoric
