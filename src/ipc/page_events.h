#pragma once

// The events the shell sends the page, and the one rule they all obey: only
// the "main" web view, only while it shows the application's own page, and
// nothing is queued for later.

#include <cstdint>
#include <optional>
#include <string_view>

#include "closing/close_preference.h"
#include "closing/close_request.h"
#include "connection/connection_state.h"
#include "framework/framework.h"

namespace tessoric {

inline constexpr std::string_view event_connection = "desktop:connection";
inline constexpr std::string_view event_window_state = "desktop:window-state";
inline constexpr std::string_view event_close_requested = "desktop:close-requested";
inline constexpr std::string_view event_close_cancelled = "desktop:close-cancelled";
inline constexpr std::string_view event_prefs_changed = "desktop:prefs-changed";
inline constexpr std::string_view event_notification_activated = "desktop:notification-activated";
inline constexpr std::string_view event_drop_hover = "desktop:drop-hover";
inline constexpr std::string_view event_drop_files = "desktop:drop-files";
inline constexpr std::string_view event_drop_folder = "desktop:drop-folder";

// The application's own page: the custom scheme with host "localhost", or its
// http/https form; no user, password or explicit port.
bool is_app_origin(std::string_view url);

// Label "main", a readable URL of the application's own origin.
bool may_receive_events(framework::WebView const& webview);

// Sends `payload` under the emission rule; every failure is dropped.
void emit_page_event(framework::App& app, framework::WebView const* webview, std::string_view name,
                     framework::Json payload);

struct PrefsChangedPayload {
    std::optional<bool> always_on_top;
    std::optional<CloseBehavior> close_behavior;
    std::optional<std::uint64_t> revision;
};

framework::Json to_json(PrefsChangedPayload const& payload);
framework::Json connection_state_payload(ConnectionState const& state);

// Each sends its own event under the emission rule.
void emit_connection_state(framework::App& app, framework::WebView const* webview, ConnectionState const& state);
void emit_close_requested(framework::App& app, framework::WebView const* webview,
                          CloseRequestedPayload const& payload);
void emit_close_cancelled(framework::App& app, framework::WebView const* webview,
                          CloseCancelledPayload const& payload);
void emit_prefs_changed(framework::App& app, framework::WebView const* webview, PrefsChangedPayload const& payload);

} // namespace tessoric
