#pragma once

// System notifications that the page asks for, and the way a click on one
// leads back to the page: only for this process (its nonce) and only for the
// page load that asked (its generation).

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/shared_state.h"
#include "framework/framework.h"
#include "notifications/notification_registry.h"

namespace tessoric {

// The extra entry under which every notification of the shell carries its data.
inline constexpr std::string_view notification_extra_key = "tessoric";
inline constexpr std::string_view notification_title = "Tessoric";
inline constexpr std::size_t notification_body_limit = 2048;

// The arguments of desktop_send_notification.
struct NotificationInput {
    std::string id;
    std::string body;
    std::string project_id;
    std::string conversation_id;
    std::string category;
    std::optional<std::string> task_id;
};

// What a click hands the page to open.
struct NotificationActivatedPayload {
    std::string project_id;
    std::string conversation_id;
    std::string category;
    std::optional<std::string> task_id;
};

framework::Json to_json(NotificationActivatedPayload const& payload);

bool is_valid_notification_input(NotificationInput const& input);

// "<pid>-<nanoseconds since the epoch>", made once per process.
std::string const& process_nonce();

// Positive 31-bit identifiers, one per workbench notification shown.
std::int32_t next_notification_id();

// The extra of a workbench notification (keys in sorted order).
framework::Json workbench_notification_extra(NotificationInput const& input, std::uint64_t generation);

// Body of desktop_send_notification: {"accepted": bool}, or the command guard's
// refusal, or "无法访问通知状态。" when the registry cannot be read.
// `generation` counts the page loads (none: a page that never reloads).
std::expected<framework::Json, std::string> handle_send_notification(framework::App& app,
                                                                     framework::WebView& webview,
                                                                     Guarded<NotificationRegistry>& notifications,
                                                                     PageGeneration const* generation,
                                                                     NotificationInput input);

// Shows the notification when the page that asked is still the one shown;
// called with the registry lock held. Returns whether it was shown.
bool send_desktop_notification(framework::App& app, framework::WebView& webview, NotificationInput const& input,
                               PageGeneration const& generation, std::uint64_t stamped);

// The click handler: brings the main window back and, for a workbench
// notification of this process and page load, tells the page what to open.
void handle_notification_action(framework::App& app, PageGeneration const& generation, std::string_view action,
                                framework::Json const& extra);

// Routes clicks on the shell's notifications back to the page; called once by setup.
std::expected<void, std::string> register_notification_click_handler(framework::App& app,
                                                                     std::shared_ptr<PageGeneration> generation);

} // namespace tessoric
