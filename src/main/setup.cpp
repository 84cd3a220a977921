/*
 * Builds the desktop shell in dependency order: directories first, then the shared slots, then the
 * hidden window, and the supervisor last. The navigation, new-window and page-command code
 * receives the same slot objects as the presenter, so what a supervisor event stores there is what
 * those callbacks later read. Smoke mode leaves out the instance claim, drops, saved geometry,
 * window-state events and reveal fallback, and posts a plain show instead. A failing required step
 * returns its error before the supervisor thread starts, while the instance claim and notification
 * registration only log theirs.
 */
#include "main/setup.h"

#include <chrono>
#include <iostream>

#include "base/launch_options.h"
#include "closing/close_preference.h"
#include "connection/http.h"
#include "connection/service_requests.h"
#include "desktop/desktop_state.h"
#include "desktop/tray_menu.h"
#include "drag_drop/drop_state.h"
#include "lifecycle/keep_awake.h"
#include "lifecycle/service_files.h"
#include "lifecycle/supervisor.h"
#include "main/navigation.h"
#include "main/presenter.h"
#include "main/window_events.h"
#include "notifications/notifications.h"
#include "tray/tray_state.h"
#include "window/appearance.h"
#include "window/reveal.h"
#include "window/window_state.h"
#include "window/window_state_event.h"
#include "window_close/run_events.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

// Gives the plain text errors of the helpers the framework::Error type that the hook's status
// carries.
framework::Error setup_error(std::string text)
{
    return framework::Error{std::move(text)};
}

} // namespace

// Runs once per SetupCaptures, because the supervisor's receiver is moved out of it near the end.
// An empty success comes back either after the supervisor has started or, earlier, when another
// shell already holds the instance.
framework::Status setup_app(framework::App& app, SetupCaptures& captures)
{
    // The application must already be owned by a shared_ptr here; otherwise shared_from_this
    // throws.
    auto const self = app.shared_from_this();
    WindowClose& window_close = *captures.window_close;

    // 1-2. Directories from the command line.
    auto data_directory = app.data_directory();
    if (!data_directory)
        return std::unexpected(data_directory.error());
    // Parsing comes before the instance claim because the claim's key, private_state, is taken
    // from the parsed options.
    auto options = parse_launch_options(captures.arguments, *data_directory);
    if (!options)
        return std::unexpected(setup_error(options.error()));
    auto context = std::make_shared<WorkspaceContext>(std::move(*options));
    // The flag and the path are copied out, so they don't depend on *context, which is moved into
    // the supervisor's inputs at the end.
    bool const smoke = context->smoke;
    std::filesystem::path const private_state = context->private_state;
    std::filesystem::path const webview_data = private_state / "desktop-webview";
    // Launching again for the same private state brings the running shell
    // forward (it sees a reopen) instead of opening a second window on it.
    if (!smoke) {
        // There are three outcomes: an error is logged and the launch goes on without a claim,
        // false means another shell holds this private state, and true lets this one continue.
        auto claimed = app.claim_instance(private_state.string());
        if (!claimed) {
            std::cerr << "Tessoric Desktop: " << claimed.error().message << '\n';
        } else if (!*claimed) {
            // This exit leaves supervisor_started false, so run_app doesn't wait for a supervisor
            // that was never started.
            request_app_exit(window_close, app, 0);
            return {};
        }
    }
    // 3-5. Smoke flag, close preference, saved appearance.
    window_close.set_smoke_mode(smoke);
    auto close_preferences = ClosePreferences::load(private_state / std::string(close_preference_file_name));
    app.manage(close_preferences);
    std::filesystem::path const appearance_path = private_state / std::string(appearance_file_name);
    // Loaded before the window exists, because the theme and background are creation options; the
    // zoom from the same record is applied after creation.
    LoadedAppearance const appearance = load_saved_appearance(appearance_path);

    // 6-7. Shared slots.
    auto reveal = std::make_shared<WindowRevealState>();
    app.manage(reveal);
    // These slots must exist before the window options are filled in, since the navigation and
    // new-window callbacks copy the pointers. Replacing a slot later would leave those callbacks
    // reading the old one.
    auto link_origin = std::make_shared<LinkPolicyOrigin>();
    auto navigation_origin = std::make_shared<NavigationOrigin>();
    auto endpoint_slot = std::make_shared<EndpointSlot>();
    auto page_generation = std::make_shared<PageGeneration>();

    // 8. Notification clicks.
    if (auto registered = register_notification_click_handler(app, page_generation); !registered)
        std::cerr << "Tessoric Desktop: " << registered.error() << '\n';

    // 9-12. Keep-awake, tray, drops, link limiter.
    auto keep_awake = std::make_shared<KeepAwake>();
    app.manage(keep_awake);
    // Both branches must yield an object, because the scale refresh after window creation calls
    // through the pointer without a check.
    auto tray = smoke ? smoke_tray_state(private_state)
                      : build_tray(app, captures.window_close, close_preferences, private_state, std::nullopt);
    app.manage(tray);
    // Stays null in smoke mode and is handed on that way to the navigation guard, the desktop
    // state and the window event context.
    std::shared_ptr<DropState> drop;
    if (!smoke)
        drop = std::make_shared<DropState>(page_generation, endpoint_slot, captures.quitting);
    auto limiter = std::make_shared<ExternalLinkLimiter>();

    // 13-14. The hidden main window.
    framework::WindowOptions window_options;
    window_options.label = "main";
    window_options.url = "index.html";
    window_options.title = "Tessoric";
    window_options.inner_size = {1280, 800};
    window_options.min_inner_size = framework::LogicalSize{390, 540};
    window_options.centered = true;
    // Kept hidden so that zoom and saved geometry are applied before the user sees the window.
    window_options.visible = false;
    // The theme follows the stored preference, while the background below takes the resolved
    // appearance, because it needs a definite colour.
    window_options.theme = window_theme(appearance.saved.appearance.preference);
    window_options.background_color = background_color(appearance.saved.appearance.resolved);
    // Page storage lives below the private state, so launches with different private states don't
    // share it.
    window_options.data_directory = webview_data;
    window_options.on_navigation = NavigationGuard{navigation_origin, page_generation, captures.window_close, drop};
    // The callback holds the application weakly, so the window's options don't keep it alive; once
    // the application is gone, a new-window request does nothing.
    window_options.on_new_window = [app = std::weak_ptr<framework::App>(self), link_origin,
                                    limiter](std::string const& url) {
        if (auto strong = app.lock())
            open_external_link(*strong, *link_origin, *limiter, url);
    };
    // Page loads follow the same weak rule, and the smoke flag is captured by value because the
    // callback outlives this function.
    window_options.on_page_load = [app = std::weak_ptr<framework::App>(self), smoke](
                                      framework::WebView& webview, std::string const& url,
                                      framework::PageLoadEvent event) {
        if (auto strong = app.lock())
            handle_page_load(*strong, webview, url, event, smoke);
    };
    auto window = app.create_window(std::move(window_options));
    if (!window)
        return std::unexpected(window.error());
    std::shared_ptr<framework::Window> main_window = *window;
    // Only a window can name the primary monitor: size the tray icon for it now.
    if (auto primary = main_window->primary_monitor(); primary && *primary)
        tray->refresh_tray_icon_for_scale((*primary)->scale_factor);

    // 15. Saved zoom.
    if (auto webview = main_window->webview())
        (void)webview->set_zoom(appearance.saved.zoom);

    // 16. Saved geometry.
    std::shared_ptr<WindowStateSaver> saver;
    if (!smoke) {
        // The saver shares the 350 ms debounce with no one else: one object serves the restore,
        // the window events and, through the managed state, other code.
        saver = std::make_shared<WindowStateSaver>(private_state / "desktop-window-state.json",
                                                   std::chrono::milliseconds(350));
        // Only the flag is stored at this step; the window is still hidden, so maximizing is left
        // to the reveal.
        reveal->maximize_on_reveal.exchange(restore_window_state(*saver, *main_window));
        app.manage(saver);
    }

    // 17. The state page commands share.
    auto desktop_state = new_desktop_state(DesktopStateInputs{
        .supervisor_commands = captures.supervisor_commands,
        .appearance_path = appearance_path,
        .appearance = appearance,
        .pending_prompt = captures.pending_prompt,
        .tray = tray,
        .keep_awake = keep_awake,
        .close_preferences = close_preferences,
        .window_close = captures.window_close,
        .reveal = reveal,
        .quitting = captures.quitting,
        .page_generation = page_generation,
        .drop = drop,
        .smoke = smoke,
    });
    // Managed only after every member is filled in, so a command that looks it up finds the
    // complete state.
    app.manage(desktop_state);

    // 18. Window-state events and the reveal fallback; smoke shows at once.
    std::optional<WindowStateEvents> window_state_events;
    if (!smoke) {
        // Without this worker setup fails, whereas in smoke mode the optional stays empty and the
        // event handler skips its ticks.
        auto events = spawn_window_state_event_worker(self, main_window);
        if (!events)
            return std::unexpected(setup_error(events.error()));
        window_state_events = std::move(*events);
        spawn_reveal_fallback(self, reveal, captures.quitting);
    } else {
        // The posted task owns a strong pointer, so the window is still there when the task runs.
        // Only a failure to post stops setup; the result of show itself is dropped.
        auto shown = app.post([main_window] { (void)main_window->show(); });
        if (!shown)
            return std::unexpected(shown.error());
    }

    // 19. Window events.
    auto event_context = std::make_shared<WindowEventContext>(WindowEventContext{
        self, main_window, std::move(window_state_events), captures.window_close, tray, saver, drop});
    // The context converts self and main_window to weak pointers, and it holds the close
    // controller, tray, saver and drop state strongly for as long as the handler is registered.
    main_window->on_window_event(
        [event_context](framework::WindowEvent const& event) { handle_window_event(*event_context, event); });

    // 20-21. Companion files.
    auto resource_directory = app.resource_directory();
    if (!resource_directory)
        return std::unexpected(resource_directory.error());
    // The result goes to the supervisor unexamined; this hook fails only when the resource
    // directory itself can't be found.
    ServiceFilesResult service_files = locate_service_files(*resource_directory);

    // 22. The supervisor, last: everything it reports into exists now.
    auto presenter = std::make_shared<PresenterContext>(PresenterContext{
        .app = self,
        .supervisor_commands = captures.supervisor_commands,
        .window_close = captures.window_close,
        .pending_prompt = captures.pending_prompt,
        .link_origin = link_origin,
        .endpoint_slot = endpoint_slot,
        .navigation_origin = navigation_origin,
        .desktop_state = desktop_state,
        .reveal = reveal,
        .quitting = captures.quitting,
        .probe_build_endpoint = [](ServiceEndpoint const& endpoint) {
            return probe_build_endpoint(endpoint, std::chrono::seconds(2));
        },
    });

    // The thread receives its own launch context and command receiver, but shares the stop and
    // quitting flags with the close controller. Both callbacks hold the application strongly, the
    // first through the presenter, so it stays alive until the thread has dropped these inputs.
    SupervisorInputs supervisor{
        std::move(*context),
        std::move(service_files),
        std::move(*captures.supervisor_receiver),
        window_close.stop_requested(),
        captures.quitting,
        [presenter](ServiceEvent const& event) { apply_connection_state(*presenter, event); },
        [app = self, window_close = captures.window_close](int code) { request_app_exit(*window_close, *app, code); },
    };
    // The supervisor's first request comes once the service is up; libcurl
    // loads meanwhile, beside it.
    preload_http_transport();
    // Set before the thread starts, so run_app can tell after the loop whether to wait for the
    // finished promise. If setup stopped earlier the flag is still false and the wait is skipped.
    captures.supervisor_started->store(true);
    // The finish callback owns the promise through a shared_ptr, so signalling stays valid even if
    // run_app has given up waiting after its 3 seconds.
    start_supervisor_thread(std::move(supervisor),
                            [finished = captures.supervisor_finished] { finished->set_value(); });
    return {};
}

} // namespace tessoric
