// What each supervisor report turns into: stored state, event, title, shared
// slots, binding, legacy navigation, reveal and exit.

#include <gtest/gtest.h>

#include "main/presenter.h"
#include "unit/shell/shell_fixture.h"
#include "window/window_title.h"

namespace shelltest {
namespace {

// Feeds supervisor reports one at a time into apply_connection_state and checks what each leaves
// behind: the stored state, the events sent to the page, the window title, the shared origins and
// endpoint, the service binding, and exit. The fixture builds a PresenterContext over a Shell, and
// its apply() drains the app before anything is read. Reports build on each other, since a
// connected service is bound and later notices, endings and exits turn out differently because of
// it. The expected JSON is compared as text, so the order of the keys matters too.
std::string const token(64, 'a');

class Presenter : public ::testing::Test {
protected:
    explicit Presenter(ShellOptions options = {}) : shell(options)
    {
        // Built in the constructor body, after the shell and both origins exist. The context works
        // on the same objects as the fixture, which lets a test change or read them directly.
        context = std::make_unique<PresenterContext>(PresenterContext{
            .app = shell.app,
            .supervisor_commands = shell.commands,
            .window_close = shell.window_close,
            .pending_prompt = shell.pending_prompt,
            .link_origin = link_origin,
            .endpoint_slot = shell.endpoint_slot,
            .navigation_origin = navigation_origin,
            .desktop_state = shell.state,
            .reveal = shell.reveal,
            .quitting = shell.quitting,
            .probe_build_endpoint = [this](ServiceEndpoint const&) {
                ++probes;
                return probe_confirms;
            },
        });
    }

    void report(ServiceEvent::Connected connected) { apply({connected}); }
    // The drain runs work that the report queued on the app, such as events and title changes, so
    // tests can check right after the call.
    void apply(ServiceEvent const& event)
    {
        apply_connection_state(*context, event);
        shell.app->drain();
    }
    std::string stored() const { return serialize_connection_state(connection_snapshot(*shell.state)); }
    // Returns the payloads since the Shell was created, oldest first. Tests that send several
    // reports look at back() or compare sizes.
    std::vector<std::string> sent_states() const
    {
        std::vector<std::string> out;
        for (auto const& event : shell.events("desktop:connection"))
            out.push_back(event.payload.dump());
        return out;
    }
    std::string title() const { return shell.main()->snapshot().title; }
    // Exit may come some time after the report, so this waits for it first and then compares the
    // code.
    bool exited_with(int code)
    {
        return eventually(*shell.app, [&] { return shell.app->exited(); }) && shell.app->exit_code() == code;
    }

    Shell shell;
    std::shared_ptr<LinkPolicyOrigin> link_origin = std::make_shared<LinkPolicyOrigin>();
    std::shared_ptr<NavigationOrigin> navigation_origin = std::make_shared<NavigationOrigin>();
    std::unique_ptr<PresenterContext> context;
    bool probe_confirms = true;
    int probes = 0;
};

// Spells out the connected state for the default endpoint(): port 43117, service svc-1 and the
// 64-character token. The mode is the one part that varies.
std::string connected_json(std::string const& mode)
{
    return R"({"state":"connected","apiOrigin":"http://127.0.0.1:43117","token":")" + token +
           R"(","serviceId":"svc-1","mode":")" + mode + R"("})";
}

TEST_F(Presenter, ConnectedStoresSendsAndTitlesWithoutRevealing)
{
    struct Case {
        ServiceMode mode;
        char const* mode_text;
        char const* title;
        int probes;
    };
    // The mode decides the title suffix and whether the build is probed. An existing service that
    // is unverified is asked once, the other two modes not at all.
    Case const cases[] = {
        {ServiceMode::Owned, "owned", "Tessoric", 0},
        {ServiceMode::Existing, "existing", "Tessoric — 已连接现有后台", 0},
        {ServiceMode::ExistingUnverified, "existing_unverified", "Tessoric — 使用版本未匹配的现有后台", 1},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.mode_text);
        probes = 0;
        // An old prompt and an old navigation origin are put in place for each mode, so the checks
        // below show that connecting clears them and does not just find them empty.
        shell.pending_prompt->store("0123456789abcdef0123456789abcdef");
        navigation_origin->origin.store(std::string("http://127.0.0.1:1"));
        report({endpoint(), c.mode});
        EXPECT_EQ(probes, c.probes);
        EXPECT_EQ(stored(), connected_json(c.mode_text));
        ASSERT_FALSE(sent_states().empty());
        EXPECT_EQ(sent_states().back(), connected_json(c.mode_text));
        EXPECT_EQ(title(), c.title);
        // Connecting leaves a hidden window hidden.
        EXPECT_FALSE(shell.main()->snapshot().visible);
        EXPECT_EQ(shell.pending_prompt->snapshot(), std::nullopt);
        EXPECT_EQ(link_origin->origin.snapshot(), "http://127.0.0.1:43117");
        EXPECT_EQ(navigation_origin->origin.snapshot(), std::nullopt);
        EXPECT_EQ(shell.endpoint_slot->endpoint.snapshot()->service_id, "svc-1");
        EXPECT_EQ(shell.window_close->service_mode(), c.mode);
        // The app page stays in place and learns of the service through the event, not through a
        // navigation.
        EXPECT_EQ(shell.webview()->url(), std::string(app_page));
    }
}

TEST_F(Presenter, UnconfirmedServiceIsShownThroughLegacyNavigation)
{
    // With the probe answering no, the same report takes the other route: the web view itself goes
    // to the service page.
    probe_confirms = false;
    report({endpoint(), ServiceMode::ExistingUnverified});
    // The stored state remains "connecting" and no event is sent, because the app page is being
    // left.
    EXPECT_EQ(stored(), R"({"state":"connecting","title":"正在打开工作台","message":"正在核对本地服务与工作区。"})");
    EXPECT_TRUE(sent_states().empty());
    EXPECT_EQ(shell.webview()->url(), std::string(service_page) + "#token=" + token);
    // The origin is stored without the trailing slash. It has to be set for the navigation guard
    // to accept the service page.
    EXPECT_EQ(navigation_origin->origin.snapshot(), "http://127.0.0.1:43117");
    EXPECT_TRUE(shell.window_close->is_bound_service("svc-1"));
    EXPECT_EQ(title(), "Tessoric — 使用版本未匹配的现有后台");
    EXPECT_TRUE(shell.main()->snapshot().visible);
    EXPECT_TRUE(shell.sent().empty());
}

TEST_F(Presenter, LegacyNavigationUsesTheNormalisedServiceUrl)
{
    probe_confirms = false;
    report({endpoint("svc-1", "http://127.0.0.1:80/"), ServiceMode::ExistingUnverified});
    // Port 80 is the default for http and drops out when the URL is normalised. Both stored
    // origins use the same short form, so later comparisons with normalised URLs match.
    EXPECT_EQ(shell.webview()->url(), "http://127.0.0.1/#token=" + token);
    EXPECT_EQ(navigation_origin->origin.snapshot(), "http://127.0.0.1");
    EXPECT_EQ(link_origin->origin.snapshot(), "http://127.0.0.1");
}

TEST_F(Presenter, RefusedLegacyNavigationRollsBackAndTellsTheSupervisor)
{
    // Both rounds run on the same Shell: the first with nothing bound, the second after svc-0 on
    // port 40000 has been connected.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held ? "a service was bound" : "nothing bound");
        Shell& s = shell;
        if (held) {
            report({endpoint("svc-0", "http://127.0.0.1:40000/"), ServiceMode::Owned});
            // Reading the sent commands also takes them out, so the count of one further down
            // covers the failed navigation alone.
            s.sent();
        }
        probe_confirms = false;
        s.app->fail("webview.navigate");
        testing::internal::CaptureStderr();
        report({endpoint(), ServiceMode::ExistingUnverified});
        std::string const log = testing::internal::GetCapturedStderr();
        s.app->heal("webview.navigate");
        probe_confirms = true;

        EXPECT_EQ(log, "Tessoric Desktop: legacy workbench navigation failed: webview.navigate failed\n");
        // The token is part of the URL that could not be opened, so the log must not repeat it.
        EXPECT_EQ(log.find(token), std::string::npos);
        EXPECT_EQ(navigation_origin->origin.snapshot(), std::nullopt);
        // The link origin goes back to its earlier value: empty in the first round, the origin of
        // svc-0 in the second. The navigation origin is cleared in both.
        EXPECT_EQ(link_origin->origin.snapshot(), held ? "http://127.0.0.1:40000" : "");
        // Held: the close controller is bound to the new service, and the slot keeps its endpoint.
        auto const slot = s.endpoint_slot->endpoint.snapshot();
        EXPECT_EQ(slot ? slot->service_id : "", held ? "svc-1" : "");
        EXPECT_EQ(s.window_close->is_bound_service("svc-1"), held);
        EXPECT_TRUE(s.main()->snapshot().visible);
        auto const sent = s.sent();
        ASSERT_EQ(sent.size(), 1u);
        // The supervisor is told through exactly one command that the page could not be shown, and
        // the window is revealed on the unchanged app page.
        EXPECT_TRUE(std::holds_alternative<SupervisorCommand::PageUnavailable>(sent[0].value));
        EXPECT_EQ(s.webview()->url(), std::string(app_page));
    }
}

TEST(PresenterText, NavigationErrorsAreCutBeforeAnyUrlOrToken)
{
    struct Case {
        char const* raw;
        char const* logged;
    };
    // The text is cut at the first URL or "token=", whichever comes first, and then trimmed. If
    // nothing is left, a fixed phrase stands in, so the log line is not empty.
    Case const cases[] = {
        {"load failed for http://127.0.0.1:5/#token=abc", "load failed for"},
        {"refused token=abc http://x", "refused"},
        {"  \t", "navigation error"},
        {"http://127.0.0.1/", "navigation error"},
        {"  blocked by policy  ", "blocked by policy"},
    };
    for (auto const& c : cases)
        EXPECT_EQ(clean_navigation_error(c.raw), c.logged) << c.raw;

    // Only the first version is removed and the later one stays. Another version number, 0.2.12,
    // is left untouched.
    EXPECT_EQ(strip_title_version("Tessoric 0.2.13 — x — Tessoric 0.2.13"), "Tessoric — x — Tessoric 0.2.13");
    EXPECT_EQ(strip_title_version("Tessoric 0.2.12"), "Tessoric 0.2.12");
}

TEST_F(Presenter, InstallationCheckAsksThePageAndReveals)
{
    std::string const id = "0123456789abcdef0123456789abcdef";
    apply({ServiceEvent::InstallationCheck{id, WebVersionMatch::different}});
    // The same id goes into the pending prompt and, as promptId, to the page, so both sides refer
    // to one question.
    EXPECT_EQ(shell.pending_prompt->snapshot(), id);
    // The message is made of a sentence chosen by the match result, followed by a fixed paragraph.
    std::string const expected =
        R"({"state":"installation_check","promptId":")" + id +
        R"(","title":"后台版本需要核对","message":"现有后台的程序版本或页面资源与此安装包不同。)" +
        std::string(installation_check_paragraph) + R"(","matched":"different","version":"0.2.13"})";
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(sent_states(), std::vector<std::string>{expected});
    EXPECT_EQ(title(), "Tessoric — 后台版本需要核对");
    EXPECT_TRUE(shell.main()->snapshot().visible);

    apply({ServiceEvent::InstallationCheck{id, WebVersionMatch::unverified}});
    // The search text runs past the first sentence into the paragraph after it, so it checks the
    // unverified wording and the join together.
    EXPECT_NE(stored().find("无法核对现有后台的版本；它可能来自较早的安装或其他启动入口。 当前安装为"), std::string::npos);
}

TEST_F(Presenter, NoticesByTitle)
{
    // Message first, title second. The title selects the state: this one gives recovering, while
    // the two used further down give connecting and error.
    apply({ServiceEvent::Notice{"稍候。", "正在恢复本地服务"}});
    EXPECT_EQ(stored(), R"({"state":"recovering","title":"正在恢复本地服务","message":"稍候。"})");
    EXPECT_EQ(title(), "") << "no title while nothing holds the shell open";
    EXPECT_TRUE(shell.main()->snapshot().visible);

    report({endpoint(), ServiceMode::Owned});
    shell.pending_prompt->store("0123456789abcdef0123456789abcdef");
    apply({ServiceEvent::Notice{"服务意外结束。", "正在恢复本地服务"}});
    // previousServiceId appears now because svc-1 was connected before. The first recovering
    // notice had no earlier service and left the field out.
    EXPECT_EQ(stored(), R"({"state":"recovering","previousServiceId":"svc-1","title":"正在恢复本地服务","message":"服务意外结束。"})");
    EXPECT_EQ(title(), "Tessoric — 正在恢复本地服务");
    // A notice replaces an open prompt on the page, so the pending id is dropped with it.
    EXPECT_EQ(shell.pending_prompt->snapshot(), std::nullopt);

    apply({ServiceEvent::Notice{"正在启动。", "正在打开工作台"}});
    EXPECT_EQ(stored(), R"({"state":"connecting","title":"正在打开工作台","message":"正在启动。"})");

    apply({ServiceEvent::Notice{"端口被占用。", "暂时无法打开工作台"}});
    EXPECT_EQ(stored(), R"({"state":"error","title":"暂时无法打开工作台","message":"端口被占用。"})");
    EXPECT_EQ(title(), "Tessoric — 暂时无法打开工作台");
    EXPECT_EQ(sent_states().back(), stored());
}

TEST_F(Presenter, EndedKeepsThePageAndUsesTheLastErrorOnce)
{
    report({endpoint(), ServiceMode::Owned});
    // The message of this error is remembered and becomes the text of the next ending.
    apply({ServiceEvent::Notice{"端口被占用。", "暂时无法打开工作台"}});
    apply({ServiceEvent::Ended{"svc-1", 1}});
    EXPECT_EQ(stored(),
              R"({"state":"ended","serviceId":"svc-1","code":"1","title":"后台已结束，页面保留","message":"端口被占用。"})");
    EXPECT_EQ(title(), "Tessoric — 后台已结束，页面保留");
    // The endpoint and the link origin are cleared with the service, but the shell keeps running
    // so that the page content is not lost.
    EXPECT_EQ(shell.endpoint_slot->endpoint.snapshot(), std::nullopt);
    EXPECT_EQ(link_origin->origin.snapshot(), "");
    EXPECT_FALSE(shell.app->exited());

    // The remembered error was used up by the first ending, so the same report now gets the
    // general text.
    apply({ServiceEvent::Ended{"svc-1", 1}});
    EXPECT_EQ(stored(), R"({"state":"ended","serviceId":"svc-1","code":"1","title":"后台已结束，页面保留",)"
                        R"("message":"本地服务已结束。当前页面内容保留，请先核对未提交内容。"})");
    // Exit code 0 has its own wording for a normal end. The code is sent as text in each of these
    // states.
    apply({ServiceEvent::Ended{"svc-1", 0}});
    EXPECT_EQ(stored(), R"({"state":"ended","serviceId":"svc-1","code":"0","title":"后台已结束，页面保留",)"
                        R"("message":"本地服务已正常结束。当前页面内容保留，可关闭窗口或重新打开工作台。"})");

    // A report about another service changes nothing.
    std::size_t const before = sent_states().size();
    report({endpoint("svc-2"), ServiceMode::Owned});
    std::string const connected = stored();
    apply({ServiceEvent::Ended{"svc-9", 1}});
    EXPECT_EQ(stored(), connected);
    // The one extra event is the connection of svc-2. The ending of svc-9, which is not the bound
    // service, adds none.
    EXPECT_EQ(sent_states().size(), before + 1);
    EXPECT_EQ(shell.endpoint_slot->endpoint.snapshot()->service_id, "svc-2");
}

TEST_F(Presenter, EndedWhileNothingHoldsTheShellExitsWithOne)
{
    // The service ended with code 0, yet the shell exits with 1, since there is no service or page
    // left to stay open for.
    apply({ServiceEvent::Ended{"svc-1", 0}});
    EXPECT_TRUE(exited_with(1));
}

class SmokePresenter : public Presenter {
protected:
    // The option is passed up to the base constructor because the Shell is built there and takes
    // its options at that point.
    SmokePresenter() : Presenter({.smoke = true}) {}
};

TEST_F(SmokePresenter, EndedInSmokeModeExitsWithOne)
{
    // A service is bound here, which in the normal mode keeps the shell running after an ending.
    // Smoke mode exits regardless, again with 1 in spite of the service's code 0.
    report({endpoint(), ServiceMode::Owned});
    apply({ServiceEvent::Ended{"svc-1", 0}});
    EXPECT_TRUE(exited_with(1));
}

TEST_F(Presenter, FinishedExitsWithItsCodeUnlessHeld)
{
    report({endpoint(), ServiceMode::Owned});
    apply({ServiceEvent::Finished{3}});
    EXPECT_FALSE(shell.app->exited()) << "a bound service holds the shell in the tray";

    Shell fresh;
    // Copies the context and replaces the app, the close controller and the desktop state with
    // those of a second Shell where nothing is bound. The other members still point to the first
    // Shell.
    PresenterContext unheld = *context;
    unheld.app = fresh.app;
    unheld.window_close = fresh.window_close;
    unheld.desktop_state = fresh.state;
    apply_connection_state(unheld, {ServiceEvent::Finished{3}});
    ASSERT_TRUE(eventually(*fresh.app, [&] { return fresh.app->exited(); }));
    // With nothing to hold the shell open, the code 3 from the report is passed on unchanged.
    EXPECT_EQ(fresh.app->exit_code(), 3);
}

TEST_F(Presenter, AfterQuittingOnlyFinishedCountsAndExitsWithZero)
{
    report({endpoint(), ServiceMode::Owned});
    std::string const before = stored();
    std::size_t const sent = sent_states().size();
    // Quitting begins after a service was connected, so the reports below have a state, a prompt
    // and a binding they could change.
    shell.window_close->begin_quit(*shell.app);
    shell.app->drain();
    apply({ServiceEvent::Notice{"端口被占用。", "暂时无法打开工作台"}});
    apply({ServiceEvent::InstallationCheck{"0123456789abcdef0123456789abcdef", WebVersionMatch::different}});
    apply({ServiceEvent::Ended{"svc-1", 1}});
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(sent_states().size(), sent);
    EXPECT_EQ(shell.pending_prompt->snapshot(), std::nullopt);
    EXPECT_FALSE(shell.app->exited());
    // Finished is what completes the quit. The exit code is 0 although the report says 1, because
    // the user's quit is an orderly end.
    apply({ServiceEvent::Finished{1}});
    EXPECT_TRUE(exited_with(0));
}

} // namespace
} // namespace shelltest
