// The main window's events, the page's window commands, the window-state
// event and the dock attention that follows the shell metrics.

#include <gtest/gtest.h>

#include "main/window_events.h"
#include "unit/shell/shell_fixture.h"
#include "window/window_state_event.h"

namespace shelltest {
namespace {

// Payloads are compared as dumped text, so the key order and the absence of further fields are
// part of the expectation.
std::vector<std::string> window_states(Shell const& shell)
{
    std::vector<std::string> out;
    for (auto const& event : shell.events("desktop:window-state"))
        out.push_back(event.payload.dump());
    return out;
}

// The context is built by hand because the fixture does not connect window events to the handler.
// Without the optional events worker, geometry changes have nothing to debounce them.
WindowEventContext context_for(Shell& shell, std::optional<WindowStateEvents> events = std::nullopt)
{
    return WindowEventContext{shell.app, shell.main(), std::move(events), shell.window_close, shell.tray, nullptr,
                              shell.drop};
}

TEST(WindowEvents, FocusIsPublishedAtOnceAndOnlyToTheOwnPage)
{
    Shell shell;
    auto context = context_for(shell);
    // Maximizing the window directly publishes nothing here, as no handler is attached. The single
    // event that follows comes from the focus change and carries both values.
    ASSERT_TRUE(shell.main()->maximize());
    handle_window_event(context, framework::Focused{true});
    EXPECT_EQ(window_states(shell), std::vector<std::string>{R"({"maximized":true,"focused":true})"});

    ASSERT_TRUE(shell.webview()->navigate(service_page));
    handle_window_event(context, framework::Focused{false});
    publish_window_state(*shell.app, *shell.main());
    // The count stays at one after both a focus event and a direct publish, so the origin check
    // also covers callers that bypass the event handler.
    EXPECT_EQ(window_states(shell).size(), 1u);
}

TEST(WindowEvents, CloseRequestGoesToTheCloseController)
{
    Shell shell({.tray = true});
    shell.bind();
    // With a stored choice the controller has nothing to ask, so the close can finish without a
    // dialog being answered.
    ASSERT_TRUE(shell.close_preferences->set_close_behavior(CloseBehavior::Tray));
    (void)shell.main()->show();
    auto context = context_for(shell);
    // The handler captures the context by reference, so the context must live as long as events
    // are delivered. Once attached, the close command and a real close request take the same path.
    shell.main()->on_window_event([&](framework::WindowEvent const& event) { handle_window_event(context, event); });
    // The page's close button raises the same request.
    EXPECT_EQ(shell.call("tessoric_window_close"), Json(nullptr));
    shell.app->drain();
    auto const window = shell.main()->snapshot();
    EXPECT_FALSE(window.visible);
    // Hidden but not destroyed is the point of this choice: the same window can be shown again,
    // and the shell is not quitting.
    EXPECT_FALSE(window.destroyed);
    EXPECT_FALSE(shell.quitting->load());
}

TEST(WindowEvents, GeometryBurstGivesOneDebouncedEvent)
{
    Shell shell;
    // Creating the worker can fail and its result is dereferenced directly, so a failure here
    // would not be reported as a normal test failure.
    auto context = context_for(shell, *spawn_window_state_event_worker(shell.app, shell.main()));
    // Five sizes from 1000 by 700 to 1004 by 700 arrive without a pause, and one event is expected
    // for all of them. The worker runs on its own, so the test has to wait for the event instead
    // of draining once.
    for (int i = 0; i < 5; ++i)
        handle_window_event(context, framework::Resized{{static_cast<std::uint32_t>(1000 + i), 700}});
    ASSERT_TRUE(eventually(*shell.app, [&] { return !window_states(shell).empty(); }));
    EXPECT_EQ(window_states(shell), std::vector<std::string>{R"({"maximized":false,"focused":false})"});
}

TEST(WindowEvents, SmokeModeIgnoresDrops)
{
    Shell shell({.smoke = true});
    auto context = context_for(shell);
    // The drop state is null in smoke mode, so this also shows that the handler copes without one.
    // The resize is silent as well, because this context has no events worker.
    handle_window_event(context, framework::DragDrop{framework::DragDrop::Kind::Enter, {"/tmp/a.txt"}, {10, 10}});
    handle_window_event(context, framework::Resized{{800, 600}});
    shell.app->drain();
    EXPECT_TRUE(shell.app->emitted().empty());
}

TEST(WindowCommands, ToggleMaximizeFlipsAndPublishes)
{
    Shell shell;
    EXPECT_EQ(shell.call("tessoric_window_toggle_maximize"), Json(true));
    EXPECT_EQ(shell.call("tessoric_window_is_maximized"), Json(true));
    EXPECT_EQ(shell.call("tessoric_window_toggle_maximize"), Json(false));
    // The two toggles give one event each, in order. The query between them changes nothing and
    // must not add a third.
    EXPECT_EQ(window_states(shell), (std::vector<std::string>{R"({"maximized":true,"focused":false})",
                                                              R"({"maximized":false,"focused":false})"}));
    EXPECT_EQ(shell.call("tessoric_window_minimize"), Json(nullptr));
    EXPECT_TRUE(shell.main()->snapshot().minimized);
    EXPECT_EQ(shell.call("tessoric_window_start_dragging"), Json(nullptr));
}

TEST(WindowCommands, FailuresCarryTheirLabel)
{
    struct Case {
        char const* command;
        char const* operation;
        char const* error;
    };
    // Toggling appears twice because it works in two steps: it reads the current state and then
    // maximizes. Failing each step gives its own label, which tells the two apart.
    Case const cases[] = {
        {"tessoric_window_minimize", "window.minimize", "minimize window: "},
        {"tessoric_window_toggle_maximize", "window.is_maximized", "read window state: "},
        {"tessoric_window_toggle_maximize", "window.maximize", "maximize window: "},
        {"tessoric_window_close", "window.close", "close window: "},
        {"tessoric_window_start_dragging", "window.start_dragging", "start window drag: "},
        {"tessoric_window_is_maximized", "window.is_maximized", "read window state: "},
    };
    for (auto const& c : cases) {
        // A new shell for each row keeps an armed failure from reaching the next command.
        Shell shell;
        shell.app->fail(c.operation);
        auto reply = shell.call(c.command);
        ASSERT_FALSE(reply) << c.command;
        EXPECT_TRUE(reply.error().starts_with(c.error)) << reply.error();
        // Something has to follow the label, so the cause of the failure is not lost behind it.
        EXPECT_GT(reply.error().size(), std::string(c.error).size());
    }
    Shell shell;
    // The rows above start from a normal window and so reach only the maximize branch. Restoring
    // needs a window that is already maximized.
    ASSERT_TRUE(shell.main()->maximize());
    shell.app->fail("window.unmaximize");
    auto restore = shell.call("tessoric_window_toggle_maximize");
    ASSERT_FALSE(restore);
    EXPECT_TRUE(restore.error().starts_with("restore window: ")) << restore.error();
}

TEST(DockAttention, FollowsTheMetricsAndCallsThePlatformOnlyForChanges)
{
    Shell shell;
    auto metrics = [&](std::uint32_t agents, std::uint32_t count, bool urgent, std::uint32_t failures) {
        // Clearing first means the returned list holds only what this one report caused, so an
        // empty list says that the platform was not called at all.
        shell.app->clear_calls();
        EXPECT_TRUE(shell.call("desktop_set_shell_metrics", {{"activeAgents", agents},
                                                             {"attentionCount", count},
                                                             {"attentionUrgent", urgent},
                                                             {"attentionFailures", failures}}));
        auto calls = shell.app->calls();
        std::erase_if(calls, [](std::string const& line) {
            return !line.starts_with("window(main).request_user_attention") &&
                   !line.starts_with("window(main).set_badge_count") && !line.starts_with("window(main).set_progress");
        });
        return calls;
    };
    auto const attention = [&] { return shell.main()->snapshot().attention_requests; };

    // Zero metrics still cause two calls, because there is no earlier report to compare them with.
    // The identical report after it causes none.
    EXPECT_EQ(metrics(0, 0, false, 0).size(), 2u) << "the first report sets badge and level";
    EXPECT_EQ(shell.main()->snapshot().badge, std::nullopt);
    EXPECT_TRUE(metrics(0, 0, false, 0).empty()) << "the same metrics again change nothing";

    ASSERT_TRUE(shell.main()->set_focus());
    // The count rises from 0 to 2 and then to 3, both urgent. The badge follows to 3, but a
    // focused window does not ask for attention.
    metrics(1, 2, true, 0);
    metrics(1, 3, true, 0);
    EXPECT_EQ(attention(), 0) << "no attention while focused";
    EXPECT_EQ(shell.main()->snapshot().badge, 3);
    EXPECT_EQ(shell.main()->snapshot().progress, framework::ProgressState::Paused);

    // The state is copied, changed in one field and put back, so the badge and progress from the
    // earlier reports survive the loss of focus.
    shell.main()->set_state([&] {
        auto state = shell.main()->snapshot();
        state.focused = false;
        return state;
    }());
    metrics(1, 1, true, 0);
    EXPECT_EQ(attention(), 0) << "a lower count asks for nothing";
    // The count went from 3 down to 1 without a request and now rises to 2. Being urgent,
    // unfocused and higher than the last report together produce exactly one request.
    metrics(1, 2, true, 0);
    EXPECT_EQ(attention(), 1);

    // With one active agent, dropping the urgent flag turns Paused into Indeterminate, so urgency
    // ranks above mere activity.
    metrics(1, 2, false, 0);
    EXPECT_EQ(shell.main()->snapshot().progress, framework::ProgressState::Indeterminate);
    // Failures rank above urgency: both are reported here and the result is Error, with the
    // progress value at 100.
    metrics(0, 2, true, 4);
    EXPECT_EQ(shell.main()->snapshot().progress, framework::ProgressState::Error);
    EXPECT_EQ(shell.main()->snapshot().progress_value, 100u);
    // Returning to zero removes the badge instead of showing a 0, and clears the progress state as
    // well.
    metrics(0, 0, false, 0);
    EXPECT_EQ(shell.main()->snapshot().badge, std::nullopt);
    EXPECT_EQ(shell.main()->snapshot().progress, framework::ProgressState::None);
}

} // namespace
} // namespace shelltest
