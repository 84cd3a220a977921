/*
 * Builds a running shell on the headless application and gives tests direct access to both ends of
 * its wiring. The constructor creates the close controller, installs the command and event
 * callbacks and starts the application, which runs setup to add preferences, tray, window and page
 * state. Commands then go in through the dispatcher, while supervisor commands and emitted events
 * are read back from the channel and the application's log. The flags are shared pointers handed
 * to the controller and the state alike, so a test that sets one changes what the shell sees. Work
 * posted to the main queue takes effect only when a test drains it.
 */
#pragma once

// A shell assembled on the headless backend the way the setup hook does it,
// without the supervisor thread: the main window on the application's own
// page, the close controller, the shared state of the page commands and the
// command dispatcher. The test thread is the main thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/channel.h"
#include "base/clock.h"
#include "base/shared_state.h"
#include "closing/close_preference.h"
#include "connection/url.h"
#include "desktop/desktop_state.h"
#include "desktop/dispatcher.h"
#include "drag_drop/drop_state.h"
#include "framework/headless/headless.h"
#include "lifecycle/keep_awake.h"
#include "support/temp_dir.h"
#include "tray/tray_state.h"
#include "window/appearance.h"
#include "window_close/run_events.h"
#include "window_close/window_close.h"

namespace shelltest {

using namespace tessoric;
using namespace tessoric::test;
using framework::Json;
using framework::headless::HeadlessApp;

inline constexpr char const* app_page = "tessoric://localhost/index.html";
// This is a plain loopback address with a scheme and host other than the application's own page,
// so navigating there keeps the window but leaves the application's origin.
inline constexpr char const* service_page = "http://127.0.0.1:43117/";

// Time stands still until the test moves it; waits really block for a few
// milliseconds so that a waiting thread sees the time the test set.
class StepClock final : public Clock {
public:
    // The lock is needed because a worker thread may read the time while the test thread advances
    // it.
    Instant now() override
    {
        std::lock_guard lock(m_mutex);
        return m_now;
    }
    // The requested duration is ignored and the clock does not move. A polling caller keeps
    // looping until advance is called, and the real millisecond keeps that loop from spinning.
    void sleep_for(Duration) override { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }
    void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration) override
    {
        // The count goes up before the wait begins, while the caller still holds its lock.
        m_waits.fetch_add(1);
        // The short timeout replaces the requested one, so a waiter wakes about every 2 ms and has
        // to compare now() with its own deadline again. A wakeup therefore does not mean that the
        // deadline has passed.
        cv.wait_for(lock, std::chrono::milliseconds(2));
    }
    // Whether a thread has started waiting on this clock (so it has read its start time).
    bool has_waiter() const { return m_waits.load() > 0; }
    // No condition variable is notified here. A thread in wait_on sees the new time after its next
    // short timeout.
    void advance(Duration duration)
    {
        std::lock_guard lock(m_mutex);
        m_now += duration;
    }

private:
    std::mutex m_mutex;
    Instant m_now = std::chrono::steady_clock::now();
    // This only counts up, so has_waiter stays true once any wait has begun, even after that wait
    // is over.
    std::atomic<int> m_waits{0};
};

// Drains the main queue until `done` holds; false after a generous bound.
inline bool eventually(HeadlessApp& app, std::function<bool()> const& done)
{
    // The bound is 5000 rounds with a 1 ms sleep each, so at least five seconds pass before giving
    // up. Draining comes before the check, so work already queued can satisfy the condition in the
    // first round without a sleep.
    for (int i = 0; i < 5000; ++i) {
        app.drain();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

inline ServiceEndpoint endpoint(std::string service_id = "svc-1", std::string url = service_page)
{
    // The URL must be one that parse_url accepts, because its result is dereferenced without a
    // check.
    return ServiceEndpoint{*parse_url(url), std::string(64, 'a'), std::move(service_id)};
}

struct ShellOptions {
    bool smoke = false;
    bool tray = false;
    // Not owned: a clock passed here must outlive the shell and any thread still waiting on it.
    // Null is handed on to the close controller as it is.
    Clock* clock = nullptr;
    EntropySource entropy; // the system's when empty
};

class Shell {
public:
    // Delegating lets one channel fill two members: a pair cannot be split across separate default
    // initializers, so it is made here and taken apart in the other constructor.
    explicit Shell(ShellOptions options = {}) : Shell(options, make_channel<SupervisorCommand>()) {}

    Shell(ShellOptions options, std::pair<Sender<SupervisorCommand>, Receiver<SupervisorCommand>> channel)
        : commands(channel.first),
          supervisor(std::make_unique<Receiver<SupervisorCommand>>(std::move(channel.second))),
          m_options(options)
    {
        window_close = WindowClose::create(
            {commands, stop_requested, quitting, pending_prompt, options.clock, options.entropy});
        // The controller exists and is managed before start, because the event callback below
        // dereferences it as soon as the application runs.
        app->manage(window_close);
        app->set_command_handler([this](framework::Invocation& invocation) {
            return dispatch_command(*app, invocation);
        });
        app->set_setup([this](framework::App&) { return setup(); });
        auto started = app->start([this](framework::App& running, framework::RunEvent const& event) {
            handle_run_event(*window_close, running, event);
        });
        // A constructor has no status to return, so a failed setup is thrown. The test then stops
        // with the message instead of using a half-built shell.
        if (!started)
            throw std::runtime_error(started.error().message);
        app->drain();
    }

    ~Shell()
    {
        // Detached close threads may still wait on a dialog: answer them.
        while (app->answer_message_dialog(std::nullopt)) {
        }
    }

    std::shared_ptr<framework::headless::HeadlessWindow> main() const { return app->window("main"); }
    std::shared_ptr<framework::headless::HeadlessWebView> webview() const { return app->headless_webview("main"); }

    framework::headless::PendingReply invoke(std::string const& command, Json args = Json::object())
    {
        return app->invoke(command, std::move(args));
    }
    // The reply of a synchronous command.
    std::expected<Json, std::string> call(std::string const& command, Json args = Json::object())
    {
        // Waiting on the application keeps its main queue running, which a reply may depend on. A
        // missing reply becomes an error of its own, so callers handle one kind of result.
        auto reply = invoke(command, std::move(args)).wait(*app);
        if (!reply)
            return std::unexpected(std::string("no reply"));
        return *reply;
    }

    // Every command the supervisor was sent so far.
    std::vector<SupervisorCommand> sent()
    {
        std::vector<SupervisorCommand> out;
        // Receiving removes the command from the channel, so a second call returns only what was
        // sent since the first. The receiver must still exist; a test that has reset it cannot
        // call this.
        while (auto next = supervisor->try_recv())
            out.push_back(std::move(*next));
        return out;
    }

    std::vector<framework::headless::EmittedEvent> events(std::string_view name) const
    {
        std::vector<framework::headless::EmittedEvent> out;
        // The application's log is copied, not consumed. Unlike sent(), a later call returns the
        // earlier events again.
        for (auto const& event : app->emitted()) {
            if (event.event == name)
                out.push_back(event);
        }
        return out;
    }

    void bind(ServiceMode mode = ServiceMode::Owned, std::string service_id = "svc-1")
    {
        window_close->bind_connected_service(endpoint(std::move(service_id)), mode);
    }

    // Declared first and so destroyed last: the files of the preferences, tray hint and appearance
    // stay available until the members using them are gone.
    TempDir dir;
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    Sender<SupervisorCommand> commands;
    std::unique_ptr<Receiver<SupervisorCommand>> supervisor;
    // The controller, the drop state and the desktop state all receive this same object, so
    // storing true here puts the whole shell into its quitting state.
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PendingPrompt> pending_prompt = std::make_shared<PendingPrompt>(std::nullopt);
    std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<ClosePreferences> close_preferences;
    std::shared_ptr<WindowRevealState> reveal = std::make_shared<WindowRevealState>();
    std::shared_ptr<PageGeneration> page_generation = std::make_shared<PageGeneration>();
    std::shared_ptr<EndpointSlot> endpoint_slot = std::make_shared<EndpointSlot>();
    std::shared_ptr<TrayState> tray;
    // Stays null in smoke mode, where setup skips it; otherwise it is filled during start.
    std::shared_ptr<DropState> drop;
    std::shared_ptr<DesktopState> state;

private:
    framework::Status setup()
    {
        window_close->set_smoke_mode(m_options.smoke);
        close_preferences = ClosePreferences::load(dir / std::string(close_preference_file_name));
        app->manage(close_preferences);
        app->manage(reveal);
        // A helper that always starts: no real process is run.
        auto keep_awake = std::make_shared<KeepAwake>(KeepAwakeOptions{[](bool) { return true; }});
        app->manage(keep_awake);
        if (m_options.tray) {
            auto made = app->create_tray(framework::TrayOptions{"main", {}, "Tessoric", {}, {}, {}});
            if (!made)
                return std::unexpected(made.error());
            tray = std::make_shared<TrayState>(*made, dir / "desktop-tray-hint-shown", true);
        } else {
            // Even without a tray the member is a real object that reports no tray, so tests and
            // commands can call it without a null check.
            tray = TrayState::without_tray();
        }
        app->manage(tray);
        if (!m_options.smoke)
            drop = std::make_shared<DropState>(page_generation, endpoint_slot, quitting);
        framework::WindowOptions window;
        window.label = "main";
        // The label set above is the name by which main() and webview() find this window, so the
        // three must agree.
        auto created = app->create_window(std::move(window));
        if (!created)
            return std::unexpected(created.error());
        std::filesystem::path const appearance = dir / std::string(appearance_file_name);
        // The inputs are copied at this point, so the tray, drop state and preferences must
        // already be set. Moving this block up would hand null pointers to the page commands.
        state = new_desktop_state(DesktopStateInputs{
            .supervisor_commands = commands,
            .appearance_path = appearance,
            .appearance = load_saved_appearance(appearance),
            .pending_prompt = pending_prompt,
            .tray = tray,
            .keep_awake = keep_awake,
            .close_preferences = close_preferences,
            .window_close = window_close,
            .reveal = reveal,
            .quitting = quitting,
            .page_generation = page_generation,
            .drop = drop,
            .smoke = m_options.smoke,
        });
        app->manage(state);
        return {};
    }

    ShellOptions m_options;
};

} // namespace shelltest
