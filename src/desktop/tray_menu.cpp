/*
 * Builds the tray icon with its menu and carries out what the user picks there. build_tray wires
 * two callbacks that lead to handle_tray_menu_event and handle_tray_icon_event; these quit, change
 * the close preference, pin the window, or show and hide it. A chosen close preference is saved
 * first, then the stored value is copied to the tray's check marks and sent to the page, so that
 * they agree. Menu events are ignored once quitting has begun.
 */
#include "desktop/tray_menu.h"

#include <iostream>
#include <system_error>

#include "desktop/desktop_state.h"
#include "ipc/page_events.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

using framework::MenuItem;

void choose_close_behavior(framework::App& app, WindowClose& window_close, ClosePreferences& close_preferences,
                           CloseBehavior behavior)
{
    // Only a successful save cancels a pending close request; after a failure the request is left
    // alone and the error is logged.
    if (auto saved = close_preferences.set_close_behavior(behavior); !saved)
        std::cerr << "Tessoric Desktop: could not save close preference: " << saved.error().message() << '\n';
    else
        window_close.cancel_close_request(app);
    // Also undoes the platform's own toggle of the chosen item after a failed save.
    ClosePreferenceSnapshot const snapshot = close_preferences.snapshot();
    if (auto tray = app.state<TrayState>())
        tray->sync_close_behavior_checks(snapshot.behavior);
    // Also sent after a failed save, with the behavior and revision read from the preferences
    // afterwards rather than the clicked choice.
    if (auto main = app.get_window("main")) {
        auto webview = main->webview();
        emit_prefs_changed(app, webview.get(),
                           PrefsChangedPayload{std::nullopt, snapshot.behavior, snapshot.revision});
    }
}

void toggle_always_on_top(framework::App& app)
{
    auto tray = app.state<TrayState>();
    if (!tray)
        return;
    // The flipped remembered value is a fallback for when the item's check state cannot be read. A
    // readable state wins, because the platform has already toggled the item: if it now shows a
    // check, pinned becomes true whatever was remembered.
    bool pinned = !tray->pinned();
    if (tray->tray()) {
        if (auto checked = tray->tray()->is_item_checked(tray_item::always_on_top))
            pinned = *checked;
    }
    // The tray state, the DesktopState flag, the window and the page each hold or show the pin, so
    // all four are updated from the same value.
    tray->swap_pinned(pinned);
    if (auto state = app.state<DesktopState>())
        state->always_on_top.store(pinned);
    if (auto main = app.get_window("main")) {
        (void)main->set_always_on_top(pinned);
        auto webview = main->webview();
        emit_prefs_changed(app, webview.get(), PrefsChangedPayload{pinned, std::nullopt, std::nullopt});
    }
}

void toggle_window(framework::App& app, WindowClose& window_close)
{
    auto main = app.get_window("main");
    if (!main)
        return;
    // A failed query counts as false. An unreadable visibility therefore leads to revealing the
    // window, while an unreadable minimized flag leaves the decision to visibility.
    bool const visible = main->is_visible().value_or(false);
    bool const minimized = main->is_minimized().value_or(false);
    if (!visible || minimized) {
        reveal_main_later(app, window_close.quitting());
        return;
    }
    // Hiding is only offered while a service keeps the shell alive: otherwise
    // nothing would bring the window back but the tray itself.
    if (window_close.holds_app_open())
        (void)main->hide();
    else
        reveal_main_later(app, window_close.quitting());
}

} // namespace

std::vector<MenuItem> tray_menu_items(CloseBehavior behavior)
{
    // At most one of the three close entries is checked. The checks reflect the behavior at build
    // time; choose_close_behavior updates them later through sync_close_behavior_checks.
    return {
        MenuItem{MenuItem::Kind::Normal, tray_item::status, std::string(tray_idle_status), false, false},
        MenuItem{MenuItem::Kind::Normal, tray_item::toggle_window, "显示 / 隐藏窗口", true, false},
        MenuItem{MenuItem::Kind::Check, tray_item::always_on_top, "窗口置顶", true, false},
        MenuItem{MenuItem::Kind::Check, tray_item::close_ask, "关闭时询问", true, behavior == CloseBehavior::Ask},
        MenuItem{MenuItem::Kind::Check, tray_item::close_to_tray, "关闭时最小化到托盘", true,
                 behavior == CloseBehavior::Tray},
        MenuItem{MenuItem::Kind::Check, tray_item::close_quit, "关闭时直接退出", true, behavior == CloseBehavior::Quit},
        MenuItem{MenuItem::Kind::Separator, "", "", true, false},
        MenuItem{MenuItem::Kind::Normal, tray_item::quit, "退出 Tessoric", true, false},
    };
}

bool tray_hint_marker_exists(std::filesystem::path const& path)
{
    // The error_code overload reports a failed lookup instead of throwing.
    std::error_code error;
    return std::filesystem::exists(path, error) && !error;
}

std::shared_ptr<TrayState> build_tray(framework::App& app, std::shared_ptr<WindowClose> window_close,
                                      std::shared_ptr<ClosePreferences> close_preferences,
                                      std::filesystem::path const& private_state, std::optional<double> primary_scale)
{
    std::filesystem::path marker = private_state / std::string(tray_hint_marker_name);
    bool const hint_shown = tray_hint_marker_exists(marker);
    framework::Image const& icon = tray_icon_image(tray_icon_size_for_scale(primary_scale.value_or(1.0)));

    // The callbacks hold the app weakly, so they do not keep it alive, and an event that arrives
    // after its destruction does nothing. window_close and close_preferences are captured as
    // shared owners and live as long as the callbacks.
    std::weak_ptr<framework::App> const weak_app = app.weak_from_this();
    framework::TrayOptions options;
    options.id = "tessoric-tray";
    options.icon = icon;
    options.tooltip = "Tessoric";
    options.menu = tray_menu_items(close_preferences->snapshot().behavior);
    // A shell that was killed left its icons behind: they go now, whether or
    // not a tray is built this time.
    options.icon_directory = private_state / std::string(tray_icon_folder_name);
    std::error_code ignored;
    std::filesystem::remove_all(options.icon_directory, ignored);
    options.on_menu_event = [weak_app, window_close, close_preferences](std::string const& id) {
        if (auto strong = weak_app.lock())
            handle_tray_menu_event(*strong, *window_close, *close_preferences, id);
    };
    options.on_icon_event = [weak_app, window_close](framework::TrayIconEvent const& event) {
        if (auto strong = weak_app.lock())
            handle_tray_icon_event(*strong, *window_close, event);
    };
    auto tray = app.create_tray(std::move(options));
    // create_tray can fail or hand back a null tray. Both cases give a TrayState around no tray,
    // which still receives the marker path and the hint flag.
    if (!tray || !*tray)
        return std::make_shared<TrayState>(nullptr, std::move(marker), hint_shown);
    return std::make_shared<TrayState>(std::move(*tray), std::move(marker), hint_shown, icon);
}

std::shared_ptr<TrayState> smoke_tray_state(std::filesystem::path const& private_state)
{
    return TrayState::without_tray(private_state / std::string(tray_hint_marker_name));
}

void handle_tray_menu_event(framework::App& app, WindowClose& window_close, ClosePreferences& close_preferences,
                            std::string_view id)
{
    if (window_close.quitting()->load())
        return;
    // Ids that match no branch, such as the disabled status line, do nothing.
    if (id == tray_item::quit)
        window_close.begin_quit(app);
    else if (id == tray_item::close_ask)
        choose_close_behavior(app, window_close, close_preferences, CloseBehavior::Ask);
    else if (id == tray_item::close_to_tray)
        choose_close_behavior(app, window_close, close_preferences, CloseBehavior::Tray);
    else if (id == tray_item::close_quit)
        choose_close_behavior(app, window_close, close_preferences, CloseBehavior::Quit);
    else if (id == tray_item::always_on_top)
        toggle_always_on_top(app);
    else if (id == tray_item::toggle_window)
        toggle_window(app, window_close);
}

void handle_tray_icon_event(framework::App& app, WindowClose& window_close, framework::TrayIconEvent const& event)
{
    using Event = framework::TrayIconEvent;
    if (event.button != Event::Button::Left)
        return;
    // A press and its release carry different button states; counting only the release avoids
    // acting twice on one click.
    bool const released_click = event.kind == Event::Kind::Click && event.button_state == Event::ButtonState::Up;
    if (released_click || event.kind == Event::Kind::DoubleClick)
        reveal_main_later(app, window_close.quitting());
}

} // namespace tessoric
