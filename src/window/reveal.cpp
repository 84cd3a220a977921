/*
 * Shows the hidden main window once, whichever caller asks first, and not after quitting has
 * begun. Callers on other threads go through a post to the application, while a detached thread
 * waits for the deadline and then posts the same reveal. The shared revealed and quitting flags
 * tie these paths together, so a late or repeated request ends without effect.
 */
#include "window/reveal.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/thread_start.h"
#include "window/window_state_event.h"

namespace tessoric {

void reveal_main_window(framework::App& app, framework::Window& window, WindowRevealState& reveal,
                        std::atomic<bool> const& quitting)
{
    if (quitting.load())
        return;
    // The atomic exchange lets one caller through. It comes after the quitting test, so a refused
    // reveal leaves the flag unset.
    if (reveal.revealed.exchange(true))
        return;
    // Maximizing comes before showing, so the window does not first appear at its normal size.
    if (reveal.maximize_on_reveal.load())
        (void)window.maximize();
    (void)window.show();
    (void)window.set_focus();
    publish_window_state(app, window);
}

void post_reveal_main_window(framework::App& app, std::shared_ptr<WindowRevealState> reveal,
                             std::shared_ptr<std::atomic<bool>> quitting)
{
    (void)app.post([app = app.shared_from_this(), reveal = std::move(reveal), quitting = std::move(quitting)] {
        // The window is looked up when the posted task runs, as it may have gone since the post.
        if (auto window = app->get_window("main"))
            reveal_main_window(*app, *window, *reveal, *quitting);
    });
}

bool wait_for_reveal_deadline(std::shared_ptr<WindowRevealState> const& reveal,
                              std::shared_ptr<std::atomic<bool>> const& quitting, Clock& clock)
{
    constexpr Duration poll = std::chrono::milliseconds(50);
    Instant const deadline = clock.now() + std::chrono::milliseconds(1800);
    for (;;) {
        Instant const now = clock.now();
        if (now >= deadline)
            break;
        if (reveal->revealed.load() || quitting->load())
            return false;
        // The last sleep is cut to what remains: 20 ms before the deadline it sleeps 20, not 50.
        clock.sleep_for(std::min<Duration>(poll, deadline - now));
    }
    // Both flags are read again because the loop leaves at the deadline without testing them in
    // that round.
    return !reveal->revealed.load() && !quitting->load();
}

bool startup_reveal_fallback(framework::App& app, std::shared_ptr<WindowRevealState> const& reveal,
                             std::shared_ptr<std::atomic<bool>> const& quitting, Clock& clock)
{
    if (!wait_for_reveal_deadline(reveal, quitting, clock))
        return false;
    post_reveal_main_window(app, reveal, quitting);
    return true;
}

void spawn_reveal_fallback(std::shared_ptr<framework::App> app, std::shared_ptr<WindowRevealState> reveal,
                           std::shared_ptr<std::atomic<bool>> quitting, Clock& clock)
{
    // The clock is captured by reference below, so it must outlive the detached thread.
    if (reveal->revealed.load() || quitting->load())
        return;
    // The application is held weakly: the process may end while this waits.
    auto body = [weak = std::weak_ptr<framework::App>(app), reveal = std::move(reveal), quitting = std::move(quitting),
                 &clock] {
        if (!wait_for_reveal_deadline(reveal, quitting, clock))
            return;
        if (auto app = weak.lock())
            post_reveal_main_window(*app, reveal, quitting);
    };
    if (!start_detached_thread(std::move(body)))
        end_for_thread_start_failure();
}

} // namespace tessoric
