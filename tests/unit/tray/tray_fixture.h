/*
 * Constructing a TrayShell carries out a whole start on the headless backend, so a test begins
 * with the tray, the main window and the shared state in place. The constructor creates the
 * command channel and the close controller, registers the handlers and starts the app; the setup
 * hook then writes the requested files, loads the preference and builds the tray, the window and
 * the page state. The stop flag, the quit flag and the pending prompt are shared between the close
 * controller and the page state where both use them, so a change made through one is seen by the
 * other. Commands end up in `supervisor`, where the test can read them.
 */
#pragma once

// A shell on the headless backend with the real tray: the close controller,
// the close preference, the reveal state, the tray built as the setup hook
// builds it, the main window on the application's own page and the state the
// page commands share. The test thread is the main thread.

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "base/channel.h"
#include "closing/close_preference.h"
#include "connection/url.h"
#include "desktop/desktop_state.h"
#include "desktop/dispatcher.h"
#include "desktop/tray_menu.h"
#include "framework/headless/headless.h"
#include "lifecycle/keep_awake.h"
#include "support/temp_dir.h"
#include "window/appearance.h"
#include "window_close/run_events.h"
#include "window_close/window_close.h"

namespace traytest {

using namespace tessoric;
using namespace tessoric::test;
using framework::Json;
using framework::headless::HeadlessApp;

struct TrayShellOptions {
    bool marker_present = false;      // the hint marker exists before start
    bool tray_fails = false;          // the platform cannot build the tray
    std::optional<double> scale;      // the primary monitor's scale, when known
    // When empty, no preference file is written, and the preference is loaded from a path where
    // nothing exists.
    std::optional<CloseBehavior> stored_behavior;
};

// The members are filled in two stages: `commands`, `supervisor` and `window_close` in the
// constructor body, then `close_preferences`, `tray` and `state` in `setup()`. All are set once
// construction has succeeded.
class TrayShell {
public:
    explicit TrayShell(TrayShellOptions options = {}) : m_options(options)
    {
        auto [sender, receiver] = make_channel<SupervisorCommand>();
        commands = sender;
        supervisor = std::make_unique<Receiver<SupervisorCommand>>(std::move(receiver));
        // `*commands` is read here, so the channel must exist first. The flags and the prompt are
        // passed as shared pointers, which lets a test watch or change them afterwards.
        window_close = WindowClose::create({*commands, stop_requested, quitting, pending_prompt, nullptr, {}});
        app->manage(window_close);
        app->set_command_handler([this](framework::Invocation& invocation) {
            return dispatch_command(*app, invocation);
        });
        // The failure has to be armed before the start, because the setup hook builds the tray
        // during it. It is lifted again afterwards so that later calls behave normally.
        if (options.tray_fails)
            app->fail("app.create_tray");
        app->set_setup([this](framework::App&) { return setup(); });
        auto started = app->start([this](framework::App& running, framework::RunEvent const& event) {
            handle_run_event(*window_close, running, event);
        });
        // Throwing from the constructor fails the test at once instead of leaving it with null
        // members. The destructor does not run in that case, but members already built are still
        // destroyed.
        if (!started)
            throw std::runtime_error(started.error().message);
        app->heal("app.create_tray");
        app->drain();
    }

    ~TrayShell()
    {
        // A close request's watchdog may still wait on a dialog: answer it.
        while (app->answer_message_dialog(std::nullopt)) {
        }
    }

    std::shared_ptr<framework::headless::HeadlessWindow> main() const { return app->window("main"); }
    std::shared_ptr<framework::headless::HeadlessTray> platform_tray() const { return app->tray(); }
    std::filesystem::path marker() const { return dir / "desktop-tray-hint-shown"; }

    // The main window as the user sees it after its first reveal.
    void reveal_main()
    {
        // Sets the flag directly instead of going through the page's reveal command, so tests of
        // closing can start from a window already shown.
        reveal->revealed.store(true);
        (void)main()->show();
    }

    void bind()
    {
        // The address is a fixed, valid literal, so the parse result is used unchecked. Nothing is
        // started on that port here; only the close controller learns of a service in owned mode.
        ServiceEndpoint endpoint{*parse_url("http://127.0.0.1:43117/"), std::string(64, 'a'), "svc-1"};
        window_close->bind_connected_service(endpoint, ServiceMode::Owned);
    }

    void choose(std::string const& id)
    {
        // Draining afterwards lets work queued by the menu action run before the caller checks its
        // effects.
        platform_tray()->play_menu(id);
        app->drain();
    }

    std::vector<framework::headless::EmittedEvent> events(std::string_view name) const
    {
        // Returns copies in the order of emission. Nothing is cleared, so events from the start
        // and from earlier steps are included.
        std::vector<framework::headless::EmittedEvent> out;
        for (auto const& event : app->emitted()) {
            if (event.event == name)
                out.push_back(event);
        }
        return out;
    }

    std::optional<bool> checked(std::string const& id) const
    {
        // An unknown id gives an empty result, which a test can tell apart from an unchecked item.
        for (auto const& item : platform_tray()->menu()) {
            if (item.id == id)
                return item.checked;
        }
        return std::nullopt;
    }

    // Declared first and therefore destroyed last: the objects below hold paths inside this
    // directory.
    TempDir dir;
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    std::optional<Sender<SupervisorCommand>> commands;
    std::unique_ptr<Receiver<SupervisorCommand>> supervisor;
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PendingPrompt> pending_prompt = std::make_shared<PendingPrompt>(std::nullopt);
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<ClosePreferences> close_preferences;
    std::shared_ptr<WindowRevealState> reveal = std::make_shared<WindowRevealState>();
    std::shared_ptr<TrayState> tray;
    std::shared_ptr<DesktopState> state;

private:
    framework::Status setup()
    {
        // Both files must be written before the code that looks for them runs: the preference
        // before `load`, the hint marker before the tray is built. The stored text has the form
        // {"behavior":"..."}.
        std::filesystem::path const preference = dir / std::string(close_preference_file_name);
        if (m_options.stored_behavior) {
            write_text(preference, std::string(R"({"behavior":")") +
                                       std::string(close_behavior_text(*m_options.stored_behavior)) + "\"}");
        }
        if (m_options.marker_present)
            write_text(marker(), "1\n");
        close_preferences = ClosePreferences::load(preference);
        app->manage(close_preferences);
        app->manage(reveal);
        auto keep_awake = std::make_shared<KeepAwake>();
        app->manage(keep_awake);
        // The tray comes before the page state because the state takes the pointer by value; built
        // later, it would be missing there.
        tray = build_tray(*app, window_close, close_preferences, dir.path(), m_options.scale);
        app->manage(tray);
        framework::WindowOptions window;
        window.label = "main";
        // A failure here is returned from the hook and not thrown, so it can reach the constructor
        // through the result of `start`.
        auto created = app->create_window(std::move(window));
        if (!created)
            return std::unexpected(created.error());
        std::filesystem::path const appearance = dir / std::string(appearance_file_name);
        // Uses the same objects the app manages, so page commands, tray and close controller act
        // on one state. Only the page generation is created just for this.
        state = new_desktop_state(DesktopStateInputs{
            .supervisor_commands = *commands,
            .appearance_path = appearance,
            .appearance = load_saved_appearance(appearance),
            .pending_prompt = pending_prompt,
            .tray = tray,
            .keep_awake = keep_awake,
            .close_preferences = close_preferences,
            .window_close = window_close,
            .reveal = reveal,
            .quitting = quitting,
            .page_generation = std::make_shared<PageGeneration>(),
            .drop = nullptr,
            .smoke = false,
        });
        app->manage(state);
        return {};
    }

    TrayShellOptions m_options;
};

} // namespace traytest
