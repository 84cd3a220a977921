/*
 * Turns supervisor events into what the user sees: the stored connection state, the page event,
 * the window title, the reveal of the window and the request to exit. An event enters through
 * apply_connection_state, which picks a handler by type; most handlers finish in present, which
 * stores the state at once and posts the window work to the app. A legacy service is the
 * exception, because the web view itself is sent to that service's page. The handlers share the
 * endpoint, link origin, navigation origin, pending prompt and last error slots in the context,
 * and their order of updates matters.
 */
#include "main/presenter.h"

#include <iostream>

#include "config/app_config.h"
#include "ipc/page_events.h"
#include "window/reveal.h"
#include "window/window_title.h"
#include "window_close/run_events.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

// Notices are told apart by comparing their title with this text and the next one. If the sender's
// wording changes without these, the notice is shown as an error.
constexpr std::string_view connecting_title = "正在打开工作台";
constexpr std::string_view recovering_title = "正在恢复本地服务";
constexpr std::string_view ended_title = "后台已结束，页面保留";
constexpr std::string_view check_title = "后台版本需要核对";
constexpr std::string_view check_window_title = "Tessoric — 后台版本需要核对";

std::string trim(std::string_view text)
{
    auto const is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

void post_title(framework::App& app, std::string title)
{
    (void)app.post([app = app.shared_from_this(), title = std::move(title)] {
        // The window is looked up again when the task runs, since it may have gone after the task
        // was posted. The captured shared pointer keeps the app alive until then.
        if (auto window = app->get_window("main"))
            (void)window->set_title(title);
    });
}

// Store, then (when the window exists) title, event and reveal, in that order
// on the main thread.
void present(PresenterContext& context, ConnectionState state, std::optional<std::string> title, bool reveal)
{
    // Stored before the window is looked up, so the state is kept even when there is nothing to
    // show it in.
    store_connection_state(*context.desktop_state, state);
    framework::App& app = *context.app;
    if (!app.get_window("main"))
        return;
    if (title)
        post_title(app, std::move(*title));
    (void)app.post([app = context.app, state = std::move(state)] {
        if (auto window = app->get_window("main")) {
            auto webview = window->webview();
            emit_connection_state(*app, webview.get(), state);
        }
    });
    if (reveal)
        post_reveal_main_window(app, context.reveal, context.quitting);
}

std::string installation_check_detail(WebVersionMatch matched)
{
    if (matched == WebVersionMatch::different)
        return "现有后台的程序版本或页面资源与此安装包不同。";
    return "无法核对现有后台的版本；它可能来自较早的安装或其他启动入口。";
}

// A normal service is bound and announced to the page through its connection state. A legacy one
// is shown by navigating the web view to it, and if that fails the origins are put back and the
// supervisor is told that the page is unavailable.
void present_connected(PresenterContext& context, ServiceEvent::Connected const& connected)
{
    WindowClose& window_close = *context.window_close;
    framework::App& app = *context.app;
    context.pending_prompt->store(std::nullopt);
    context.last_error->store(std::nullopt);

    // The probe runs only for an existing, unverified service and only when one is configured. A
    // service counts as legacy when the probe returns false.
    bool const legacy = connected.mode == ServiceMode::ExistingUnverified && context.probe_build_endpoint &&
                        !context.probe_build_endpoint(connected.endpoint);
    std::string const origin = service_origin(connected.endpoint);

    // The old values are kept for the rollback below. Where two optionals are nested, the outer
    // one tells whether the exchange gave anything back, and the inner one whether a value had
    // been set.
    std::optional<std::string> old_link = context.link_origin->origin.exchange(origin);
    std::optional<std::optional<ServiceEndpoint>> old_endpoint =
        context.endpoint_slot->endpoint.exchange(connected.endpoint);
    // NavigationGuard reads this slot, so the legacy origin must be in place before the web view
    // is told to navigate. For other services it is cleared, which leaves just the app's own
    // origin allowed.
    std::optional<std::optional<std::string>> old_navigation =
        context.navigation_origin->origin.exchange(legacy ? std::optional<std::string>(origin) : std::nullopt);

    std::string const title = strip_title_version(window_title(connected.mode));
    if (!legacy) {
        window_close.bind_connected_service(connected.endpoint, connected.mode);
        present(context,
                ConnectionState{ConnectionState::Connected{origin, connected.endpoint.token,
                                                           connected.endpoint.service_id, connected.mode}},
                title, false);
        return;
    }

    // Read once and reused, so a successful legacy connection is bound exactly once: before the
    // navigation if the app is held open, after it otherwise.
    bool const held = window_close.holds_app_open();
    if (held)
        window_close.bind_connected_service(connected.endpoint, connected.mode);

    auto const rollback = [&] {
        if (old_navigation)
            context.navigation_origin->origin.store(*old_navigation);
        if (old_link)
            context.link_origin->origin.store(*old_link);
        // If the app is held open, the new service is already bound, so its endpoint stays in the
        // slot.
        if (!held && old_endpoint)
            context.endpoint_slot->endpoint.store(*old_endpoint);
    };

    if (!app.get_window("main")) {
        std::cerr << "Tessoric Desktop: main window unavailable during legacy navigation.\n";
        rollback();
        (void)context.supervisor_commands.send(SupervisorCommand{SupervisorCommand::PageUnavailable{}});
        return;
    }
    post_title(app, title);

    Url target = connected.endpoint.url;
    // The token travels in the fragment, which browsers don't include in the HTTP request.
    target.fragment = "token=" + connected.endpoint.token;
    std::string const href = target.href();
    auto navigated = app.post_and_wait([app = context.app, href]() -> framework::Status {
        auto window = app->get_window("main");
        if (!window)
            return std::unexpected(framework::Error{"main window unavailable"});
        auto webview = window->webview();
        if (!webview)
            return std::unexpected(framework::Error{"main web view unavailable"});
        return webview->navigate(href);
    });
    // Two failures are folded into one: the task could not be run on the app, or it ran and the
    // navigation was refused.
    framework::Status const outcome = navigated ? *navigated : framework::Status(std::unexpected(navigated.error()));
    if (!outcome) {
        // The message may quote the target URL and with it the token, so it is cut down before it
        // is logged.
        std::cerr << "Tessoric Desktop: legacy workbench navigation failed: "
                  << clean_navigation_error(outcome.error().message) << '\n';
        // The origins go back before the window is revealed and the supervisor hears of the
        // failure, so neither step meets the origin of a page that didn't load.
        rollback();
        post_reveal_main_window(app, context.reveal, context.quitting);
        (void)context.supervisor_commands.send(SupervisorCommand{SupervisorCommand::PageUnavailable{}});
        return;
    }
    if (!held)
        window_close.bind_connected_service(connected.endpoint, connected.mode);
    post_reveal_main_window(app, context.reveal, context.quitting);
}

void present_notice(PresenterContext& context, ServiceEvent::Notice const& notice)
{
    context.pending_prompt->store(std::nullopt);
    ConnectionState state;
    if (notice.title == connecting_title) {
        state = ConnectionState{ConnectionState::Connecting{notice.title, notice.message}};
    } else if (notice.title == recovering_title) {
        std::optional<std::string> previous = context.endpoint_slot->endpoint.read(
            [](std::optional<ServiceEndpoint> const& endpoint) -> std::optional<std::string> {
                if (!endpoint)
                    return std::nullopt;
                return endpoint->service_id;
            });
        // With a poisoned slot the identifier is dropped, and the page is told of a recovery
        // without a previous service.
        if (context.endpoint_slot->endpoint.is_poisoned())
            previous.reset();
        state = ConnectionState{ConnectionState::Recovering{previous, notice.title, notice.message}};
    } else {
        // Remembered for present_ended, which shows this text if the service then ends with a
        // non-zero status.
        context.last_error->store(notice.message);
        state = ConnectionState{ConnectionState::Error{notice.title, notice.message}};
    }
    std::optional<std::string> title;
    // The window title changes only while the app is held open; otherwise the optional stays empty
    // and present leaves the title alone.
    if (context.window_close->holds_app_open()) {
        if (auto suffixed = context.window_close->mode_title_with_suffix(notice.title))
            title = strip_title_version(*suffixed);
    }
    present(context, std::move(state), std::move(title), true);
}

void present_ended(PresenterContext& context, ServiceEvent::Ended const& ended)
{
    WindowClose& window_close = *context.window_close;
    bool cleared = false;
    context.endpoint_slot->endpoint.write([&](std::optional<ServiceEndpoint>& endpoint) {
        // The end of an earlier service may be reported after a new one has connected. Comparing
        // identifiers keeps the newer endpoint, and the link origin below is reset only if this
        // one matched.
        if (endpoint && endpoint->service_id == ended.service_id) {
            endpoint.reset();
            cleared = true;
        }
    });
    if (cleared)
        context.link_origin->origin.store(std::string());
    if (!window_close.holds_app_open()) {
        request_app_exit_unless_held(window_close, *context.app, 1);
        return;
    }
    // While the app is held open, the page shows the end of the bound service and ignores that of
    // another.
    if (!window_close.is_bound_service(ended.service_id))
        return;
    std::string message;
    if (ended.status == 0) {
        message = "本地服务已正常结束。当前页面内容保留，可关闭窗口或重新打开工作台。";
    } else {
        // Taking the message out of the slot means it explains one ending only and can't turn up
        // again for a later one.
        std::optional<std::optional<std::string>> remembered = context.last_error->exchange(std::nullopt);
        if (remembered && *remembered)
            message = **remembered;
        else
            message = "本地服务已结束。当前页面内容保留，请先核对未提交内容。";
    }
    std::optional<std::string> title;
    if (auto suffixed = window_close.mode_title_with_suffix(ended_title))
        title = strip_title_version(*suffixed);
    present(context,
            ConnectionState{ConnectionState::Ended{ended.service_id, std::to_string(ended.status),
                                                   std::string(ended_title), std::move(message)}},
            std::move(title), false);
}

} // namespace

std::string clean_navigation_error(std::string_view text)
{
    if (auto at = text.find("http://"); at != std::string_view::npos)
        text = text.substr(0, at);
    if (auto at = text.find("token="); at != std::string_view::npos)
        text = text.substr(0, at);
    std::string cleaned = trim(text);
    return cleaned.empty() ? std::string("navigation error") : cleaned;
}

void apply_connection_state(PresenterContext& context, ServiceEvent const& event)
{
    WindowClose& window_close = *context.window_close;
    // Once the shell is quitting, nothing more is presented. Only the end of supervision still
    // counts, and it exits with 0 whatever code the event carries.
    if (window_close.quitting()->load()) {
        if (std::holds_alternative<ServiceEvent::Finished>(event.value))
            request_app_exit(window_close, *context.app, 0);
        return;
    }
    std::visit(
        [&](auto const& value) {
            using T = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<T, ServiceEvent::Connected>) {
                present_connected(context, value);
            } else if constexpr (std::is_same_v<T, ServiceEvent::InstallationCheck>) {
                // Stored before the page learns of the prompt. A later connection, notice or
                // finish clears it again; an ended service doesn't.
                context.pending_prompt->store(value.prompt_id);
                std::string message = installation_check_detail(value.matched) + std::string(installation_check_paragraph);
                present(context,
                        ConnectionState{ConnectionState::InstallationCheck{value.prompt_id, std::string(check_title),
                                                                           std::move(message), value.matched,
                                                                           std::string(config::app_version)}},
                        std::string(check_window_title), true);
            } else if constexpr (std::is_same_v<T, ServiceEvent::Notice>) {
                present_notice(context, value);
            } else if constexpr (std::is_same_v<T, ServiceEvent::Ended>) {
                present_ended(context, value);
            } else if constexpr (std::is_same_v<T, ServiceEvent::Finished>) {
                context.pending_prompt->store(std::nullopt);
                // Unlike the quitting case above, this passes on the supervisor's own exit code,
                // and the request gives way if the window is holding the app open.
                request_app_exit_unless_held(window_close, *context.app, value.exit_code);
            }
        },
        event.value);
}

} // namespace tessoric
