/*
 * Carries out the commands the page sends to the desktop shell. Each handler first has the calling
 * web view authorised and returns a refusal unchanged, before it reads or changes any state. It
 * then works on the shared DesktopState and passes changes on to the window, tray, dock,
 * keep-awake or supervisor. The tray, keep-awake and drop members may be null, and a command goes
 * on without them. The bootstrap handler gives the page its starting snapshot, and later commands
 * change the values reported there.
 */
#include "desktop/desktop_commands.h"

#include <cmath>

#include "closing/close_preference.h"
#include "config/app_config.h"
#include "ipc/arguments.h"
#include "ipc/command_guard.h"
#include "ipc/page_events.h"
#include "lifecycle/keep_awake.h"
#include "tray/tray_state.h"
#include "window/dock_attention.h"
#include "window/reveal.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

framework::Json appearance_json(DesktopState const& state)
{
    struct View {
        double zoom = 1.0;
        ThemePreference preference = ThemePreference::System;
        ResolvedAppearance resolved = ResolvedAppearance::Light;
    };
    View view;
    if (!state.appearance.is_poisoned()) {
        view = state.appearance.read([](AppearanceRecord const& record) {
            return View{record.applied_zoom.value_or(1.0), record.applied_preference, record.applied_resolved};
        });
    }
    framework::Json out = framework::Json::object();
    out["preference"] = std::string(theme_preference_text(view.preference));
    out["resolved"] = std::string(resolved_appearance_text(view.resolved));
    out["zoom"] = view.zoom;
    return out;
}

KeepAwakeMode keep_awake_mode(DesktopState const& state)
{
    return state.keep_awake_mode.snapshot();
}

// Fallback for when the theme can't be applied with the zoom. NaN and infinity are dropped before
// clamping, since they name no usable factor, and a failed set_zoom is ignored so the calling
// command still succeeds.
void set_zoom_only(framework::WebView& webview, double zoom)
{
    if (std::isfinite(zoom))
        (void)webview.set_zoom(clamp_zoom(zoom));
}

} // namespace

CommandResult handle_bootstrap_state(framework::App& app, framework::WebView& webview, DesktopState& state)
{
    (void)app;
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    // Taken once, so the behaviour and the revision sent below come from the same snapshot.
    ClosePreferenceSnapshot const close = state.close_preferences->snapshot();
    framework::Json appearance = appearance_json(state);
    bool const tray = state.tray && state.tray->has_tray();
    bool const keep_awake = state.keep_awake && state.keep_awake->available();
    bool const drop = state.drop != nullptr;
    ConnectionState const connection = connection_snapshot(state);
    auto window = webview.window();
    // A missing window and a failed query both count as not maximized, so neither makes the
    // bootstrap fail.
    bool const maximized = window ? window->is_maximized().value_or(false) : false;

    // Tray, keepAwake and drop depend on what exists at the time of this call; the other entries
    // are fixed.
    framework::Json capabilities = framework::Json::object();
    capabilities["titlebar"] = false;
    capabilities["tray"] = tray;
    capabilities["pin"] = true;
    capabilities["keepAwake"] = keep_awake;
    capabilities["zoom"] = true;
    capabilities["drop"] = drop;
    capabilities["notices"] = true;
    capabilities["close"] = true;
    capabilities["snapLayouts"] = false;
    capabilities["pickers"] = true;

    framework::Json close_behavior = framework::Json::object();
    close_behavior["behavior"] = std::string(close_behavior_text(close.behavior));
    close_behavior["revision"] = close.revision;

    framework::Json out = framework::Json::object();
    out["capabilities"] = std::move(capabilities);
    // The page sees one of two names: a headless run is reported as linux, and any platform other
    // than linux or headless as macos.
    out["platform"] = std::string(app.platform() == "linux" || app.platform() == "headless" ? "linux" : "macos");
    out["version"] = std::string(config::app_version);
    out["smoke"] = state.smoke;
    out["connection"] = connection_state_payload(connection);
    out["closeBehavior"] = std::move(close_behavior);
    out["appearance"] = std::move(appearance);
    out["maximized"] = maximized;
    out["alwaysOnTop"] = state.always_on_top.load();
    out["keepAwake"] = std::string(keep_awake_mode_text(keep_awake_mode(state)));
    return out;
}

// Applies the page's first theme and zoom, then moves startup on. Unlike handle_set_appearance, it
// does not refuse unknown theme text: it falls back to the zoom alone, so a bad setting can't keep
// the window from being revealed.
CommandResult handle_app_ready(framework::App& app, framework::WebView& webview, DesktopState& state,
                               AppReadyArgs const& args)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    auto const preference = parse_theme_preference(trim_unicode_space(args.theme_preference));
    std::string const theme = trim_unicode_space(args.theme);
    bool const theme_valid = theme == "dark" || theme == "light";
    if (preference && theme_valid && std::isfinite(args.ui_zoom)) {
        auto window = webview.window();
        // True when there is a window and the record could be written. The result of
        // apply_appearance is discarded on purpose, so the zoom fallback covers a missing window
        // or an unavailable record, not an error from that call.
        bool const applied = window && state.appearance.write([&](AppearanceRecord& record) {
            (void)apply_appearance(record, *window, *preference, theme == "dark", args.ui_zoom);
        });
        if (!applied)
            set_zoom_only(webview, args.ui_zoom);
    } else {
        set_zoom_only(webview, args.ui_zoom);
    }

    // A smoke run does not ask for the reveal here. It sends the page-ready signal instead,
    // provided the page says its DOM is ready and the connection is already Connected; an absent
    // flag counts as false.
    if (!state.smoke) {
        post_reveal_main_window(app, state.reveal, state.quitting);
    } else if (args.smoke_dom_ready.value_or(false)) {
        bool const connected =
            std::holds_alternative<ConnectionState::Connected>(connection_snapshot(state).value);
        if (connected)
            send_page_ready_once(state);
    }
    return framework::Json(nullptr);
}

// Takes the page's answer to the pending prompt and hands it to the supervisor. The answer must
// come from a page of the app's own origin and carry the id of the prompt now pending.
CommandResult handle_choose_existing_service(framework::App& app, framework::WebView& webview, DesktopState& state,
                                             std::string const& prompt_id, bool use_existing)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    auto url = webview.url();
    if (!url)
        return std::unexpected(std::string("无法核对当前桌面页面。"));
    // Requires exactly 32 hex digits in either case, so 31 digits fail on length alone. The
    // comparison with the pending id is still exact: an id that differs just in letter case is not
    // accepted.
    auto const is_hex = [](std::string const& text) {
        if (text.size() != 32)
            return false;
        for (char c : text) {
            bool const hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
            if (!hex)
                return false;
        }
        return true;
    };
    bool accepted = false;
    // The check and the reset share one write, so a prompt can be answered once: a repeat of the
    // same id finds nothing pending. A wrong id returns before the reset and leaves the prompt
    // open for the right answer.
    bool const locked = state.pending_prompt->write([&](std::optional<std::string>& pending) {
        if (!is_hex(prompt_id) || !is_app_origin(*url) || !pending || pending->size() != 32 || *pending != prompt_id)
            return;
        pending.reset();
        accepted = true;
    });
    if (!locked)
        return std::unexpected(std::string("无法核对当前选择。"));
    if (!accepted)
        return std::unexpected(std::string("此选择已失效，或并非来自当前桌面页面。"));

    // Stored and emitted before the choice is sent. In the other order, a newer state published by
    // the supervisor in response could be overwritten by this connecting state.
    ConnectionState const connecting{ConnectionState::Connecting{"正在打开工作台", "正在核对本地服务与工作区。"}};
    store_connection_state(state, connecting);
    emit_connection_state(app, &webview, connecting);
    if (!state.supervisor_commands.send(
            SupervisorCommand{SupervisorCommand::ExistingServiceChoice{prompt_id, use_existing}}))
        return std::unexpected(std::string("启动流程已经结束，请重新打开桌面。"));
    return framework::Json(nullptr);
}

CommandResult handle_set_appearance(framework::App&, framework::WebView& webview, DesktopState& state,
                                    std::string const& preference, std::string const& resolved, double ui_zoom)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    auto const p = parse_theme_preference(trim_unicode_space(preference));
    if (!p)
        return std::unexpected(std::string("不支持的主题偏好设置。"));
    auto const r = parse_resolved_appearance(trim_unicode_space(resolved));
    if (!r)
        return std::unexpected(std::string("不支持的主题模式。"));
    auto window = webview.window();
    // Starts out as success and is replaced when apply_appearance runs. Two failures are told
    // apart afterwards: the record could not be written, or the appearance could not be applied,
    // in which case that call's own message goes to the page.
    std::expected<void, std::string> result;
    bool const locked = state.appearance.write([&](AppearanceRecord& record) {
        if (window)
            result = apply_appearance(record, *window, *p, *r == ResolvedAppearance::Dark, ui_zoom);
    });
    if (!locked)
        return std::unexpected(std::string("无法更新外观状态。"));
    if (!result)
        return std::unexpected(result.error());
    return framework::Json(nullptr);
}

CommandResult handle_set_shell_metrics(framework::App&, framework::WebView& webview, DesktopState& state,
                                       ShellMetricsArgs const& args)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    // The count is kept in two places: handle_set_window_prefs reads this one when the keep-awake
    // mode changes, while the window-close object holds its own.
    state.active_agents.store(args.active_agents);
    state.window_close->active_agents().store(args.active_agents);
    if (auto window = webview.window()) {
        state.dock_attention.write([&](DockAttention& record) {
            update_dock_attention(record, *window, args.attention_count, args.attention_urgent, args.active_agents,
                                  args.attention_failures);
        });
    }
    if (state.tray) {
        state.tray->update_tray_status(
            TrayMetrics{args.active_agents, args.attention_count, args.attention_urgent, args.attention_failures});
    }
    // Combines the stored mode with the new count. handle_set_window_prefs makes the same call
    // with a new mode and the stored count, so a change on either side is passed on.
    if (state.keep_awake)
        state.keep_awake->update(keep_awake_mode(state), args.active_agents);
    return framework::Json(nullptr);
}

// Applies the fields that are present, one after another, and stops at the first error. Earlier
// fields stay applied: a request with always_on_top true and an unknown keep_awake text pins the
// window and then returns the error.
CommandResult handle_set_window_prefs(framework::App&, framework::WebView& webview, DesktopState& state,
                                      WindowPrefsArgs const& args)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    if (args.always_on_top) {
        auto window = webview.window();
        // The window is changed first and the flag stored after it succeeds, so the state does not
        // report a pin that the window refused.
        if (!window || !window->set_always_on_top(*args.always_on_top))
            return std::unexpected(std::string("无法更新窗口置顶状态。"));
        state.always_on_top.store(*args.always_on_top);
        if (state.tray) {
            // The swap returns the tray's earlier value, and the menu tick is touched just when
            // that differs. A second true in a row leaves the tick alone.
            bool const previous = state.tray->swap_pinned(*args.always_on_top);
            if (previous != *args.always_on_top)
                state.tray->set_pin_checked(*args.always_on_top);
        }
    }
    if (args.keep_awake) {
        auto const mode = parse_keep_awake_mode(trim_unicode_space(*args.keep_awake));
        if (!mode)
            return std::unexpected(std::string("不支持的防休眠模式。"));
        state.keep_awake_mode.store(*mode);
        if (state.keep_awake)
            state.keep_awake->update(*mode, state.active_agents.load());
    }
    if (args.close_behavior) {
        auto const behavior = parse_close_behavior(*args.close_behavior);
        if (!behavior)
            return std::unexpected(std::string("不支持的关闭行为。"));
        // Saved before the tray ticks are changed, so a failed save returns with the menu still
        // showing the earlier choice.
        if (!state.close_preferences->set_close_behavior(*behavior))
            return std::unexpected(std::string("无法保存关闭偏好。"));
        if (state.tray)
            state.tray->sync_close_behavior_checks(*behavior);
    }
    // Read back from the state, not echoed from the arguments. Fields the page left out return
    // their current values, so a request with no fields works as a plain query.
    ClosePreferenceSnapshot const close = state.close_preferences->snapshot();
    framework::Json out = framework::Json::object();
    out["alwaysOnTop"] = state.always_on_top.load();
    out["keepAwake"] = std::string(keep_awake_mode_text(keep_awake_mode(state)));
    out["closeBehavior"] = std::string(close_behavior_text(close.behavior));
    out["revision"] = close.revision;
    return out;
}

CommandResult handle_ack_close(framework::App&, framework::WebView& webview, DesktopState& state,
                               std::string const& request_id)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    state.window_close->acknowledge_close_request(request_id);
    return framework::Json(nullptr);
}

CommandResult handle_respond_close(framework::App& app, framework::WebView& webview, DesktopState& state,
                                   std::string const& request_id, std::string const& action, bool remember)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    auto const parsed = parse_close_action(trim_unicode_space(action));
    if (!parsed)
        return std::unexpected(std::string("不支持的关闭操作。"));
    // Cancel passes remember as false whatever the page sent, so a cancelled close is not handed
    // on as a choice to keep.
    state.window_close->answer_close_request(app, request_id, *parsed, *parsed == CloseAction::Cancel ? false : remember);
    return framework::Json(nullptr);
}

CommandResult handle_set_drop_context(framework::App&, framework::WebView& webview, DesktopState& state,
                                      std::optional<DropContext> context)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    // An empty context is passed on as well, not filtered out here. Without a drop object the
    // command does nothing and still succeeds.
    if (state.drop)
        state.drop->set_drop_context(std::move(context));
    return framework::Json(nullptr);
}

// Accepts the call and changes nothing, in line with snapLayouts being false in the bootstrap
// capabilities. An authorised page gets null, not an error.
CommandResult handle_set_snap_maximize_rect(framework::App&, framework::WebView& webview, DesktopState&)
{
    if (auto refused = authorize_desktop_command(&webview))
        return std::unexpected(*refused);
    return framework::Json(nullptr);
}

} // namespace tessoric
