#pragma once

// The guard every desktop command body runs first: only the main window
// showing the application's own page may call the shell.

#include <optional>
#include <string>

#include "framework/framework.h"

namespace tessoric {

// Nothing when the calling web view is "main" and shows the application's own
// page; else the refusal text.
std::optional<std::string> authorize_desktop_command(framework::WebView const* webview);

} // namespace tessoric
