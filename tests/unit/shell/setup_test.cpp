// The setup hook on the headless backend, with no companion service beside
// the executable: what exists after it returned, and a clean quit.

#include <algorithm>

#include <gtest/gtest.h>

#include "base/thread_start.h"
#include "ipc/page_events.h"
#include "main/setup.h"
#include "unit/shell/shell_fixture.h"
#include "window/window_state.h"

namespace shelltest {
namespace {

// One launch of the shell: its application and what run_app would share.
struct Launch {
    // Everything the callbacks use is stored in members before app->start, because start runs the
    // setup hook, which dereferences captures. The callbacks hold this, so a Launch must stay in
    // place and outlive its running application.
    framework::Status start(std::vector<std::string> arguments)
    {
        app->set_data_directory(data.path());
        app->set_resource_directory(resources.path());
        auto [sender, receiver] = make_channel<SupervisorCommand>();
        keep_sender = sender;
        window_close = WindowClose::create({sender, stop_requested, quitting, pending_prompt, nullptr, {}});
        app->manage(window_close);
        app->set_command_handler([this](framework::Invocation& invocation) { return dispatch_command(*app, invocation); });
        // The receiving end is moved in here, so from now on only the captures lead to it. Unlike
        // the Shell fixture, the test itself cannot read what was sent to the supervisor.
        captures = std::make_shared<SetupCaptures>(SetupCaptures{
            std::move(arguments), sender, std::make_shared<Receiver<SupervisorCommand>>(std::move(receiver)),
            window_close, quitting, pending_prompt});
        app->set_setup([this](framework::App& running) { return setup_app(running, *captures); });
        return app->start([this](framework::App& running, framework::RunEvent const& event) {
            handle_run_event(*window_close, running, event);
        });
    }

    // The order is relied on elsewhere: the value of --private-state sits at index 3, which the
    // second-launch test overwrites to get another instance.
    std::vector<std::string> workspace_arguments() const
    {
        return {"--workspace", (data / "ws").string(), "--private-state", state_dir().string(), "--project", "p1",
                "--agent-config-root", (data / "agents").string()};
    }
    std::filesystem::path state_dir() const { return data / "state"; }

    // Ends the supervisor thread before the test's objects go away.
    void quit_and_wait()
    {
        // A launch may already have ended by itself, as a smoke run does, and then no new request
        // is made. Otherwise the request starts the shutdown, and the wait keeps draining until
        // the exit has gone through. The assertion only leaves this helper, so a caller goes on
        // after a failure.
        if (!app->exited())
            app->play_run_event(framework::RunEvent::Kind::ExitRequested);
        ASSERT_TRUE(eventually(*app, [&] { return app->exited(); }));
    }

    // Members are destroyed in reverse order, so the two directories, declared first, are removed
    // only after the application and the shared state have been released.
    TempDir data;
    TempDir resources;
    std::shared_ptr<HeadlessApp> app = HeadlessApp::create();
    std::optional<Sender<SupervisorCommand>> keep_sender;
    std::shared_ptr<std::atomic<bool>> quitting = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> stop_requested = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<PendingPrompt> pending_prompt = std::make_shared<PendingPrompt>(std::nullopt);
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<SetupCaptures> captures;
};

// Inheriting from Launch gives each test a fresh launch whose members it can use by name. Further
// launches in the same test are made as separate objects with their own flags and channel.
class Setup : public ::testing::Test, protected Launch {};

TEST_F(Setup, BuildsTheHiddenWindowFromTheSavedAppearance)
{
    std::filesystem::create_directories(state_dir());
    // The file must exist before start, because the setup hook reads it while building the window.
    // The theme, background colour, zoom and bootstrap reply checked below all go back to this one
    // line.
    write_text(state_dir() / "desktop-appearance.json",
               R"({"appearance":{"preference":"dark","resolved":"dark"},"zoom":1.25})");
    ASSERT_TRUE(start(workspace_arguments()));

    auto main = app->window("main");
    ASSERT_TRUE(main);
    auto const window = main->snapshot();
    // Nothing has revealed the window yet; setup only builds it. The correct theme and background
    // are therefore in place before it can first be seen.
    EXPECT_FALSE(window.visible);
    EXPECT_EQ(window.theme, framework::Theme::Dark);
    EXPECT_EQ(window.background, (framework::Color{0x0E, 0x0E, 0x10, 0xFF}));
    EXPECT_DOUBLE_EQ(*app->headless_webview("main")->zoom(), 1.25);
    EXPECT_EQ(app->headless_webview("main")->data_directory(), state_dir() / "desktop-webview");
    EXPECT_TRUE(is_app_origin(*app->headless_webview("main")->url()));

    EXPECT_TRUE(app->state<ClosePreferences>());
    EXPECT_TRUE(app->state<WindowRevealState>());
    EXPECT_TRUE(app->state<KeepAwake>());
    ASSERT_TRUE(app->state<TrayState>());
    EXPECT_TRUE(app->state<TrayState>()->has_tray());
    // This pins the number of menu entries, so adding or removing one has to be matched here.
    EXPECT_EQ(app->tray()->menu().size(), 8u);
    EXPECT_TRUE(app->state<WindowStateSaver>());
    auto state = app->state<DesktopState>();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->smoke);
    EXPECT_TRUE(state->drop);

    // The page can ask at once; the supervisor tells it the companion is missing.
    auto const bootstrap = app->invoke("desktop_bootstrap_state").wait(*app);
    // The result has two layers: whether a reply came at all, and whether that reply was a
    // success. Both must hold before the double dereference below reaches the JSON.
    ASSERT_TRUE(bootstrap && bootstrap->has_value());
    EXPECT_EQ((**bootstrap)["appearance"].dump(), R"({"preference":"dark","resolved":"dark","zoom":1.25})");
    quit_and_wait();
    EXPECT_EQ(app->exit_code(), 0);
}

TEST_F(Setup, SmokeModeShowsTheWindowAtOnceWithoutTrayDropsOrSavedGeometry)
{
    ASSERT_TRUE(start({"--smoke"}));
    app->drain();
    // With no companion beside the executable the smoke run ends quickly and
    // hides the window on its way out, so look at what was done, in order.
    auto const calls = app->calls();
    auto const shown = std::ranges::find(calls, "window(main).show");
    ASSERT_NE(shown, calls.end());
    // The search covers only the calls before the first show, and find returns the end of its
    // range when there is no match. Getting shown back therefore means no hide came earlier, while
    // a later hide at the end of the smoke run is allowed.
    EXPECT_EQ(std::find(calls.begin(), shown, "window(main).hide"), shown);
    EXPECT_EQ(std::ranges::find(calls, "window(main).maximize"), calls.end());
    EXPECT_FALSE(app->state<WindowStateSaver>());
    auto tray = app->state<TrayState>();
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->has_tray());
    // A state without a tray reports its hint as already shown, so no hint is left pending for an
    // icon that does not exist.
    EXPECT_TRUE(tray->hint_shown());
    EXPECT_FALSE(app->tray());
    auto state = app->state<DesktopState>();
    ASSERT_TRUE(state);
    EXPECT_TRUE(state->smoke);
    EXPECT_FALSE(state->drop);
    auto reveal = app->state<WindowRevealState>();
    ASSERT_TRUE(reveal);
    EXPECT_FALSE(reveal->maximize_on_reveal.load());
    quit_and_wait();
}

TEST_F(Setup, TheTrayKeepsItsIconsInThePrivateStateAndClearsWhatAKilledShellLeft)
{
    auto const icons = state_dir() / "desktop-tray-icons";
    std::filesystem::create_directories(icons);
    // This plays the part of an icon file left by a shell that ended without cleaning up. It has
    // to be there before start, since the clearing happens during setup.
    write_text(icons / "tessoric-tray-7.png", "left behind");
    ASSERT_TRUE(start(workspace_arguments()));
    ASSERT_TRUE(app->tray());
    // The tray keeps the path even though the folder itself is gone at this point, as the next
    // check shows. The setting and the directory on disk are separate things.
    EXPECT_EQ(app->tray()->icon_directory(), icons);
    EXPECT_FALSE(std::filesystem::exists(icons)) << "the stale folder is cleared at start";
    quit_and_wait();
}

TEST_F(Setup, ATrayThatCannotBeBuiltIsLeftOutSilently)
{
    // The failure has to be armed before start, because the tray is created inside the setup hook.
    app->fail("app.create_tray");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(start(workspace_arguments()));
    std::string const errors = ::testing::internal::GetCapturedStderr();
    // Only messages that mention the tray are ruled out; other output on the error stream does not
    // fail the test.
    EXPECT_EQ(errors.find("tray"), std::string::npos) << errors;
    ASSERT_TRUE(app->state<TrayState>());
    EXPECT_FALSE(app->state<TrayState>()->has_tray());
    EXPECT_TRUE(app->window("main"));
    quit_and_wait();
}

TEST_F(Setup, LaunchOptionMessagesEndTheSetup)
{
    // The smoke option is combined with a project on purpose. The refusal comes back as the error
    // of start, with its text compared exactly, and no window has been created by then.
    auto started = start({"--smoke", "--project", "p1"});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "--smoke 必须单独使用，不能连接真实工作区。");
    EXPECT_FALSE(app->window("main"));
}

TEST_F(Setup, AWindowStateWorkerThatCannotStartEndsTheSetupWithItsError)
{
    // The status is declared outside the inner block so it survives it, while the refusal of new
    // threads is limited to the start call and does not reach the assertions or the teardown.
    framework::Status started;
    {
        RefuseThreadStarts refused;
        started = start(workspace_arguments());
    }
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "failed to spawn thread");
}

TEST_F(Setup, ASecondLaunchOnTheSameStateReopensTheFirstAndEndsQuietly)
{
    ASSERT_TRUE(start(workspace_arguments()));
    auto reveal = app->state<WindowRevealState>();
    ASSERT_TRUE(reveal);
    // Without this flag the first shell would ignore the reopen, since a window that has never
    // been revealed is not shown by one.
    reveal->revealed.store(true); // shown once, then hidden to the tray
    ASSERT_FALSE(app->window("main")->snapshot().visible);

    Launch second;
    // The second launch has its own directories and flags, but its arguments name the first
    // launch's private state. That shared path is what makes the two collide. Its start still
    // succeeds, and the exit follows with code 0 and no error.
    ASSERT_TRUE(second.start(workspace_arguments()));
    ASSERT_TRUE(eventually(*second.app, [&] { return second.app->exited(); }));
    EXPECT_EQ(second.app->exit_code(), 0);
    EXPECT_FALSE(second.app->window("main"));
    // An empty path means that no web view data directory was prepared, so the second launch never
    // touched the one the first is using.
    EXPECT_EQ(second.app->prewarmed_data_directory(), std::filesystem::path());

    // The first one hears of it as a reopen and shows its hidden window.
    ASSERT_TRUE(eventually(*app, [&] { return app->window("main")->snapshot().visible; }));
    EXPECT_FALSE(app->exited());

    // Another private state is another instance.
    Launch other;
    // Only the private state changes and the workspace stays the same, so it is the private state
    // that tells instances apart.
    auto arguments = workspace_arguments();
    arguments[3] = (data / "other-state").string();
    ASSERT_TRUE(other.start(arguments));
    EXPECT_TRUE(other.app->window("main"));
    EXPECT_FALSE(other.app->exited());
    // Two launches are still running here, and each must be ended before its objects go away. The
    // local one comes first because it is destroyed before the fixture.
    other.quit_and_wait();
    quit_and_wait();
}

} // namespace
} // namespace shelltest
