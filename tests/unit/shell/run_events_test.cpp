// Quitting, the single exit request, Dock reopen and the one-time reveal.

#include <gtest/gtest.h>

#include "unit/shell/shell_fixture.h"
#include "window/reveal.h"
#include "window_close/run_events.h"

namespace shelltest {
namespace {

using framework::RunEvent;

// Draining inside the wait matters, because an exit requested through the main queue only
// completes when that queue runs. A false result means the bound in eventually ran out, not that
// the exit was refused.
bool exits(Shell& shell)
{
    return eventually(*shell.app, [&] { return shell.app->exited(); });
}

TEST(RunEvents, SystemQuitIsPreventedUntilTheSupervisorHasStopped)
{
    Shell shell;
    shell.bind(ServiceMode::Owned);
    (void)shell.main()->show();

    // Prevention and shutdown are separate steps: the event is held back at once, while the flags,
    // the hidden window and the Stop command are checked only after the main queue has been
    // drained.
    EXPECT_TRUE(shell.app->play_run_event(RunEvent::Kind::ExitRequested).exit_prevented());
    shell.app->drain();
    EXPECT_TRUE(shell.quitting->load());
    EXPECT_TRUE(shell.stop_requested->load());
    EXPECT_FALSE(shell.main()->snapshot().visible);
    auto const sent = shell.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SupervisorCommand::Stop>(sent[0].value));

    // The earlier sent() call already emptied the channel, so an empty result after this repeat
    // shows that a second quit request sends no second Stop. The event is still prevented because
    // the owned service has not been reported as stopped.
    EXPECT_TRUE(shell.app->play_run_event(RunEvent::Kind::ExitRequested).exit_prevented());
    shell.app->drain();
    EXPECT_TRUE(shell.sent().empty());
    EXPECT_FALSE(shell.app->exited()) << "an owned service is waited for";

    // The supervisor has shut the service down; it and the presenter both ask.
    request_app_exit(*shell.window_close, *shell.app, 3);
    // The first request decides the exit code. Here 3 is followed by 0, and the process still ends
    // with 3, so a late ordinary exit cannot hide an earlier error code.
    request_app_exit(*shell.window_close, *shell.app, 0);
    ASSERT_TRUE(exits(shell));
    EXPECT_EQ(shell.app->exit_code(), 3);
}

TEST(RunEvents, QuitExitsAtOnceWhenNobodyHasToBeWaitedFor)
{
    struct Case {
        char const* name;
        ServiceMode mode;
        bool supervisor_gone;
    };
    // Two ways lead to an immediate exit: the service was not started by this shell, or it is
    // owned but nobody is left to receive the Stop. The owned case with a live supervisor is the
    // one that waits, as the previous test shows.
    Case const cases[] = {
        {"existing", ServiceMode::Existing, false},
        {"existing_unverified", ServiceMode::ExistingUnverified, false},
        {"owned, supervisor gone", ServiceMode::Owned, true},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell({.tray = true});
        shell.bind(c.mode);
        // Destroying the receiver closes the supervisor's end of the channel. It also leaves the
        // pointer null, so sent() must not be called for this row; the guard further down keeps to
        // that.
        if (c.supervisor_gone)
            shell.supervisor.reset();
        shell.window_close->begin_quit(*shell.app);
        ASSERT_TRUE(exits(shell));
        EXPECT_EQ(shell.app->exit_code(), 0);
        EXPECT_TRUE(shell.stop_requested->load());
        if (!c.supervisor_gone) {
            auto const sent = shell.sent();
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_TRUE(std::holds_alternative<SupervisorCommand::Stop>(sent[0].value));
        }
        // The tray may already be gone or may only be hidden; both pass. The cast is unchecked and
        // relies on the application being the headless one, and the short circuit keeps it from
        // being used on a null tray.
        EXPECT_FALSE(shell.tray->tray() && std::static_pointer_cast<framework::headless::HeadlessTray>(shell.tray->tray())->visible());
    }
}

TEST(RunEvents, BeginQuitDropsTheOpenPrompt)
{
    Shell shell;
    // An open prompt is represented only by its stored id, so storing one is enough to stand for a
    // dialog that the page is showing. Quitting must empty the slot, leaving nullopt.
    shell.pending_prompt->store("0123456789abcdef0123456789abcdef");
    shell.window_close->begin_quit(*shell.app);
    EXPECT_EQ(shell.pending_prompt->snapshot(), std::nullopt);
}

TEST(RunEvents, ReopenShowsTheHiddenWindowOnlyAfterItsFirstReveal)
{
    struct Case {
        char const* name;
        bool revealed;
        bool quitting;
        bool shown;
    };
    // The rows separate the two conditions: a reopen needs an earlier reveal and no quit in
    // progress. The last row has both flags set, so quitting wins over revealed.
    Case const cases[] = {
        {"hidden in the tray", true, false, true},
        {"before the first reveal", false, false, false},
        {"while quitting", true, true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Shell shell;
        // The flags are written directly instead of by revealing or quitting, so the window's own
        // state is the same in each row and only the reopen handling decides the outcome.
        shell.reveal->revealed.store(c.revealed);
        shell.quitting->store(c.quitting);
        (void)shell.main()->minimize();
        shell.app->play_run_event(RunEvent::Kind::Reopen);
        shell.app->drain();
        auto const window = shell.main()->snapshot();
        EXPECT_EQ(window.visible, c.shown);
        // The window was minimized beforehand, so a successful reopen has to restore it as well as
        // show and focus it. A refused reopen must leave it minimized.
        EXPECT_EQ(window.minimized, !c.shown);
        EXPECT_EQ(window.focused, c.shown);
    }
}

TEST(RunEvents, TrustedMainWebViewIsTheMainLabelOnTheOwnOrigin)
{
    Shell shell;
    EXPECT_TRUE(is_trusted_main_webview(shell.webview().get()));
    // The label is still main after this navigation and only the origin has changed, so the result
    // below shows that the label alone does not earn trust.
    ASSERT_TRUE(shell.webview()->navigate(service_page));
    EXPECT_FALSE(is_trusted_main_webview(shell.webview().get()));
    EXPECT_FALSE(is_trusted_main_webview(nullptr));
}

TEST(Reveal, ShowsOnceMaximizedThenFocused)
{
    Shell shell;
    shell.reveal->maximize_on_reveal.store(true);
    // Setup has already logged calls of its own. Clearing them here leaves only what the two
    // reveals do.
    shell.app->clear_calls();
    reveal_main_window(*shell.app, *shell.main(), *shell.reveal, *shell.quitting);
    // The repeat must add nothing: the expected list holds each window call once, and one state
    // event is published for both reveals.
    reveal_main_window(*shell.app, *shell.main(), *shell.reveal, *shell.quitting);
    std::vector<std::string> const expected = {"window(main).maximize", "window(main).show", "window(main).set_focus"};
    auto calls = shell.app->calls();
    // Only calls on the main window are compared, and their order is part of the check: maximizing
    // comes before showing, so the window does not first appear at its normal size.
    std::erase_if(calls, [](std::string const& line) { return !line.starts_with("window(main)."); });
    EXPECT_EQ(calls, expected);
    auto const published = shell.events("desktop:window-state");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].payload.dump(), R"({"maximized":true,"focused":true})");
}

TEST(Reveal, NothingWhileQuitting)
{
    Shell shell;
    shell.quitting->store(true);
    // The posted variant does its work through the main queue, so the drain is needed before the
    // checks mean anything. The revealed flag must stay false too, since a skipped reveal does not
    // count as the first one.
    post_reveal_main_window(*shell.app, shell.reveal, shell.quitting);
    shell.app->drain();
    EXPECT_FALSE(shell.main()->snapshot().visible);
    EXPECT_FALSE(shell.reveal->revealed.load());
}

// A manual clock that lets the test act while the fallback sleeps.
class HookedClock final : public Clock {
public:
    explicit HookedClock(std::function<void(Duration)> on_sleep) : m_on_sleep(std::move(on_sleep)) {}
    Instant now() override { return m_clock.now(); }
    void sleep_for(Duration duration) override
    {
        m_clock.sleep_for(duration);
        // The inner clock moves first, so the hook receives the total time including this sleep,
        // not the length of the sleep. It runs on the sleeping thread, before the sleeper can look
        // at its conditions again.
        m_on_sleep(m_clock.elapsed());
    }
    void wait_on(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, Duration duration) override
    {
        m_clock.wait_on(cv, lock, duration);
    }
    Duration elapsed() { return m_clock.elapsed(); }

private:
    ManualClock m_clock;
    std::function<void(Duration)> m_on_sleep;
};

TEST(Reveal, FallbackShowsTheWindowAfterOnePointEightSeconds)
{
    Shell shell;
    HookedClock clock([](Duration) {});
    // True means the full wait passed and the fallback asked for the reveal itself. The window is
    // checked only after a drain because that request goes through the main queue.
    EXPECT_TRUE(startup_reveal_fallback(*shell.app, shell.reveal, shell.quitting, clock));
    EXPECT_GE(clock.elapsed(), std::chrono::milliseconds(1800));
    // The 50 ms of room allows for the last polling step running past 1800 ms, and no more.
    EXPECT_LT(clock.elapsed(), std::chrono::milliseconds(1850));
    shell.app->drain();
    EXPECT_TRUE(shell.main()->snapshot().visible);
}

TEST(Reveal, FallbackEndsWithinOnePollOnceThePageRevealedOrQuittingBegan)
{
    for (bool quit : {false, true}) {
        Shell shell;
        HookedClock clock([&](Duration elapsed) {
            // The hook runs after each sleep, so this branch could be entered again. Both actions
            // tolerate that: the store repeats the same value and the reveal works only once.
            if (elapsed >= std::chrono::milliseconds(500)) {
                if (quit)
                    shell.quitting->store(true);
                else
                    reveal_main_window(*shell.app, *shell.main(), *shell.reveal, *shell.quitting);
            }
        });
        EXPECT_FALSE(startup_reveal_fallback(*shell.app, shell.reveal, shell.quitting, clock));
        // The change comes at the first sleep that reaches 500 ms, and the fallback must notice it
        // by 550 ms instead of running on to 1800 ms.
        EXPECT_LE(clock.elapsed(), std::chrono::milliseconds(550));
        shell.app->drain();
        // With quit false the hook itself showed the window; with quit true it must still be
        // hidden. Draining first gives a wrongly posted reveal the chance to show up.
        EXPECT_EQ(shell.main()->snapshot().visible, !quit);
    }
}

} // namespace
} // namespace shelltest
