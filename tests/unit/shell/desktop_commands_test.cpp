// Bodies of the desktop_* commands: their replies key by key, the words they
// accept and the order in which they apply what they were given.

#include <gtest/gtest.h>

#include <limits>

#include "desktop/desktop_commands.h"
#include "ipc/page_events.h"
#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

// Shared by a wrong id and by an answer given twice, so the page cannot tell the two refusals
// apart by their text.
std::string const stale_choice = "此选择已失效，或并非来自当前桌面页面。";
// Has to contain letters: the test below upper-cases it and expects the result to count as a
// different id.
std::string const prompt = "0123456789abcdef0123456789abcdef";

// The reply is compared as dumped text, so the order of the keys and the form of numbers (1.0, not
// 1) count as well as the values. A field that is added, renamed or moved breaks each of the
// cases.
TEST(BootstrapState, RepliesEveryFieldInOrder)
{
    struct Case {
        ShellOptions options;
        char const* capabilities;
        char const* smoke;
    };
    // Against the default options, smoke mode turns only "drop" off and the tray option turns only
    // "tray" on. The other capabilities stay as they are in the first row.
    Case const cases[] = {
        {{}, R"({"titlebar":false,"tray":false,"pin":true,"keepAwake":true,"zoom":true,"drop":true,)"
             R"("notices":true,"close":true,"snapLayouts":false,"pickers":true})",
         "false"},
        {{.smoke = true}, R"({"titlebar":false,"tray":false,"pin":true,"keepAwake":true,"zoom":true,"drop":false,)"
                          R"("notices":true,"close":true,"snapLayouts":false,"pickers":true})",
         "true"},
        {{.tray = true}, R"({"titlebar":false,"tray":true,"pin":true,"keepAwake":true,"zoom":true,"drop":true,)"
                         R"("notices":true,"close":true,"snapLayouts":false,"pickers":true})",
         "false"},
    };
    for (auto const& c : cases) {
        Shell shell(c.options);
        auto reply = shell.call("desktop_bootstrap_state");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(reply->dump(), std::string(R"({"capabilities":)") + c.capabilities +
                                     R"(,"platform":"linux","version":"0.2.13","smoke":)" + c.smoke +
                                     R"(,"connection":{"state":"connecting","title":"正在打开工作台",)"
                                     R"("message":"正在核对本地服务与工作区。"},"closeBehavior":{"behavior":"ask",)"
                                     R"("revision":0},"appearance":{"preference":"system","resolved":"light",)"
                                     R"("zoom":1.0},"maximized":false,"alwaysOnTop":false,"keepAwake":"off"})");
    }
}

// The state is changed by three routes here: through commands, on the window itself and in the
// shared connection state. The reply has to show all of them, so it cannot be built once at start
// and kept.
TEST(BootstrapState, ReflectsChangesMadeSince)
{
    Shell shell;
    ASSERT_TRUE(shell.call("desktop_set_appearance", {{"preference", "dark"}, {"resolved", "dark"}, {"uiZoom", 1.25}}));
    // Choosing a close behavior also moves its revision from 0 to 1, which the reply is expected
    // to show below.
    ASSERT_TRUE(shell.call("desktop_set_window_prefs",
                           {{"alwaysOnTop", true}, {"keepAwake", "on"}, {"closeBehavior", "tray"}}));
    // Maximized directly and not by a command, so no command has had the chance to record it.
    ASSERT_TRUE(shell.main()->maximize());
    store_connection_state(*shell.state, ConnectionState{ConnectionState::Error{"暂时无法打开工作台", "坏了。"}});
    auto reply = shell.call("desktop_bootstrap_state");
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["connection"].dump(), R"({"state":"error","title":"暂时无法打开工作台","message":"坏了。"})");
    EXPECT_EQ((*reply)["closeBehavior"].dump(), R"({"behavior":"tray","revision":1})");
    EXPECT_EQ((*reply)["appearance"].dump(), R"({"preference":"dark","resolved":"dark","zoom":1.25})");
    EXPECT_EQ((*reply)["maximized"], true);
    EXPECT_EQ((*reply)["alwaysOnTop"], true);
    EXPECT_EQ((*reply)["keepAwake"], "on");
}

// Readiness never fails over an unknown word. If both words are accepted, the theme reaches the
// window, the appearance file is written and the zoom is set. If either is refused, the reply is
// still null and only the zoom is applied. The zoom is held between 0.8 and 1.5 in both paths: 3
// becomes 1.5, while 0.1 and -2 become 0.8.
TEST(AppReady, ValidWordsApplyTheAppearanceOtherwiseOnlyTheLimitedZoom)
{
    struct Case {
        char const* theme;
        char const* preference;
        double zoom;
        bool full; // the theme reaches the window
        double webview_zoom;
    };
    // Surrounding white space is dropped, including a tab and the wide space U+3000, but case
    // counts: "Dark" is refused in either position. The two lists differ, since "system" is a
    // preference and not a theme.
    Case const cases[] = {
        {"dark", "dark", 1.2, true, 1.2},
        {" dark ", "\u3000dark\t", 1.0, true, 1.0},
        {"dark", "dark", 3, true, 1.5},
        {"Dark", "dark", 1.2, false, 1.2},
        {"dark", "Dark", 3, false, 1.5},
        {"dim", "system", 0.1, false, 0.8},
        {"dark", "auto", -2, false, 0.8},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.theme) + "/" + c.preference);
        Shell shell;
        auto reply = shell.call("desktop_app_ready", {{"theme", c.theme}, {"themePreference", c.preference}, {"uiZoom", c.zoom}});
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, Json(nullptr));
        EXPECT_DOUBLE_EQ(*shell.webview()->zoom(), c.webview_zoom);
        auto const window = shell.main()->snapshot();
        // Works as a two-way check because each accepted row asks for dark: a refused row must
        // leave the window on some other theme.
        EXPECT_EQ(window.theme == framework::Theme::Dark, c.full);
        // A refused word must not leave a file behind, or the next start could pick up an
        // appearance that was never applied.
        EXPECT_EQ(std::filesystem::exists(shell.dir / "desktop-appearance.json"), c.full);
        // Not in smoke mode the ready page reveals the window.
        EXPECT_TRUE(window.visible);
        EXPECT_TRUE(shell.reveal->revealed.load());
    }
}

// Three things must hold before the command goes out: the connection is established, the call
// carries smokeDomReady as true, and nothing was sent before. The calls below take these
// conditions one at a time.
TEST(AppReady, SmokeSendsPageReadyOnceAndOnlyWhenConnectedAndDomReady)
{
    Shell shell({.smoke = true});
    Json const base = {{"theme", "light"}, {"themePreference", "system"}, {"uiZoom", 1}};
    Json ready = base;
    ready["smokeDomReady"] = true;

    // This early call must not use up the single sending, otherwise the complete call further down
    // would stay silent.
    ASSERT_TRUE(shell.call("desktop_app_ready", ready));
    EXPECT_TRUE(shell.sent().empty()) << "not connected yet";

    store_connection_state(*shell.state,
                           ConnectionState{ConnectionState::Connected{"http://127.0.0.1:43117", std::string(64, 'a'),
                                                                      "svc-1", ServiceMode::Owned}});
    ASSERT_TRUE(shell.call("desktop_app_ready", base));
    EXPECT_TRUE(shell.sent().empty()) << "smokeDomReady absent";
    ASSERT_TRUE(shell.call("desktop_app_ready", ready));
    // Repeats the complete call on purpose; the count of one below covers both calls.
    ASSERT_TRUE(shell.call("desktop_app_ready", ready));
    auto const sent = shell.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<SupervisorCommand::PageReady>(sent[0].value));
    // In smoke mode the page's readiness does not reveal the window.
    EXPECT_FALSE(shell.reveal->revealed.load());
}

// An answer counts only if its id equals the pending one exactly. Accepting it clears the prompt,
// returns the connection to "connecting", tells the page and passes the choice to the supervisor.
TEST(ChooseExistingService, AcceptsTheExactPendingPromptOnce)
{
    Shell shell;
    shell.pending_prompt->store(prompt);
    std::string upper = prompt;
    // The cast is needed because std::toupper has undefined behavior for negative char values
    // other than EOF.
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The near misses are another case, 31 characters, 33 characters, and the right length with a
    // last character that is not a hex digit.
    for (std::string const& wrong : {upper, prompt.substr(1), prompt + "0", std::string("0123456789abcdef0123456789abcdeg")}) {
        auto reply = shell.call("desktop_choose_existing_service", {{"promptId", wrong}, {"useExisting", true}});
        ASSERT_FALSE(reply) << wrong;
        EXPECT_EQ(reply.error(), stale_choice);
    }
    // Refused ids leave the prompt pending; if they cleared it, one wrong call would block the
    // right answer.
    EXPECT_EQ(shell.pending_prompt->snapshot(), prompt);

    // Declining is an answer like any other: false uses up the prompt and is handed on to the
    // supervisor unchanged.
    auto accepted = shell.call("desktop_choose_existing_service", {{"promptId", prompt}, {"useExisting", false}});
    ASSERT_TRUE(accepted) << accepted.error();
    EXPECT_EQ(*accepted, Json(nullptr));
    EXPECT_EQ(shell.pending_prompt->snapshot(), std::nullopt);
    EXPECT_EQ(serialize_connection_state(connection_snapshot(*shell.state)),
              R"({"state":"connecting","title":"正在打开工作台","message":"正在核对本地服务与工作区。"})");
    // One event, with the same JSON as the stored state, so the page and the shell agree.
    auto const events = shell.events("desktop:connection");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload.dump(), R"({"state":"connecting","title":"正在打开工作台","message":"正在核对本地服务与工作区。"})");
    auto const sent = shell.sent();
    ASSERT_EQ(sent.size(), 1u);
    auto const* choice = std::get_if<SupervisorCommand::ExistingServiceChoice>(&sent[0].value);
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->prompt_id, prompt);
    EXPECT_FALSE(choice->use_existing);

    auto again = shell.call("desktop_choose_existing_service", {{"promptId", prompt}, {"useExisting", false}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), stale_choice);
    // Empty although a choice was sent earlier, because sent() above already took that command
    // out. Only a second sending would show up here.
    EXPECT_TRUE(shell.sent().empty());
}

// The prompt is cleared and the state set to "connecting" before the command is sent, and a failed
// sending undoes neither. Trying again with the same id would therefore be refused as stale.
TEST(ChooseExistingService, SupervisorGoneFailsButKeepsTheAcceptedAnswer)
{
    Shell shell;
    shell.pending_prompt->store(prompt);
    shell.supervisor.reset();
    auto reply = shell.call("desktop_choose_existing_service", {{"promptId", prompt}, {"useExisting", true}});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), "启动流程已经结束，请重新打开桌面。");
    EXPECT_EQ(shell.pending_prompt->snapshot(), std::nullopt);
    EXPECT_EQ(connection_snapshot(*shell.state).state_name(), "connecting");
}

// The order is pinning, then keep-awake, then close behavior. Each step takes effect before the
// next word is checked, and an error does not roll back the steps before it, so a failed call can
// leave the window changed.
TEST(WindowPrefs, AppliesInOrderAndStopsAtTheFirstError)
{
    Shell shell;
    // With no arguments nothing is changed, and the reply serves as a way to read the current
    // preferences.
    auto empty = shell.call("desktop_set_window_prefs");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->dump(), R"({"alwaysOnTop":false,"keepAwake":"off","closeBehavior":"ask","revision":0})");

    // The close behavior is not trimmed, so the leading blank makes it unknown. The keep-awake
    // word is trimmed: " auto\n" is accepted further down.
    auto pinned = shell.call("desktop_set_window_prefs", {{"alwaysOnTop", true}, {"closeBehavior", " tray"}});
    ASSERT_FALSE(pinned);
    EXPECT_EQ(pinned.error(), "不支持的关闭行为。");
    EXPECT_TRUE(shell.main()->snapshot().always_on_top);
    EXPECT_TRUE(shell.state->always_on_top.load());

    auto sleepy = shell.call("desktop_set_window_prefs",
                             {{"alwaysOnTop", false}, {"keepAwake", "sometimes"}, {"closeBehavior", "quit"}});
    ASSERT_FALSE(sleepy);
    EXPECT_EQ(sleepy.error(), "不支持的防休眠模式。");
    EXPECT_FALSE(shell.main()->snapshot().always_on_top);
    // "quit" is a valid word, but the keep-awake error came first, so it was never applied.
    EXPECT_EQ(shell.close_preferences->snapshot().behavior, CloseBehavior::Ask);

    auto applied = shell.call("desktop_set_window_prefs", {{"keepAwake", " auto\n"}, {"closeBehavior", "quit"}});
    ASSERT_TRUE(applied) << applied.error();
    // The revision is 1 and not 3: the two failed calls did not count, only the change that was
    // saved.
    EXPECT_EQ(applied->dump(), R"({"alwaysOnTop":false,"keepAwake":"auto","closeBehavior":"quit","revision":1})");
    EXPECT_EQ(read_text(shell.dir / "desktop-close-behavior.json"), R"({"behavior":"quit"})");
    // The caller learns the new values from the reply, so no event is sent for them.
    EXPECT_TRUE(shell.events("desktop:prefs-changed").empty());
}

// The first half fails at the window, the second at the file. In both, the shell's own state must
// stay at what was really achieved.
TEST(WindowPrefs, FailuresOfTheWindowAndTheFileHaveTheirOwnTexts)
{
    Shell shell;
    shell.app->fail("window.set_always_on_top");
    auto pin = shell.call("desktop_set_window_prefs", {{"alwaysOnTop", true}, {"keepAwake", "on"}});
    ASSERT_FALSE(pin);
    EXPECT_EQ(pin.error(), "无法更新窗口置顶状态。");
    // The flag follows the window: it is set only after the window took the change. Keep-awake
    // comes later in the order and is not reached, so it stays "off".
    EXPECT_FALSE(shell.state->always_on_top.load());
    EXPECT_EQ(keep_awake_mode_text(shell.state->keep_awake_mode.snapshot()), "off");
    shell.app->heal("window.set_always_on_top");

    // A directory under the file's name makes the saving fail without any change to permissions.
    std::filesystem::create_directory(shell.dir / "desktop-close-behavior.json");
    auto save = shell.call("desktop_set_window_prefs", {{"closeBehavior", "tray"}});
    ASSERT_FALSE(save);
    EXPECT_EQ(save.error(), "无法保存关闭偏好。");
    // An unsaved choice does not raise the revision.
    EXPECT_EQ(shell.close_preferences->snapshot().revision, 0u);
}

// Unlike desktop_app_ready, this command reports an unknown word as an error and writes nothing.
TEST(SetAppearance, RefusesUnknownWords)
{
    struct Case {
        char const* preference;
        char const* resolved;
        std::optional<std::string> error;
    };
    // "system" is allowed as a preference but not as the resolved mode, which has to be light or
    // dark. The last row shows that blanks are trimmed before the word is stored.
    Case const cases[] = {
        {"auto", "dark", "不支持的主题偏好设置。"},
        {"DARK", "dark", "不支持的主题偏好设置。"},
        {"system", "system", "不支持的主题模式。"},
        {"system", "", "不支持的主题模式。"},
        {" light ", " dark ", std::nullopt},
    };
    for (auto const& c : cases) {
        Shell shell;
        auto reply = shell.call("desktop_set_appearance", {{"preference", c.preference}, {"resolved", c.resolved}, {"uiZoom", 1}});
        if (c.error) {
            ASSERT_FALSE(reply) << c.preference;
            EXPECT_EQ(reply.error(), *c.error);
            EXPECT_FALSE(std::filesystem::exists(shell.dir / "desktop-appearance.json"));
        } else {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(read_text(shell.dir / "desktop-appearance.json"),
                      R"({"appearance":{"preference":"light","resolved":"dark"},"zoom":1.0})");
        }
    }
    Shell shell;
    // Called directly because JSON has no way to write NaN. NaN is refused outright: it compares
    // false with both limits, so it cannot be brought into range like 3 or 0.1.
    auto nan = handle_set_appearance(*shell.app, *shell.webview(), *shell.state, "dark", "dark",
                                     std::numeric_limits<double>::quiet_NaN());
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error(), "无效的界面缩放比例。");
}

// The action is checked even if no request with this id is open, so an unknown word is an error in
// any case. Blanks around a word are dropped; case and extra characters are not forgiven.
TEST(RespondClose, RefusesUnknownActions)
{
    Shell shell;
    for (char const* action : {"Quit", "hide", "", "tray-"}) {
        auto reply = shell.call("desktop_respond_close", {{"requestId", "r"}, {"action", action}, {"remember", false}});
        ASSERT_FALSE(reply) << action;
        EXPECT_EQ(reply.error(), "不支持的关闭操作。");
    }
    // No open request: a valid answer is accepted and changes nothing.
    EXPECT_EQ(shell.call("desktop_respond_close", {{"requestId", "r"}, {"action", " quit "}, {"remember", true}}),
              Json(nullptr));
    EXPECT_FALSE(shell.quitting->load());
}

// There is no drop object in smoke mode, yet the command succeeds, so the page can send its
// context without knowing the mode.
TEST(SmokeMode, DropContextIsIgnored)
{
    Shell shell({.smoke = true});
    EXPECT_EQ(shell.call("desktop_set_drop_context", {{"context", {{"projectId", "p"}, {"workspace", nullptr}, {"canAttachFiles", true}}}}),
              Json(nullptr));
    EXPECT_EQ(shell.drop, nullptr);
}

} // namespace
} // namespace shelltest

namespace shelltest {
namespace {

// An exception that leaves the write callback marks the guard as poisoned. It also passes through
// write(), hence the catch here. A failed ASSERT ends only this helper, not the test that called
// it.
template <class T>
void poison(Guarded<T>& guarded)
{
    try {
        guarded.write([](T&) { throw std::runtime_error("poisoned for the test"); });
    } catch (std::runtime_error const&) {
    }
    ASSERT_TRUE(guarded.is_poisoned());
}

// After poisoning, reads fall back to defaults, while a write either reports its own text or is
// passed over, depending on the command.
TEST(PoisonedLocks, ReadersUseDefaultsAndWritersReportTheirTexts)
{
    Shell shell;
    // Values other than the defaults are set first; otherwise "off" and "system" below could not
    // be told from values that were still readable.
    ASSERT_TRUE(shell.call("desktop_set_window_prefs", {{"keepAwake", "on"}}));
    ASSERT_TRUE(shell.call("desktop_set_appearance", {{"preference", "dark"}, {"resolved", "dark"}, {"uiZoom", 1.2}}));
    poison(shell.state->appearance);
    poison(shell.state->connection);
    poison(shell.state->keep_awake_mode);
    poison(shell.state->dock_attention);
    poison(*shell.pending_prompt);

    auto bootstrap = shell.call("desktop_bootstrap_state");
    ASSERT_TRUE(bootstrap) << bootstrap.error();
    EXPECT_EQ((*bootstrap)["appearance"].dump(), R"({"preference":"system","resolved":"light","zoom":1.0})");
    EXPECT_EQ((*bootstrap)["connection"]["state"], "connecting");
    EXPECT_EQ((*bootstrap)["keepAwake"], "off");

    auto appearance = shell.call("desktop_set_appearance", {{"preference", "light"}, {"resolved", "light"}, {"uiZoom", 1}});
    ASSERT_FALSE(appearance);
    EXPECT_EQ(appearance.error(), "无法更新外观状态。");

    // Readiness still limits and applies the zoom.
    ASSERT_TRUE(shell.call("desktop_app_ready", {{"theme", "light"}, {"themePreference", "light"}, {"uiZoom", 9}}));
    // The zoom does not depend on the poisoned appearance, and the limit still holds: 9 becomes
    // 1.5.
    EXPECT_DOUBLE_EQ(*shell.webview()->zoom(), 1.5);
    // Dark is left from the call made before the poisoning. Both words were valid this time, but
    // the appearance could not be stored, so the window keeps its theme.
    EXPECT_EQ(shell.main()->snapshot().theme, framework::Theme::Dark) << "the appearance itself is left alone";

    auto prompt = shell.call("desktop_choose_existing_service", {{"promptId", std::string(32, 'a')}, {"useExisting", true}});
    ASSERT_FALSE(prompt);
    // A prompt that cannot be read has its own text, different from the one for a stale choice.
    EXPECT_EQ(prompt.error(), "无法核对当前选择。");

    // The poisoned dock attention does not make the metrics fail.
    EXPECT_TRUE(shell.call("desktop_set_shell_metrics",
                           {{"activeAgents", 1}, {"attentionCount", 1}, {"attentionUrgent", true}, {"attentionFailures", 0}}));
    auto prefs = shell.call("desktop_set_window_prefs", {{"keepAwake", "auto"}});
    ASSERT_TRUE(prefs) << prefs.error();
    // The call succeeds, but the reply shows the default that can be read, not the "auto" that was
    // asked for.
    EXPECT_EQ((*prefs)["keepAwake"], "off");
}

} // namespace
} // namespace shelltest
