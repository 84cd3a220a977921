// The page's command door: the guard, argument decoding and the table's names.

#include <gtest/gtest.h>

#include "desktop/dispatcher.h"
#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

// One text for each reason to refuse: the wrong or no webview, an address that cannot be read, and
// a page of another origin.
std::string const main_only = "桌面命令仅限主窗口调用。";
std::string const unreadable = "无法核对当前桌面页面。";
std::string const foreign = "此桌面命令仅允许来自本地桌面页面。";

// Gives the guard a label and an address without a running shell. The real fixture could not
// easily offer an unreadable address or a strange label. window() returns null, so the guard has
// to decide from the label and the address alone.
class StubWebView final : public framework::WebView {
public:
    StubWebView(std::string label, std::optional<std::string> url) : m_label(std::move(label)), m_url(std::move(url)) {}
    std::string const& label() const override { return m_label; }
    std::shared_ptr<framework::Window> window() const override { return nullptr; }
    framework::Result<std::string> url() const override
    {
        // An empty optional plays the part of a webview that fails to tell its address.
        if (!m_url)
            return std::unexpected(framework::Error{"no url"});
        return *m_url;
    }
    framework::Status navigate(std::string const&) override { return {}; }
    framework::Result<double> zoom() const override { return 1.0; }
    framework::Status set_zoom(double) override { return {}; }
    framework::Status set_background_color(framework::Color) override { return {}; }

private:
    std::string m_label;
    std::optional<std::string> m_url;
};

// An empty refusal means the call is admitted. The label must be exactly "main", and the address
// must have the right pair of scheme and host.
TEST(CommandGuard, AdmitsOnlyTheMainWebViewOnTheApplicationsOwnPage)
{
    struct Case {
        char const* label;
        std::optional<std::string> url;
        std::optional<std::string> refusal;
    };
    // The accepted pairs are tessoric with localhost, and http or https with tessoric.localhost.
    // Path, query and fragment do not matter, but a port or user information does. The host is
    // compared whole: evil.localhost and tessoric.localhost.example.com both contain an accepted
    // name and are still foreign.
    Case const cases[] = {
        {"main", "tessoric://localhost/index.html", std::nullopt},
        {"main", "tessoric://localhost/", std::nullopt},
        {"main", "http://tessoric.localhost/index.html", std::nullopt},
        {"main", "https://tessoric.localhost/#/route?x=1", std::nullopt},
        {"Main", "tessoric://localhost/index.html", main_only},
        {"main2", "tessoric://localhost/index.html", main_only},
        {"", "tessoric://localhost/index.html", main_only},
        {"main", std::nullopt, unreadable},
        {"main", "http://127.0.0.1:43117/#token=abc", foreign},
        {"main", "tessoric://localhost:8080/index.html", foreign},
        {"main", "tessoric://user@localhost/index.html", foreign},
        {"main", "tessoric://user:pw@localhost/index.html", foreign},
        {"main", "tessoric://evil.localhost/index.html", foreign},
        {"main", "http://localhost/index.html", foreign},
        {"main", "http://tessoric.localhost:8080/", foreign},
        {"main", "https://tessoric.localhost.example.com/", foreign},
        {"main", "file:///index.html", foreign},
        {"main", "about:blank", foreign},
    };
    for (auto const& c : cases) {
        StubWebView webview(c.label, c.url);
        EXPECT_EQ(authorize_desktop_command(&webview), c.refusal) << c.label << " " << c.url.value_or("<unreadable>");
    }
    // Without a webview the guard answers as for a wrong label and must not touch the pointer.
    EXPECT_EQ(authorize_desktop_command(nullptr), main_only);
}

// Each row sends one set of arguments to a real shell and names the key the error must mention.
// When several keys are bad, the first in the table's order is reported, not the first in the JSON
// text.
TEST(CommandDispatcher, DecodesArgumentsInTableOrderAndNamesTheFirstBadKey)
{
    struct Case {
        char const* command;
        Json args;
        char const* bad_key; // none: the call succeeds
    };
    Json const metrics = {{"activeAgents", 2}, {"attentionCount", 0}, {"attentionUrgent", false},
                          {"attentionFailures", 0}};
    // Takes the base by value, so each row edits its own copy and the valid metrics stay intact
    // for the next. The calls can be nested to spoil two keys at once.
    auto with = [](Json base, char const* key, Json value) {
        if (value.is_discarded())
            base.erase(key);
        else
            base[key] = std::move(value);
        return base;
    };
    // Marks a key to be removed. JSON null cannot do this, since null is itself a value under
    // test: a null attentionUrgent is present but of the wrong type.
    Json const absent = Json::value_t::discarded;
    // Counts are whole numbers from 0 to 4294967295, so 4294967296 is one too many, and "2" is not
    // converted. Optional keys may be null or left out, but a value of the wrong type is still an
    // error: smokeDomReady passes as null and fails as 1. A rect with only x is refused as a
    // whole, under the name "rect". Unknown keys are ignored.
    Case const cases[] = {
        {"desktop_set_shell_metrics", with(metrics, "activeAgents", -1), "activeAgents"},
        {"desktop_set_shell_metrics", with(metrics, "activeAgents", 1.5), "activeAgents"},
        {"desktop_set_shell_metrics", with(metrics, "activeAgents", 4294967296ULL), "activeAgents"},
        {"desktop_set_shell_metrics", with(metrics, "activeAgents", "2"), "activeAgents"},
        {"desktop_set_shell_metrics", with(metrics, "attentionCount", absent), "attentionCount"},
        {"desktop_set_shell_metrics", with(metrics, "attentionUrgent", nullptr), "attentionUrgent"},
        {"desktop_set_shell_metrics", with(with(metrics, "activeAgents", -1), "attentionCount", absent), "activeAgents"},
        {"desktop_set_shell_metrics", with(metrics, "extra", "ignored"), nullptr},
        {"desktop_respond_close", {{"requestId", "x"}, {"action", "tray"}}, "remember"},
        {"desktop_respond_close", {{"requestId", 1}, {"action", "tray"}, {"remember", true}}, "requestId"},
        {"desktop_app_ready", {{"theme", "dark"}, {"themePreference", "dark"}}, "uiZoom"},
        {"desktop_app_ready", {{"theme", "dark"}, {"themePreference", "dark"}, {"uiZoom", 1}, {"smokeDomReady", 1}},
         "smokeDomReady"},
        {"desktop_app_ready", {{"theme", "dark"}, {"themePreference", "dark"}, {"uiZoom", 1}, {"smokeDomReady", nullptr}},
         nullptr},
        {"desktop_choose_existing_service", {{"promptId", "p"}, {"useExisting", "yes"}}, "useExisting"},
        {"desktop_set_appearance", {{"preference", "dark"}, {"resolved", "dark"}}, "uiZoom"},
        {"desktop_set_window_prefs", Json::object(), nullptr},
        {"desktop_set_window_prefs", {{"keepAwake", true}}, "keepAwake"},
        {"desktop_ack_close", Json::object(), "requestId"},
        {"desktop_set_drop_context", {{"context", "project"}}, "context"},
        {"desktop_set_snap_maximize_rect", {{"enabled", true}, {"viewportWidth", 1}, {"viewportHeight", 1}}, "scale"},
        {"desktop_set_snap_maximize_rect",
         {{"enabled", true}, {"rect", {{"x", 0}}}, {"viewportWidth", 1}, {"viewportHeight", 1}, {"scale", 1}},
         "rect"},
        {"desktop_set_snap_maximize_rect",
         {{"enabled", false}, {"rect", nullptr}, {"viewportWidth", 1}, {"viewportHeight", 1}, {"scale", 2}}, nullptr},
        {"desktop_send_notification", {{"id", "n"}, {"body", "b"}, {"projectId", "p"}, {"conversationId", "c"}},
         "category"},
        {"desktop_bootstrap_state", {{"unexpected", 1}, {"theme", 7}}, nullptr},
    };
    for (auto const& c : cases) {
        Shell shell;
        auto reply = shell.call(c.command, c.args);
        SCOPED_TRACE(std::string(c.command) + " " + c.args.dump());
        if (!c.bad_key) {
            EXPECT_TRUE(reply.has_value()) << reply.error();
            continue;
        }
        ASSERT_FALSE(reply.has_value());
        // The backquotes keep a short key from matching inside a longer word. The rest of the
        // message is left open, so its wording can change.
        EXPECT_NE(reply.error().find(std::string("`") + c.bad_key + "`"), std::string::npos) << reply.error();
        EXPECT_NE(reply.error().find(c.command), std::string::npos) << reply.error();
    }
}

// All arguments are decoded before the command's body runs, so one bad key keeps the valid ones
// beside it from being applied.
TEST(CommandDispatcher, RefusedMetricsChangeNothing)
{
    Shell shell;
    ASSERT_FALSE(shell.call("desktop_set_shell_metrics", {{"activeAgents", 1.5},
                                                          {"attentionCount", 3},
                                                          {"attentionUrgent", true},
                                                          {"attentionFailures", 0}}));
    EXPECT_EQ(shell.state->active_agents.load(), 0u);
    // The count is held in two places, in the shared state and with the window-close logic, and a
    // refused call may reach neither.
    EXPECT_EQ(shell.window_close->active_agents().load(), 0u);
    // The largest count that fits must arrive whole, without wrapping or being cut.
    ASSERT_TRUE(shell.call("desktop_set_shell_metrics", {{"activeAgents", 4294967295ULL},
                                                         {"attentionCount", 0},
                                                         {"attentionUrgent", false},
                                                         {"attentionFailures", 0}}));
    EXPECT_EQ(shell.window_close->active_agents().load(), 4294967295u);
}

// Names are matched whole and by case: one letter more, one letter less or another case is not
// found. The empty name gets the same answer, with two blanks in a row where the name would stand.
TEST(CommandDispatcher, DeclinesNamesOutsideTheTable)
{
    Shell shell;
    for (char const* name : {"desktop_ack_closee", "Desktop_ack_close", "desktop_ack_clos", "DESKTOP_ACK_CLOSE",
                             "desktop_snap_maximize_state", "tessoric_window_maximize", ""}) {
        auto reply = shell.call(name, {{"requestId", "x"}});
        ASSERT_FALSE(reply.has_value()) << name;
        EXPECT_EQ(reply.error(), "command " + std::string(name) + " not found");
    }
    // The exact name with the same arguments works, so the refusals above come from the names
    // alone.
    EXPECT_TRUE(shell.call("desktop_ack_close", {{"requestId", "x"}}).has_value());
}

// The same caller makes both kinds of call. With a key missing it hears about the key; with its
// arguments in order it is refused for its window. Moving the guard in front of decoding would
// change the first answer.
TEST(CommandDispatcher, DecodingComesBeforeTheGuard)
{
    Shell shell;
    framework::WindowOptions second;
    second.label = "second";
    ASSERT_TRUE(shell.app->create_window(second));
    // The address is the application's own page, so the label is the only reason to refuse this
    // caller.
    framework::Caller const caller{"second", app_page, true};

    auto bad = shell.app->invoke_as(caller, "desktop_respond_close", {{"requestId", "x"}, {"action", "quit"}}).wait(*shell.app);
    // Two levels are checked: the outer value says that a reply arrived at all, the inner one that
    // it is an error. Reading error() is allowed only after both.
    ASSERT_TRUE(bad && !bad->has_value());
    EXPECT_NE(bad->error().find("`remember`"), std::string::npos) << bad->error();

    auto refused = shell.app->invoke_as(caller, "desktop_bootstrap_state").wait(*shell.app);
    ASSERT_TRUE(refused && !refused->has_value());
    EXPECT_EQ(refused->error(), main_only);
    // The window commands pass through the same guard as the desktop ones.
    auto window = shell.app->invoke_as(caller, "tessoric_window_minimize").wait(*shell.app);
    ASSERT_TRUE(window && !window->has_value());
    EXPECT_EQ(window->error(), main_only);
    EXPECT_FALSE(shell.app->window("second")->snapshot().minimized);
}

// The guard looks at the current address on each call. Nothing is remembered from earlier calls,
// so leaving the page takes the commands away and coming back restores them without any further
// step.
TEST(CommandDispatcher, MainWindowOnAnotherOriginLosesTheCommandsUntilItReturns)
{
    Shell shell;
    ASSERT_TRUE(shell.webview()->navigate(service_page));
    // One command from each family, since both must be closed to a foreign page.
    for (char const* command : {"desktop_bootstrap_state", "tessoric_window_is_maximized"}) {
        auto reply = shell.call(command);
        ASSERT_FALSE(reply.has_value()) << command;
        EXPECT_EQ(reply.error(), foreign);
    }
    ASSERT_TRUE(shell.webview()->navigate(app_page));
    EXPECT_TRUE(shell.call("desktop_bootstrap_state").has_value());
    EXPECT_EQ(shell.call("tessoric_window_is_maximized"), Json(false));
}

TEST(CommandDispatcher, DropContextNullOrAbsentClearsIt)
{
    // A null context and a missing one mean the same: forget the last context.
    for (Json const& clearing : {Json{{"context", nullptr}}, Json::object()}) {
        Shell shell;
        // A context is set first, because a new shell without one would pass the final check even
        // if clearing did nothing.
        ASSERT_TRUE(shell.call("desktop_set_drop_context",
                               {{"context", {{"projectId", "p1"}, {"workspace", "/w"}, {"canAttachFiles", true}}}}));
        // Has to be an ASSERT: the next line dereferences the optional.
        ASSERT_TRUE(shell.drop->drop_context().has_value());
        EXPECT_EQ(shell.drop->drop_context()->project_id, "p1");
        EXPECT_EQ(shell.call("desktop_set_drop_context", clearing), Json(nullptr));
        EXPECT_FALSE(shell.drop->drop_context().has_value()) << clearing.dump();
    }
}

} // namespace
} // namespace shelltest
