/*
 * Carries a notification from the page to the system and a tap on it back to the page. A request
 * is authorized, validated and looked up in the registry; a new one is shown with an extra object
 * holding its ids, the process nonce and the page generation. When a tap returns that object,
 * nonce and generation must match the current ones before the window is revealed and the page is
 * told. The page generation is shared by both directions, so a page change between request and tap
 * makes the tap void.
 */
#include "notifications/notifications.h"

#include <atomic>
#include <chrono>
#include <unistd.h>

#include "base/file_helpers.h"
#include "base/identifiers.h"
#include "ipc/command_guard.h"
#include "ipc/page_events.h"
#include "tray/tray_state.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

constexpr std::size_t identifier_limit = 128;

bool is_hex_or_dash(char c)
{
    return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A UUID-like id of any arrangement, or an ordinary identifier.
bool is_valid_notification_id(std::string_view id)
{
    // Thirty-six characters with something other than hex or dashes is no refusal yet; such an id
    // still gets the ordinary identifier check below.
    if (id.size() == 36) {
        bool all = true;
        for (char c : id)
            all = all && is_hex_or_dash(c);
        if (all)
            return true;
    }
    return is_valid_identifier(id, identifier_limit);
}

// Applied to requests and to returning taps alike, so a category added here is accepted in both
// directions.
bool is_notification_category(std::string_view category)
{
    return category == "completion" || category == "attention" || category == "failures";
}

// A missing key and a value of another type give the same empty result, so the null taskId written
// for a notification without a task reads back as absent.
std::optional<std::string> text_field(framework::Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// Accepts whole, non-negative numbers only. Unsigned values are read directly because the upper
// half of their range doesn't fit a signed integer; a negative one such as -1 is rejected, since
// the cast would turn it into 18446744073709551615.
std::optional<std::uint64_t> generation_field(framework::Json const& object)
{
    auto it = object.find("generation");
    if (it == object.end() || !it->is_number_integer())
        return std::nullopt;
    if (it->is_number_unsigned())
        return it->get<std::uint64_t>();
    auto const value = it->get<std::int64_t>();
    if (value < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

// All or nothing: project, conversation and category are required. The task may be absent, but one
// that is present and invalid rejects the whole payload.
std::optional<NotificationActivatedPayload> activated_payload(framework::Json const& extra)
{
    auto project = text_field(extra, "projectId");
    auto conversation = text_field(extra, "conversationId");
    auto category = text_field(extra, "category");
    auto task = text_field(extra, "taskId");
    if (!project || !conversation || !category)
        return std::nullopt;
    if (!is_valid_identifier(*project, identifier_limit) || !is_valid_identifier(*conversation, identifier_limit) ||
        !is_notification_category(*category) || (task && !is_valid_identifier(*task, identifier_limit)))
        return std::nullopt;
    return NotificationActivatedPayload{std::move(*project), std::move(*conversation), std::move(*category),
                                        std::move(task)};
}

// Without a managed close controller the quitting pointer stays null and is passed on as such.
void reveal_main_window_later(framework::App& app)
{
    std::shared_ptr<std::atomic<bool>> quitting;
    if (auto window_close = app.state<WindowClose>())
        quitting = window_close->quitting();
    reveal_main_later(app, std::move(quitting));
}

} // namespace

// An absent task leaves the key out altogether, unlike the notification's extra, which writes
// null.
framework::Json to_json(NotificationActivatedPayload const& payload)
{
    framework::Json out = framework::Json::object();
    out["projectId"] = payload.project_id;
    out["conversationId"] = payload.conversation_id;
    out["category"] = payload.category;
    if (payload.task_id)
        out["taskId"] = *payload.task_id;
    return out;
}

// The body limit counts bytes, not characters, so a Chinese character of three UTF-8 bytes uses
// three of it. An empty body is refused.
bool is_valid_notification_input(NotificationInput const& input)
{
    return is_valid_notification_id(input.id) && !input.body.empty() &&
           input.body.size() <= notification_body_limit && is_valid_utf8(input.body) &&
           is_valid_identifier(input.project_id, identifier_limit) &&
           is_valid_identifier(input.conversation_id, identifier_limit) && is_notification_category(input.category) &&
           (!input.task_id || is_valid_identifier(*input.task_id, identifier_limit));
}

// Made on the first call and constant afterwards, from the process id and the clock, for example
// 412-1700000000000000000. A tap on a notification left by an earlier run therefore doesn't match.
// A clock set before 1970 contributes 0.
std::string const& process_nonce()
{
    static std::string const nonce = [] {
        auto const since_epoch = std::chrono::system_clock::now().time_since_epoch();
        auto const nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
        return std::to_string(::getpid()) + "-" + std::to_string(nanos < 0 ? 0 : nanos);
    }();
    return nonce;
}

// Starts at 1 and keeps the low 31 bits, so the result is never negative: after 2147483647 comes
// 0, then 1 again. The atomic counter gives concurrent callers different values.
std::int32_t next_notification_id()
{
    static std::atomic<std::uint32_t> counter{1};
    return static_cast<std::int32_t>(counter.fetch_add(1) & 0x7fffffffU);
}

// The field names here must agree with those the tap handler reads, because this object is all it
// has to go on.
framework::Json workbench_notification_extra(NotificationInput const& input, std::uint64_t generation)
{
    // Keys in sorted order, like every object the shell builds.
    framework::Json extra = framework::Json::object();
    extra["category"] = input.category;
    extra["conversationId"] = input.conversation_id;
    extra["generation"] = generation;
    extra["kind"] = "workbench";
    extra["projectId"] = input.project_id;
    extra["sessionNonce"] = process_nonce();
    extra["taskId"] = input.task_id ? framework::Json(*input.task_id) : framework::Json(nullptr);
    return extra;
}

bool send_desktop_notification(framework::App& app, framework::WebView& webview, NotificationInput const& input,
                               PageGeneration const& generation, std::uint64_t stamped)
{
    // Compares the generation stamped at the request with the current one: stamped 4 while the
    // page is now at 5 means the asking page is gone, and nothing is shown.
    if (stamped != generation.value.load() || !may_receive_events(webview))
        return false;
    framework::Notification notification;
    notification.id = next_notification_id();
    notification.title = std::string(notification_title);
    notification.body = input.body;
    notification.extra = framework::Json::object();
    // Nested under its own key, so the tap handler can ignore notifications that lack it.
    notification.extra[std::string(notification_extra_key)] = workbench_notification_extra(input, stamped);
    // True means the framework took the notification, not that the user saw it.
    return app.show_notification(std::move(notification)).has_value();
}

std::expected<framework::Json, std::string> handle_send_notification(framework::App& app,
                                                                     framework::WebView& webview,
                                                                     Guarded<NotificationRegistry>& notifications,
                                                                     PageGeneration const* page_generation,
                                                                     NotificationInput input)
{
    // Authorization comes before the registry is touched, so a refused caller learns nothing about
    // earlier ids.
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    // Read before the lock is taken, so a request that waits for it while the page changes is
    // caught by the comparison in send_desktop_notification.
    std::uint64_t const stamped = page_generation ? page_generation->value.load() : 0;
    PageGeneration const unchanging{};
    PageGeneration const& generation = page_generation ? *page_generation : unchanging;

    bool accepted = false;
    // Validating, looking up, showing and recording happen under one lock, so
    // two requests never interleave.
    bool const ran = notifications.write([&](NotificationRegistry& registry) {
        // Invalid input isn't recorded, so its id stays free for a corrected request.
        if (!is_valid_notification_input(input)) {
            accepted = false;
            return;
        }
        // A repeat gets the recorded answer even when that was false; a failed notification isn't
        // tried again under the same id while its entry lasts.
        if (auto entry = registry.find(input.id)) {
            accepted = entry->accepted;
            return;
        }
        accepted = send_desktop_notification(app, webview, input, generation, stamped);
        registry.record(input.id, accepted);
    });
    // An unusable registry is an error to the page, distinct from the normal reply with accepted
    // set to false.
    if (!ran)
        return std::unexpected(std::string("无法访问通知状态。"));
    framework::Json reply = framework::Json::object();
    reply["accepted"] = accepted;
    return reply;
}

// Each check returns silently, and all of them come before the reveal, so a tap that fails one
// leaves the window as it is.
void handle_notification_action(framework::App& app, PageGeneration const& generation, std::string_view action,
                                framework::Json const& extra)
{
    if (action != "tap" || !extra.is_object())
        return;
    auto it = extra.find(std::string(notification_extra_key));
    if (it == extra.end() || !it->is_object())
        return;
    framework::Json const& data = *it;
    auto kind = text_field(data, "kind");
    if (!kind)
        return;
    if (!app.get_window("main"))
        return;
    auto webview = app.get_webview("main");
    if (!webview || !may_receive_events(*webview))
        return;

    // The tray hint refers to no page data, so it needs neither nonce nor generation and only
    // reveals the window.
    if (*kind == "tray_hint") {
        reveal_main_window_later(app);
        return;
    }
    if (*kind != "workbench")
        return;
    auto nonce = text_field(data, "sessionNonce");
    auto stamped = generation_field(data);
    // The ids belong to the page that asked. After a restart the nonce differs, and after a page
    // change the generation does, for example 3 against 4.
    if (!nonce || *nonce != process_nonce() || !stamped || *stamped != generation.value.load())
        return;
    // The fields are validated again on return, since the extra object has been outside the shell
    // in the meantime.
    auto payload = activated_payload(data);
    if (!payload)
        return;
    reveal_main_window_later(app);
    emit_page_event(app, webview.get(), event_notification_activated, to_json(*payload));
}

std::expected<void, std::string> register_notification_click_handler(framework::App& app,
                                                                     std::shared_ptr<PageGeneration> generation)
{
    // The application stores this handler, so a strong pointer inside it would keep the
    // application alive through itself.
    std::weak_ptr<framework::App> weak = app.weak_from_this();
    auto registered = app.set_notification_action_handler(
        [weak, generation](std::string const& action, framework::Json const& extra) {
            auto app = weak.lock();
            if (!app || !generation)
                return;
            handle_notification_action(*app, *generation, action, extra);
        });
    // The framework's own error is replaced by a fixed text, which the setup hook logs before
    // carrying on.
    if (!registered)
        return std::unexpected(std::string("无法注册 macOS 通知点击处理器。"));
    return {};
}

} // namespace tessoric
