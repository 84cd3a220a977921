/*
 * Declares the handlers behind the page's desktop commands and the argument records that three of
 * them read. They share one shape: the app, the calling web view and the shared DesktopState by
 * reference, then the command's own values. The result is JSON for the page or a message string
 * saying why the command was refused or failed.
 */
#pragma once

// Bodies of the page's desktop_* commands: bootstrap, readiness, the
// installation-check answer, appearance, shell metrics, window preferences,
// close answers, the drop context and the snap rectangle.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "desktop/desktop_state.h"
#include "drag_drop/drop_state.h"
#include "framework/framework.h"

namespace tessoric {

using CommandResult = std::expected<framework::Json, std::string>;

// Theme and preference are raw page text, trimmed and parsed by the handler. If either is unknown,
// the zoom alone is used.
struct AppReadyArgs {
    std::string theme;
    std::string theme_preference;
    double ui_zoom = 1.0;
    // Read in smoke runs only; an absent value counts as false.
    std::optional<bool> smoke_dom_ready;
};

// Holds full values, not changes: a field left at its default means zero or false, not "as
// before".
struct ShellMetricsArgs {
    std::uint32_t active_agents = 0;
    std::uint32_t attention_count = 0;
    bool attention_urgent = false;
    std::uint32_t attention_failures = 0;
};

// An empty field leaves its setting untouched. The fields are applied in the order declared here.
struct WindowPrefsArgs {
    std::optional<bool> always_on_top;
    std::optional<std::string> keep_awake;
    std::optional<std::string> close_behavior;
};

// Each takes the calling web view (its window is the calling window).
CommandResult handle_bootstrap_state(framework::App& app, framework::WebView& webview, DesktopState& state);
CommandResult handle_app_ready(framework::App& app, framework::WebView& webview, DesktopState& state,
                               AppReadyArgs const& args);
// An accepted answer uses up prompt_id, so sending it again returns an error.
CommandResult handle_choose_existing_service(framework::App& app, framework::WebView& webview, DesktopState& state,
                                             std::string const& prompt_id, bool use_existing);
CommandResult handle_set_appearance(framework::App& app, framework::WebView& webview, DesktopState& state,
                                    std::string const& preference, std::string const& resolved, double ui_zoom);
CommandResult handle_set_shell_metrics(framework::App& app, framework::WebView& webview, DesktopState& state,
                                       ShellMetricsArgs const& args);
CommandResult handle_set_window_prefs(framework::App& app, framework::WebView& webview, DesktopState& state,
                                      WindowPrefsArgs const& args);
CommandResult handle_ack_close(framework::App& app, framework::WebView& webview, DesktopState& state,
                               std::string const& request_id);
// The remember flag has no effect when the action is cancel.
CommandResult handle_respond_close(framework::App& app, framework::WebView& webview, DesktopState& state,
                                   std::string const& request_id, std::string const& action, bool remember);
CommandResult handle_set_drop_context(framework::App& app, framework::WebView& webview, DesktopState& state,
                                      std::optional<DropContext> context);
CommandResult handle_set_snap_maximize_rect(framework::App& app, framework::WebView& webview, DesktopState& state);

} // namespace tessoric
