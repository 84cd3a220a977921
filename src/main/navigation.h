#pragma once

// What the main web view may show and which links leave for the system
// browser: the navigation guard, the new-window answer and the page-load hook.

#include <cstddef>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/guarded.h"
#include "base/shared_state.h"
#include "drag_drop/drop_state.h"
#include "framework/framework.h"

namespace tessoric {

class WindowClose;

// At most `limit` openings within `window`, on the monotonic clock.
class ExternalLinkLimiter final {
public:
    explicit ExternalLinkLimiter(Clock& clock = system_clock(), Duration window = std::chrono::seconds(5),
                                 std::size_t limit = 3);
    // Counts one opening now; false when over the limit (also when poisoned).
    bool try_acquire();

private:
    struct Recent {
        std::deque<Instant> instants;
    };
    Clock& m_clock;
    Duration m_window;
    std::size_t m_limit;
    Guarded<Recent> m_recent{Recent{}};
};

struct NavigationGuard {
    std::shared_ptr<NavigationOrigin> navigation_origin;
    std::shared_ptr<PageGeneration> page_generation;
    std::shared_ptr<WindowClose> window_close;
    std::shared_ptr<DropState> drop; // absent in smoke mode

    bool operator()(std::string const& url) const;
};

// True when the link's fragment carries a "token" key (any case).
bool fragment_carries_token(std::string_view fragment);

// Hands safe web links to the system browser; never opens a web view.
void open_external_link(framework::App& app, LinkPolicyOrigin& link_origin, ExternalLinkLimiter& limiter,
                        std::string const& url);

void handle_page_load(framework::App& app, framework::WebView& webview, std::string const& url,
                      framework::PageLoadEvent event, bool smoke);

} // namespace tessoric
