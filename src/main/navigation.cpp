/*
 * Decides which URLs the web view may load, which links go to the system browser, and when a
 * loaded page is told the window state. The guard accepts the app's own origin, or the one origin
 * kept in the shared navigation slot, and an accepted navigation also retires state that belonged
 * to the previous page. External links pass through a chain of refusals, with the rate limiter as
 * the last one before the browser is asked.
 */
#include "main/navigation.h"

#include <algorithm>
#include <iostream>

#include "connection/url.h"
#include "ipc/page_events.h"
#include "window/window_state_event.h"
#include "window_close/window_close.h"

namespace tessoric {

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

} // namespace

ExternalLinkLimiter::ExternalLinkLimiter(Clock& clock, Duration window, std::size_t limit)
    : m_clock(clock), m_window(window), m_limit(limit)
{
}

bool ExternalLinkLimiter::try_acquire()
{
    bool acquired = false;
    m_recent.write([&](Recent& recent) {
        Instant const now = m_clock.now();
        while (!recent.instants.empty()) {
            Instant const front = recent.instants.front();
            // An entry that seems to lie in the future counts as brand new, so the subtraction
            // never gives a negative age.
            Duration const age = front > now ? Duration::zero() : now - front;
            if (age < m_window)
                break;
            recent.instants.pop_front();
        }
        // With the defaults, openings at 0, 1 and 2 s are accepted and one at 4 s is refused. At 5
        // s the first entry has reached the full window and was dropped above, so there is room
        // again. A refused attempt isn't recorded and doesn't prolong the wait.
        if (recent.instants.size() < m_limit) {
            recent.instants.push_back(now);
            acquired = true;
        }
    });
    return acquired;
}

bool NavigationGuard::operator()(std::string const& url) const
{
    bool allowed = is_app_origin(url);
    if (!allowed) {
        auto parsed = parse_url(url);
        if (parsed && !navigation_origin->origin.is_poisoned()) {
            std::string const origin = parsed->origin();
            allowed = navigation_origin->origin.read(
                [&](std::optional<std::string> const& stored) { return stored && *stored == origin; });
        }
    }
    if (!allowed)
        return false;
    // Reached only for an accepted navigation. A refused one leaves the current page in place, so
    // its generation, close request and drop context must stay as they are.
    page_generation->value.fetch_add(1);
    window_close->drop_close_request_silently();
    if (drop)
        drop->set_drop_context(std::nullopt);
    return true;
}

bool fragment_carries_token(std::string_view fragment)
{
    std::size_t start = 0;
    while (start <= fragment.size()) {
        std::size_t const end = std::min(fragment.find('&', start), fragment.size());
        std::string_view piece = fragment.substr(start, end - start);
        // A fragment may hold a route with its own query: "/open?x=1&Token=abc" gives the pieces
        // "/open?x=1" and "Token=abc", whose keys are "x" and "Token". The second one matches. A
        // bare "token" without "=" matches as well.
        if (auto question = piece.rfind('?'); question != std::string_view::npos)
            piece = piece.substr(question + 1);
        if (auto equals = piece.find('='); equals != std::string_view::npos)
            piece = piece.substr(0, equals);
        if (equals_ignoring_ascii_case(piece, "token"))
            return true;
        start = end + 1;
    }
    return false;
}

void open_external_link(framework::App& app, LinkPolicyOrigin& link_origin, ExternalLinkLimiter& limiter,
                        std::string const& url)
{
    std::string const service_origin =
        link_origin.origin.is_poisoned() ? std::string() : link_origin.origin.snapshot();
    auto parsed = parse_url(url);
    if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https"))
        return;
    if (!parsed->username.empty() || !parsed->password.empty())
        return;
    if (is_app_origin(url))
        return;
    if (!service_origin.empty() && equals_ignoring_ascii_case(service_origin, parsed->origin()))
        return;
    if (parsed->fragment && fragment_carries_token(*parsed->fragment))
        return;
    // Asked last, so links refused by the rules above don't use up the allowance.
    if (!limiter.try_acquire()) {
        std::cerr << "Tessoric Desktop: rate-limited external link open.\n";
        return;
    }
    if (!app.open_url(url))
        std::cerr << "Tessoric Desktop: could not open external link in the system browser.\n";
}

void handle_page_load(framework::App& app, framework::WebView& webview, std::string const& url,
                      framework::PageLoadEvent event, bool smoke)
{
    if (event != framework::PageLoadEvent::Finished || smoke || !is_app_origin(url))
        return;
    if (auto window = webview.window())
        publish_window_state(app, *window);
}

} // namespace tessoric
