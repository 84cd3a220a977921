#pragma once

// The shell's side of the page's command door: eighteen named commands, their
// arguments decoded in a fixed order, and the guard every body runs first.

#include <optional>
#include <string>

#include "framework/framework.h"

namespace tessoric {

// Nothing when the calling web view is "main" and shows the application's own
// page; else the refusal text.
std::optional<std::string> authorize_desktop_command(framework::WebView const* webview);

// The framework's command handler: false for a name that is not ours.
bool dispatch_command(framework::App& app, framework::Invocation& invocation);

} // namespace tessoric
