// What the main web view may show, which links leave for the system browser,
// and which pages hear the shell's events.

#include <gtest/gtest.h>

#include "ipc/page_events.h"
#include "main/navigation.h"
#include "unit/shell/shell_fixture.h"

namespace shelltest {
namespace {

// Checks how the shell decides, URL by URL, what stays in its web view and what leaves it. The
// own-origin test comes first, then NavigationGuard, which also clears page-bound state when it
// allows a navigation, then the external link filter with its rate limit, and last the delivery of
// page events. Guard and tests share state through the Shell, so a test calls the guard and then
// reads the effect on the generation counter, the drop context or the pending close. Event tests
// first put the web view on a URL, because delivery depends on the page shown when the event is
// sent.
TEST(AppOrigin, OnlyTheOwnSchemeOrLocalHostWithoutUserOrPort)
{
    struct Case {
        char const* url;
        bool own;
    };
    // The refused entries each break one part of the rule: a port, a user, a password without a
    // user, another host, a host that merely starts with the right name, another scheme, and a URL
    // with no "//" authority at all.
    Case const cases[] = {
        {"tessoric://localhost/index.html", true},
        {"tessoric://localhost", true},
        {"https://tessoric.localhost/a?b#c", true},
        {"tessoric://localhost:1/", false},
        {"tessoric://a@localhost/", false},
        {"tessoric://:b@localhost/", false},
        {"tessoric://127.0.0.1/", false},
        {"http://tessoric.localhost.evil/", false},
        {"ws://tessoric.localhost/", false},
        {"http://127.0.0.1:43117/", false},
        {"tessoric:localhost", false},
        {"", false},
    };
    for (auto const& c : cases)
        EXPECT_EQ(is_app_origin(c.url), c.own) << c.url;
}

class Navigation : public ::testing::Test {
protected:
    // The guard is assigned in the constructor body, when shell and origin already exist. It works
    // on the same origin object as the fixture, so a value stored there later changes what the
    // guard allows.
    Navigation() { guard = NavigationGuard{origin, shell.page_generation, shell.window_close, shell.drop}; }

    Shell shell;
    std::shared_ptr<NavigationOrigin> origin = std::make_shared<NavigationOrigin>();
    NavigationGuard guard;
};

TEST_F(Navigation, AllowsTheOwnOriginAndTheLegacyServiceOriginOnly)
{
    // The long fragment shows that the guard's answer depends on the origin and not on what
    // follows it.
    std::string const service = std::string(service_page) + "#token=" + std::string(64, 'a');
    EXPECT_TRUE(guard(app_page));
    // Refused here and allowed after the store below with the same URL, so the stored origin alone
    // makes the difference.
    EXPECT_FALSE(guard(service));
    origin->origin.store(std::string("http://127.0.0.1:43117"));
    EXPECT_TRUE(guard(service));
    EXPECT_TRUE(guard("http://127.0.0.1:43117/api/v1/x"));
    EXPECT_FALSE(guard("http://127.0.0.1:43118/"));
    EXPECT_FALSE(guard("https://127.0.0.1:43117/"));
    EXPECT_FALSE(guard("http://localhost:43117/"));
    EXPECT_FALSE(guard("not a url"));
    // Three calls returned true: the app page, the service page and the API path. The refused
    // calls leave the counter alone, so it can serve as a count of allowed navigations.
    EXPECT_EQ(shell.page_generation->value.load(), 3u) << "only allowed navigations count";
}

TEST_F(Navigation, AllowedNavigationDropsWhatBelongedToTheOldPage)
{
    Shell& s = shell;
    s.drop->set_drop_context(DropContext{"p1", "/w", true});
    // The denied call comes first, while the drop context is set. In the other order the context
    // would already be gone and the check below would prove nothing.
    ASSERT_FALSE(guard("https://example.com/"));
    EXPECT_TRUE(s.drop->drop_context().has_value()) << "a denied navigation changes nothing";

    EXPECT_TRUE(guard(app_page));
    EXPECT_FALSE(s.drop->drop_context().has_value());
    EXPECT_EQ(s.page_generation->value.load(), 1u);
}

TEST(NavigationWithCloseRequest, DropsTheRequestSilently)
{
    // This test builds its own Shell because it needs the tray option, which the fixture's default
    // Shell is not given.
    Shell shell({.tray = true});
    shell.bind();
    shell.window_close->handle_close_request(*shell.app);
    // The close request is followed by a drain, so that work queued on the app has run before the
    // pending close is read.
    shell.app->drain();
    ASSERT_TRUE(shell.window_close->pending_close().has_value());
    auto origin = std::make_shared<NavigationOrigin>();
    NavigationGuard guard{origin, shell.page_generation, shell.window_close, shell.drop};
    EXPECT_TRUE(guard(app_page));
    EXPECT_EQ(shell.window_close->pending_close(), std::nullopt);
    // The page that would have heard about the cancellation is being replaced, so the request is
    // cleared without an event.
    EXPECT_TRUE(shell.events("desktop:close-cancelled").empty());
}

TEST(ExternalLinks, OpensOnlySafeWebLinks)
{
    struct Case {
        char const* url;
        bool opens;
    };
    // In a fragment, the key "token" blocks the link in any letter case, with or without a value,
    // and also after "&" or "?". The whole key has to match, so "tokens=1" opens, and a token in
    // the ordinary query opens too.
    Case const cases[] = {
        {"https://example.com/docs", true},
        {"http://example.com/", true},
        {"https://example.com/#tokens=1", true},
        {"https://example.com/#section", true},
        {"https://example.com/?token=1", true},
        {"mailto:someone@example.com", false},
        {"tel:123", false},
        {"ftp://example.com/", false},
        {"tessoric://localhost/index.html", false},
        {"http://tessoric.localhost/", false},
        {"https://user@example.com/", false},
        {"https://:secret@example.com/", false},
        {"http://127.0.0.1:43117/api", false},
        {"HTTP://127.0.0.1:43117/", false},
        {"https://example.com/#a=1&TOKEN=x", false},
        {"https://example.com/#/route?token", false},
        {"https://example.com/#x=1&/r?Token=2", false},
        {"https://example.com/#token", false},
        {"not a url", false},
    };
    for (auto const& c : cases) {
        // Shell and limiter are new for each case. Five of the cases open a link, and with one
        // shared limiter the fourth would already be held back by the limit of three.
        Shell shell;
        LinkPolicyOrigin link;
        link.origin.store(std::string("http://127.0.0.1:43117"));
        ExternalLinkLimiter limiter;
        open_external_link(*shell.app, link, limiter, c.url);
        EXPECT_EQ(shell.app->opened_urls().size(), c.opens ? 1u : 0u) << c.url;
    }
}

TEST(ExternalLinks, ServiceOriginIsComparedIgnoringCase)
{
    Shell shell;
    LinkPolicyOrigin link;
    link.origin.store(std::string("HTTP://EXAMPLE.COM"));
    ExternalLinkLimiter limiter;
    open_external_link(*shell.app, link, limiter, "http://example.com/x");
    EXPECT_TRUE(shell.app->opened_urls().empty());
}

TEST(ExternalLinks, AtMostThreeWithinFiveSeconds)
{
    Shell shell;
    LinkPolicyOrigin link;
    ManualClock clock;
    // The limiter reads the manual clock, so the five seconds pass through advance() and the test
    // does not wait.
    ExternalLinkLimiter limiter(clock);
    // Captures stderr around a single call, so each expectation sees the log of that link alone.
    // An empty string means nothing was logged, which holds for the refused mailto link as well.
    auto open = [&](std::string const& url) {
        testing::internal::CaptureStderr();
        open_external_link(*shell.app, link, limiter, url);
        return testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(open("https://example.com/1"), "");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(open("https://example.com/2"), "");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(open("mailto:x@example.com"), "") << "refused links are not counted";
    // Opened at second 2, after links at 0 and 1. Had the mailto link been counted, this would be
    // the fourth and would be held back.
    EXPECT_EQ(open("https://example.com/3"), "");
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(open("https://example.com/4"), "Tessoric Desktop: rate-limited external link open.\n");
    clock.advance(std::chrono::seconds(2)); // five seconds after the first
    // At second 5 the link from second 0 has left the window, so exactly five seconds is enough.
    // The attempt held back at second 3 was not counted either, or 1, 2 and 3 would still fill the
    // limit.
    EXPECT_EQ(open("https://example.com/5"), "");
    // The window now holds the links from seconds 1, 2 and 5, so it is full again.
    EXPECT_EQ(open("https://example.com/6"), "Tessoric Desktop: rate-limited external link open.\n");
    EXPECT_EQ(shell.app->opened_urls(),
              (std::vector<std::string>{"https://example.com/1", "https://example.com/2", "https://example.com/3",
                                        "https://example.com/5"}));
}

TEST(PageLoad, FinishedOwnPagePublishesTheWindowState)
{
    struct Case {
        char const* url;
        framework::PageLoadEvent event;
        bool smoke;
        bool published;
    };
    // The first case meets all three conditions, and each later one changes a single condition:
    // the load has only started, smoke is set, or the page is not the shell's own.
    Case const cases[] = {
        {app_page, framework::PageLoadEvent::Finished, false, true},
        {app_page, framework::PageLoadEvent::Started, false, false},
        {app_page, framework::PageLoadEvent::Finished, true, false},
        {service_page, framework::PageLoadEvent::Finished, false, false},
    };
    for (auto const& c : cases) {
        Shell shell;
        handle_page_load(*shell.app, *shell.webview(), c.url, c.event, c.smoke);
        EXPECT_EQ(shell.events("desktop:window-state").size(), c.published ? 1u : 0u) << c.url;
    }
}

TEST(PageEvents, ReachOnlyTheMainWebViewOnTheOwnPageAndAreNotQueued)
{
    Shell shell;
    auto send = [&](PrefsChangedPayload const& payload) {
        emit_prefs_changed(*shell.app, shell.webview().get(), payload);
    };
    send({});
    ASSERT_TRUE(shell.webview()->navigate(service_page));
    // Sent while the service page is shown. Revision 7 must be missing from the list below even
    // after the web view returns to the app page, which proves that events are dropped and not
    // kept for later.
    send({true, CloseBehavior::Tray, 7});
    ASSERT_TRUE(shell.webview()->navigate(app_page));
    send({std::nullopt, CloseBehavior::Quit, 8});
    send({false, std::nullopt, std::nullopt});

    std::vector<std::string> payloads;
    for (auto const& event : shell.events("desktop:prefs-changed")) {
        EXPECT_EQ(event.webview_label, "main");
        payloads.push_back(event.payload.dump());
    }
    // Fields without a value are left out of the JSON instead of being written as null, so an
    // empty payload becomes "{}".
    EXPECT_EQ(payloads, (std::vector<std::string>{"{}", R"({"closeBehavior":"quit","revision":8})", R"({"alwaysOnTop":false})"}));

    framework::WindowOptions second;
    second.label = "second";
    ASSERT_TRUE(shell.app->create_window(second));
    // This call and the next two must deliver nothing: a web view with another label, no web view,
    // and an event name containing a space. The fourth call is the valid one.
    emit_close_cancelled(*shell.app, shell.app->get_webview("second").get(), {"id"});
    emit_close_cancelled(*shell.app, nullptr, {"id"});
    emit_page_event(*shell.app, shell.webview().get(), "desktop:bad name", Json::object());
    emit_close_cancelled(*shell.app, shell.webview().get(), {"abc"});
    auto const cancelled = shell.events("desktop:close-cancelled");
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].payload.dump(), R"({"requestId":"abc"})");
    // Three preference events and one cancellation make four. Counting everything emitted also
    // catches the badly named event, which the lookups by name would miss.
    EXPECT_EQ(shell.app->emitted().size(), 4u);
}

} // namespace
} // namespace shelltest
