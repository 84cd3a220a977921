// Closing the main window: quit, hide to the tray, or ask the page with a
// watchdog and a native fallback.

#include <gtest/gtest.h>

#include "base/thread_start.h"
#include "ipc/page_events.h"
#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

using std::chrono::milliseconds;

// The two texts differ in what quitting does: in the owned case it stops the local service, in the
// attached case the outside service keeps running. The tests compare them in full.
std::string const dialog_owned = "最小化到托盘后，后台助手继续运行。直接退出将停止本桌面启动的本地服务。";
std::string const dialog_attached = "最小化到托盘后，可随时恢复窗口。直接退出只关闭桌面，外部服务继续运行。";

// Detached close threads may still read the clock after a test ends, so it is never freed.
StepClock& lasting_clock()
{
    // Each call makes another clock, so moving one does not affect a different shell. A test that
    // wants to move the time has to keep the reference.
    return *new StepClock();
}

class CloseFlow : public ::testing::Test {
protected:
    // Gives the shell a tray and a clock that moves only when a test advances it, so no watchdog
    // can fire by itself.
    CloseFlow() : clock(lasting_clock()), shell({.tray = true, .clock = &clock})
    {
        // Set by hand, as no page runs here to cause it. The window is then shown, so a later
        // visible() of false means that the close hid it.
        shell.reveal->revealed.store(true);
        (void)shell.main()->show();
    }

    // Does not drain the app. What the close puts on the queue, such as the event to the page, is
    // seen only after a drain, and the tests choose when that happens.
    void close() { shell.window_close->handle_close_request(*shell.app); }

    // Gives an empty text when nothing is pending, so comparing it with an earlier id fails the
    // check instead of reading an empty optional.
    std::string pending_id() const
    {
        auto pending = shell.window_close->pending_close();
        return pending ? pending->request_id : std::string();
    }
    std::optional<ClosePhase> phase() const
    {
        auto pending = shell.window_close->pending_close();
        return pending ? std::optional(pending->phase) : std::nullopt;
    }
    bool dialog_open() const { return !shell.app->open_dialogs().empty(); }
    // The ids come in the order of the events, so a comparison with a one-element list also proves
    // that nothing was cancelled twice.
    std::vector<std::string> cancelled() const
    {
        std::vector<std::string> ids;
        for (auto const& event : shell.events("desktop:close-cancelled"))
            ids.push_back(event.payload.at("requestId"));
        return ids;
    }
    // The call itself must succeed even for an id that is no longer current; such an answer is
    // accepted and has no effect. The drain carries out the decision before the helper returns. A
    // failed assertion leaves only this helper, not the test that called it.
    void respond(std::string const& id, char const* action, bool remember)
    {
        ASSERT_TRUE(shell.call("desktop_respond_close", {{"requestId", id}, {"action", action}, {"remember", remember}}));
        shell.app->drain();
    }
    bool visible() const { return shell.main()->snapshot().visible; }

    // Declared before shell, whose options take the address of this clock.
    StepClock& clock;
    Shell shell;
};

// The fixture's shell is not used: the options are fixed when a shell is built, so each case
// builds its own.
TEST_F(CloseFlow, QuitsAtOnceWhenNothingCanKeepTheShellAlive)
{
    struct Case {
        char const* name;
        ShellOptions options;
        std::optional<ServiceMode> bound;
        // True where the exit code is already set after one drain. With an existing service the
        // shell exits at once; in the other cases it has hidden the window and sent Stop, but has
        // no exit code yet.
        bool exits_now;
    };
    // Without a tray there is nowhere to hide. With nothing bound, or in a smoke run, the close
    // quits even though a tray is there.
    Case const cases[] = {
        {"no tray, owned", {}, ServiceMode::Owned, false},
        {"no tray, existing", {}, ServiceMode::Existing, true},
        {"nothing bound", {.tray = true}, std::nullopt, false},
        {"smoke", {.smoke = true, .tray = true}, ServiceMode::Owned, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Shell quitting_shell(c.options);
        if (c.bound)
            quitting_shell.bind(*c.bound);
        (void)quitting_shell.main()->show();
        quitting_shell.window_close->handle_close_request(*quitting_shell.app);
        quitting_shell.app->drain();
        EXPECT_TRUE(quitting_shell.quitting->load());
        EXPECT_FALSE(quitting_shell.main()->snapshot().visible);
        EXPECT_TRUE(quitting_shell.stop_requested->load());
        // Exactly one command may go out, and it must be Stop; the case with an outside service
        // sends it as well.
        auto const sent = quitting_shell.sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<SupervisorCommand::Stop>(sent[0].value));
        EXPECT_EQ(quitting_shell.app->exit_code(), c.exits_now ? std::optional(0) : std::nullopt);
        EXPECT_TRUE(quitting_shell.events("desktop:close-requested").empty());
    }
}

TEST_F(CloseFlow, StoredBehaviourDecidesWithoutAskingThePage)
{
    shell.bind();
    // Stored before the close, so the request never becomes pending and the page gets no event.
    ASSERT_TRUE(shell.close_preferences->set_close_behavior(CloseBehavior::Tray));
    close();
    shell.app->drain();
    EXPECT_FALSE(visible());
    EXPECT_FALSE(shell.quitting->load());
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    EXPECT_TRUE(shell.events("desktop:close-requested").empty());

    ASSERT_TRUE(shell.close_preferences->set_close_behavior(CloseBehavior::Quit));
    // The same shell is used again: the tray choice only hid the window, so a changed preference
    // must take effect at the next close.
    close();
    EXPECT_TRUE(shell.quitting->load());
}

TEST_F(CloseFlow, PageAnswersQuitWithRememberStoresItAndQuits)
{
    shell.bind();
    // The count of three agents must turn up again in the question sent to the page below.
    ASSERT_TRUE(shell.call("desktop_set_shell_metrics",
                           {{"activeAgents", 3}, {"attentionCount", 0}, {"attentionUrgent", false}, {"attentionFailures", 0}}));
    (void)shell.main()->minimize();
    close();
    shell.app->drain();
    std::string const id = pending_id();
    // Two hex digits for each of 16 random bytes.
    ASSERT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(phase(), ClosePhase::Sent);
    EXPECT_FALSE(shell.main()->snapshot().minimized) << "the window is brought back for the question";
    auto const asked = shell.events("desktop:close-requested");
    ASSERT_EQ(asked.size(), 1u);
    // Compared as text, so the order of the keys is fixed as well as their values.
    EXPECT_EQ(asked[0].payload.dump(),
              R"({"requestId":")" + id + R"(","ownership":"owned","activeAgents":3,"trayAvailable":true})");

    ASSERT_TRUE(shell.call("desktop_ack_close", {{"requestId", id}}));
    EXPECT_EQ(phase(), ClosePhase::Acknowledged);
    // An acknowledged request has no time limit.
    clock.advance(std::chrono::seconds(60));
    shell.app->drain();
    EXPECT_EQ(phase(), ClosePhase::Acknowledged);

    // With remember set, the choice is written to disk and announced to the page as revision 1,
    // and only one such event may be sent.
    respond(id, "quit", true);
    EXPECT_TRUE(shell.quitting->load());
    EXPECT_EQ(read_text(shell.dir / "desktop-close-behavior.json"), R"({"behavior":"quit"})");
    auto const changed = shell.events("desktop:prefs-changed");
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].payload.dump(), R"({"closeBehavior":"quit","revision":1})");
    // The page closed its own question by answering, so it must not be told that the question was
    // withdrawn.
    EXPECT_TRUE(cancelled().empty());
    EXPECT_FALSE(dialog_open());
}

TEST_F(CloseFlow, PageAnswersWithoutAcknowledging)
{
    struct Case {
        char const* action;
        bool remember;
        bool visible;
        std::optional<CloseBehavior> stored;
    };
    // Cancel with remember stores nothing, since it is not a way to close. Plain tray hides the
    // window but stores nothing either, as remember is false. The third action has spaces around
    // it and still counts as tray, so the page's text is trimmed before it is compared.
    Case const cases[] = {
        {"cancel", true, true, std::nullopt},
        {"tray", false, false, std::nullopt},
        {" tray ", true, false, CloseBehavior::Tray},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.action);
        // A shell for each case, because a stored preference and its revision would carry over.
        // The clock is never advanced, so the watchdog stays out of the way.
        Shell fresh({.tray = true, .clock = &lasting_clock()});
        fresh.reveal->revealed.store(true);
        (void)fresh.main()->show();
        fresh.bind(ServiceMode::Existing);
        fresh.window_close->handle_close_request(*fresh.app);
        fresh.app->drain();
        auto const asked = fresh.events("desktop:close-requested");
        ASSERT_EQ(asked.size(), 1u);
        // The page is told "attached" when the shell did not start the service itself.
        EXPECT_EQ(asked[0].payload.at("ownership"), "attached");
        std::string const id = asked[0].payload.at("requestId");
        // Sent without an acknowledgement first; a request in the Sent phase already takes an
        // answer.
        ASSERT_TRUE(fresh.call("desktop_respond_close", {{"requestId", id}, {"action", c.action}, {"remember", c.remember}}));
        fresh.app->drain();
        EXPECT_EQ(fresh.window_close->pending_close(), std::nullopt);
        EXPECT_EQ(fresh.main()->snapshot().visible, c.visible);
        EXPECT_FALSE(fresh.quitting->load());
        auto const snapshot = fresh.close_preferences->snapshot();
        EXPECT_EQ(snapshot.is_explicit, c.stored.has_value());
        if (c.stored) {
            EXPECT_EQ(snapshot.behavior, *c.stored);
            ASSERT_EQ(fresh.events("desktop:prefs-changed").size(), 1u);
            EXPECT_EQ(fresh.events("desktop:prefs-changed")[0].payload.dump(), R"({"closeBehavior":"tray","revision":1})");
        } else {
            EXPECT_TRUE(fresh.events("desktop:prefs-changed").empty());
            // Without a remembered choice not even a file with the default may appear.
            EXPECT_FALSE(std::filesystem::exists(fresh.dir / "desktop-close-behavior.json"));
        }
    }
}

TEST_F(CloseFlow, SilentPageLosesTheRequestToTheNativeDialogAfterTheWatchdog)
{
    shell.bind();
    close();
    shell.app->drain();
    std::string const id = pending_id();
    // The watchdog runs on a thread of its own, so the test waits until something is waiting on
    // the clock before it moves the time.
    ASSERT_TRUE(eventually(*shell.app, [&] { return clock.has_waiter(); }));
    clock.advance(milliseconds(1400));
    close();
    EXPECT_EQ(pending_id(), id) << "a second close within 1.5 s is ignored";
    EXPECT_TRUE(cancelled().empty());

    // 1400 ms and 100 ms make exactly 1500, so the limit has passed when it is reached, not only
    // after it.
    clock.advance(milliseconds(100));
    // The dialog is opened from another thread, so one drain might come too early; eventually
    // keeps trying.
    ASSERT_TRUE(eventually(*shell.app, [&] { return dialog_open(); }));
    EXPECT_EQ(phase(), ClosePhase::Native);
    // The page is told that its question is over, so that it does not go on showing a second one
    // beside the native dialog.
    EXPECT_EQ(cancelled(), std::vector<std::string>{id});
    auto const dialog = shell.app->open_dialogs().at(0).message;
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->title, "关闭 Tessoric");
    EXPECT_EQ(dialog->message, dialog_owned);
    EXPECT_EQ(dialog->buttons, (std::vector<std::string>{"最小化到托盘", "直接退出", "取消"}));

    // The page's late answers no longer count.
    ASSERT_TRUE(shell.call("desktop_ack_close", {{"requestId", id}}));
    // Had this counted, the request would be gone; the phase below shows that the dialog now owns
    // it.
    respond(id, "cancel", false);
    EXPECT_EQ(phase(), ClosePhase::Native);
    close();
    EXPECT_EQ(pending_id(), id) << "a close while the native dialog is open is ignored";

    ASSERT_TRUE(shell.app->answer_message_dialog("直接退出"));
    ASSERT_TRUE(eventually(*shell.app, [&] { return shell.quitting->load(); }));
    EXPECT_FALSE(shell.close_preferences->snapshot().is_explicit) << "a native choice is never remembered";
    EXPECT_TRUE(shell.events("desktop:prefs-changed").empty());
}

TEST_F(CloseFlow, NativeDialogAnswersMapToActions)
{
    struct Case {
        std::optional<std::string> button;
        bool visible;
        bool quitting;
    };
    // The last label has a space at its end and must not quit: dialog answers are compared
    // exactly, unlike the page's actions. An unknown label and a dismissed dialog both act as
    // cancel, which leaves the window open. The exact quit label is covered by the test before
    // this one.
    Case const cases[] = {
        {"最小化到托盘", false, false},
        {"取消", true, false},
        {std::nullopt, true, false},
        {"直接退出 ", true, false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.button.value_or("<dismissed>"));
        StepClock& own_clock = lasting_clock();
        Shell fresh({.tray = true, .clock = &own_clock});
        fresh.reveal->revealed.store(true);
        (void)fresh.main()->show();
        // An unverified service also counts as one that the shell did not start, so the dialog
        // must show the attached text.
        fresh.bind(ServiceMode::ExistingUnverified);
        fresh.window_close->handle_close_request(*fresh.app);
        ASSERT_TRUE(eventually(*fresh.app, [&] { return own_clock.has_waiter(); }));
        own_clock.advance(milliseconds(1500));
        ASSERT_TRUE(eventually(*fresh.app, [&] { return !fresh.app->open_dialogs().empty(); }));
        EXPECT_EQ(fresh.app->open_dialogs()[0].message->message, dialog_attached);
        ASSERT_TRUE(fresh.app->answer_message_dialog(c.button));
        // The answer is handled away from this thread, so the test waits for the pending request
        // to clear before it checks the window.
        ASSERT_TRUE(eventually(*fresh.app, [&] { return !fresh.window_close->pending_close(); }));
        fresh.app->drain();
        EXPECT_EQ(fresh.main()->snapshot().visible, c.visible);
        EXPECT_EQ(fresh.quitting->load(), c.quitting);
        EXPECT_FALSE(fresh.close_preferences->snapshot().is_explicit);
    }
}

TEST_F(CloseFlow, RepeatedCloseAfterTheLimitReplacesTheRequestWithTheNativeDialog)
{
    shell.bind();
    close();
    shell.app->drain();
    std::string const first = pending_id();
    // The acknowledgement ends the watchdog's limit, so here only the second close can bring up
    // the dialog.
    ASSERT_TRUE(shell.call("desktop_ack_close", {{"requestId", first}}));
    // At exactly 1500 ms a repeated close is no longer ignored. It gets a new id and goes straight
    // to the native phase, without asking the page again.
    clock.advance(milliseconds(1500));
    close();
    shell.app->drain();
    std::string const second = pending_id();
    EXPECT_NE(second, first);
    EXPECT_EQ(phase(), ClosePhase::Native);
    EXPECT_EQ(cancelled(), std::vector<std::string>{first});
    ASSERT_TRUE(eventually(*shell.app, [&] { return dialog_open(); }));

    // Quit with remember would be the most harmful answer to let through, so it is the one used to
    // show that the old id is dead.
    respond(first, "quit", true);
    EXPECT_FALSE(shell.quitting->load()) << "the page's answer to the replaced request is ignored";

    ASSERT_TRUE(shell.app->answer_message_dialog("最小化到托盘"));
    ASSERT_TRUE(eventually(*shell.app, [&] { return !shell.window_close->pending_close(); }));
    EXPECT_FALSE(visible());
    EXPECT_FALSE(shell.quitting->load());
}

TEST_F(CloseFlow, StaleAnswersChangeNothing)
{
    shell.bind();
    close();
    shell.app->drain();
    std::string const id = pending_id();

    // Has the right length and alphabet but names no request, so only the comparison with the
    // pending id can turn it down.
    respond("ffffffffffffffffffffffffffffffff", "quit", false);
    EXPECT_EQ(phase(), ClosePhase::Sent);

    // A new binding drops the request without telling the page.
    shell.bind(ServiceMode::Owned, "svc-2");
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    // This id was real until the new binding, so a valid id must not outlive its request.
    respond(id, "quit", false);
    EXPECT_FALSE(shell.quitting->load());
    EXPECT_TRUE(cancelled().empty());

    // Its watchdog is gone with it: no dialog follows.
    clock.advance(std::chrono::seconds(5));
    close();
    shell.app->drain();
    std::string const next = pending_id();
    ASSERT_NE(next, id);
    // One question for the first request and one for this, so the close after the rebinding was
    // asked afresh.
    EXPECT_EQ(shell.events("desktop:close-requested").size(), 2u);
    // With the new request acknowledged, it has no limit of its own, and a dialog could come only
    // from the old watchdog.
    ASSERT_TRUE(shell.call("desktop_ack_close", {{"requestId", next}}));
    EXPECT_FALSE(dialog_open());
}

TEST_F(CloseFlow, AfterQuittingBeganCloseOnlyHides)
{
    shell.bind();
    // Starts the quit directly, without a close request. The window is then shown again, so that
    // the close has something to hide.
    shell.window_close->begin_quit(*shell.app);
    shell.app->drain();
    (void)shell.main()->show();
    close();
    EXPECT_FALSE(visible());
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    EXPECT_TRUE(shell.events("desktop:close-requested").empty());
    EXPECT_EQ(shell.sent().size(), 1u) << "only the first quit stops the supervisor";
}

TEST_F(CloseFlow, UntrustedPageGetsTheNativeDialogAtOnce)
{
    shell.bind();
    // Moves the webview to another page before the close, so the page in the window is no longer
    // the one that may be asked.
    ASSERT_TRUE(shell.webview()->navigate(service_page));
    close();
    // The clock is not advanced in this test, so the dialog cannot come from the watchdog.
    ASSERT_TRUE(eventually(*shell.app, [&] { return dialog_open(); }));
    EXPECT_EQ(phase(), ClosePhase::Native);
    EXPECT_TRUE(shell.events("desktop:close-requested").empty());
    ASSERT_TRUE(shell.app->answer_message_dialog("直接退出"));
    ASSERT_TRUE(eventually(*shell.app, [&] { return shell.quitting->load(); }));
    EXPECT_TRUE(shell.events("desktop:close-cancelled").empty()) << "nothing is sent to a foreign page";
}

TEST_F(CloseFlow, AWatchdogOrPromptThreadThatCannotStartEndsTheProcessInOrder)
{
    // In this style the child process starts the test program afresh instead of only forking,
    // which matters in a process that may already have threads.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (bool const trusted : {true, false}) {
        // The block runs in a child process, so the parent's shell stays untouched and both rounds
        // can use it. Thread starts are refused only after binding and navigation, so the one that
        // fails belongs to the close: the watchdog for the shell's own page, the prompt for a
        // foreign one. The process must end with code 101 and that message, not go on with a
        // request that no one will settle.
        EXPECT_EXIT(
            {
                shell.bind();
                if (!trusted)
                    (void)shell.webview()->navigate(service_page);
                RefuseThreadStarts refused;
                close();
            },
            testing::ExitedWithCode(101), "failed to spawn thread")
            << (trusted ? "watchdog" : "native prompt");
    }
}

TEST_F(CloseFlow, TrayCancelTellsThePage)
{
    shell.bind();
    close();
    shell.app->drain();
    std::string const id = pending_id();
    // Unlike a new binding, which drops the request without a word, this has to tell the page so
    // that it can close its question.
    shell.window_close->cancel_close_request(*shell.app);
    EXPECT_EQ(cancelled(), std::vector<std::string>{id});
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
}

TEST(CloseController, ModeTitles)
{
    Shell shell;
    // With no service bound there is no title to add the suffix to.
    EXPECT_EQ(shell.window_close->mode_title_with_suffix("x"), std::nullopt);
    struct Case {
        ServiceMode mode;
        char const* title;
    };
    // The parts are joined by a long dash. Only the unverified mode puts a warning between the
    // version and the suffix, and the suffix comes last in each of them.
    Case const cases[] = {
        {ServiceMode::Owned, "Tessoric 0.2.13 — 后台已结束，页面保留"},
        {ServiceMode::Existing, "Tessoric 0.2.13 — 后台已结束，页面保留"},
        {ServiceMode::ExistingUnverified, "Tessoric 0.2.13 — 使用版本未匹配的现有后台 — 后台已结束，页面保留"},
    };
    for (auto const& c : cases) {
        shell.bind(c.mode);
        EXPECT_EQ(shell.window_close->mode_title_with_suffix("后台已结束，页面保留"), c.title);
    }
    // bind was called without an id, so this is its default.
    EXPECT_TRUE(shell.window_close->is_bound_service("svc-1"));
    EXPECT_FALSE(shell.window_close->is_bound_service("svc-2"));
    EXPECT_TRUE(shell.window_close->holds_app_open());
}

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

TEST(CloseFailures, NoRequestIdMeansTheCloseIsIgnored)
{
    // Shared by pointer because the entropy source may be copied; all the copies then count down
    // together. It allows one id: the first call sees 1 and succeeds, and later calls see 0 or
    // less and fail.
    auto ids_left = std::make_shared<std::atomic<int>>(1);
    EntropySource entropy = [ids_left](std::span<unsigned char> bytes) -> std::expected<void, IoError> {
        if (ids_left->fetch_sub(1) <= 0)
            return std::unexpected(IoError::other("no entropy"));
        // A fixed byte makes the id predictable: sixteen times ab.
        std::fill(bytes.begin(), bytes.end(), 0xab);
        return {};
    };
    StepClock& clock = lasting_clock();
    Shell shell({.tray = true, .clock = &clock, .entropy = entropy});
    shell.bind();
    shell.window_close->handle_close_request(*shell.app);
    shell.app->drain();
    std::string const first(32, 'a');
    std::string expected_id;
    for (int i = 0; i < 16; ++i)
        expected_id += "ab";
    ASSERT_EQ(shell.window_close->pending_close()->request_id, expected_id);
    ASSERT_TRUE(shell.call("desktop_ack_close", {{"requestId", expected_id}}));

    // A repeated close that cannot make a new id drops the old request silently.
    clock.advance(std::chrono::seconds(2));
    // Two seconds are past the 1.5 s limit, so this close tries to replace the request and needs a
    // second id, which the source refuses.
    shell.window_close->handle_close_request(*shell.app);
    shell.app->drain();
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    EXPECT_TRUE(shell.events("desktop:close-cancelled").empty());

    // A fresh close without an id is ignored: nothing announced, the window stays.
    (void)shell.main()->show();
    shell.window_close->handle_close_request(*shell.app);
    shell.app->drain();
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    // The one event is from the very first close.
    EXPECT_EQ(shell.events("desktop:close-requested").size(), 1u);
    EXPECT_TRUE(shell.main()->snapshot().visible);
    EXPECT_FALSE(shell.quitting->load());
    EXPECT_TRUE(shell.app->open_dialogs().empty());
}

TEST(CloseFailures, DecisionForAVanishedWindowClearsTheRequest)
{
    Shell shell({.tray = true, .clock = &lasting_clock()});
    shell.bind();
    shell.window_close->handle_close_request(*shell.app);
    shell.app->drain();
    std::string const id = shell.window_close->pending_close()->request_id;
    // Another window keeps the last-window exit out of the way.
    framework::WindowOptions other;
    other.label = "other";
    // Created before the main window is destroyed, since otherwise that would leave no window
    // open.
    ASSERT_TRUE(shell.app->create_window(other));
    // Calls invoke and does not drain, unlike the respond helper. The answer is taken while the
    // window still exists, the window is destroyed next, and only the drain below carries out the
    // decision. Draining earlier would simply quit.
    auto reply = shell.invoke("desktop_respond_close", {{"requestId", id}, {"action", "quit"}, {"remember", true}});
    ASSERT_TRUE(reply.answered());
    ASSERT_TRUE(shell.main()->destroy());
    shell.app->drain();
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    EXPECT_FALSE(shell.quitting->load());
    // The answer asked to be remembered, but a decision that could not be carried out must not be
    // stored either.
    EXPECT_FALSE(shell.close_preferences->snapshot().is_explicit);
}

} // namespace
} // namespace shelltest
