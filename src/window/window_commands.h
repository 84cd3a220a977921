/*
 * Declares the window commands a page can call, each acting on the caller's own window and
 * answering with JSON or an error text.
 */
#pragma once

// The five tessoric_window_* commands for the page's own title bar.

#include <expected>
#include <string>

#include "framework/framework.h"

namespace tessoric {

using WindowCommandResult = std::expected<framework::Json, std::string>;

WindowCommandResult minimize_window(framework::App& app, framework::WebView& webview);
// Answers the maximized state read after the change; windows not labelled main are refused.
WindowCommandResult toggle_maximize_window(framework::App& app, framework::WebView& webview);
WindowCommandResult close_window(framework::App& app, framework::WebView& webview);
WindowCommandResult start_window_drag(framework::App& app, framework::WebView& webview);
WindowCommandResult read_window_maximized(framework::App& app, framework::WebView& webview);

} // namespace tessoric
