/*
 * Carries a close of the main window from the request to its outcome, with at most one pending
 * request at a time. handle_close_request acts at once or creates a request, which the page or a
 * native dialog on a worker thread answers; the answer is posted to apply_close_decision. Page
 * replies, the watchdog, repeated closes and quits compete for the request under m_state, where
 * generation, request id and phase decide who wins. Code that has left the lock must present
 * generation and id again before it acts. Once m_quitting is set, new closes only hide the window.
 */
#include "window_close/window_close.h"

#include <iostream>
#include <thread>

#include "base/thread_start.h"
#include "closing/close_preference.h"
#include "ipc/page_events.h"
#include "tray/tray_state.h"
#include "window/window_title.h"
#include "window_close/run_events.h"

namespace tessoric {

namespace {

// 1.5 s, used twice: as the time the page has to react before the native dialog takes over, and as
// the age a request must reach before another close may replace it.
constexpr auto ack_timeout = std::chrono::seconds(1) + std::chrono::nanoseconds(500'000'000);

enum PromptKind { Watchdog = 0, NativePrompt = 1, RepeatedPrompt = 2 };

void hide_main_window(framework::App& app)
{
    if (auto main = app.get_window("main"))
        (void)main->hide();
}

std::shared_ptr<framework::WebView> main_webview(framework::App& app)
{
    auto window = app.get_window("main");
    return window ? window->webview() : nullptr;
}

bool has_tray_icon(framework::App& app)
{
    auto tray = app.state<TrayState>();
    return tray && tray->has_tray();
}

// Removes the open request, if any, waking its watchdog so that it ends.
void drop_pending(CloseState& state)
{
    if (!state.pending)
        return;
    // The wake comes first, because the reset gives up the request's pointer to its waker.
    state.pending->wake_waiter();
    state.pending.reset();
}

} // namespace

// The constructor is private, which rules out make_shared; the object must be owned by a
// shared_ptr because worker threads and posted tasks hold it through shared_from_this.
std::shared_ptr<WindowClose> WindowClose::create(Options options)
{
    return std::shared_ptr<WindowClose>(new WindowClose(std::move(options)));
}

// The clock is kept as a bare pointer, so one passed in must outlive this object and the threads
// that wait on it.
WindowClose::WindowClose(Options options)
    : m_supervisor_commands(std::move(options.supervisor_commands)),
      m_stop_requested(std::move(options.stop_requested)),
      m_quitting(std::move(options.quitting)),
      m_pending_prompt(std::move(options.pending_prompt)),
      m_clock(options.clock ? options.clock : &system_clock()),
      m_entropy(options.entropy ? std::move(options.entropy) : system_entropy())
{
}

void WindowClose::set_smoke_mode(bool smoke)
{
    m_state.write([&](CloseState& state) { state.smoke = smoke; });
}

bool WindowClose::bind_connected_service(ServiceEndpoint const& endpoint, ServiceMode mode)
{
    if (m_quitting->load())
        return false;
    return m_state.write([&](CloseState& state) {
        // An open request was made for the former binding, so it goes before the new one is
        // stored.
        drop_pending(state);
        // Rises on every bind, even to the same service, so a reply to a request of an earlier
        // binding fails the generation check.
        ++state.binding_counter;
        state.binding = ServiceBinding{endpoint.service_id, state.binding_counter, mode != ServiceMode::Owned};
        state.service_origin = endpoint.url.origin();
        state.service_mode = mode;
    });
}

// False before the first service is bound and in smoke mode; closing the window then quits,
// whatever the stored preference.
bool WindowClose::holds_app_open() const
{
    return m_state.read([](CloseState const& state) { return state.service_origin.has_value() && !state.smoke; });
}

std::optional<std::string> WindowClose::mode_title_with_suffix(std::string_view suffix) const
{
    auto const mode = service_mode();
    if (!mode)
        return std::nullopt;
    // Only an unverified service keeps its note. A verified existing one is titled like an owned
    // one: Existing with suffix "x" gives the name and version followed by " — x", without the
    // note window_title would add.
    ServiceMode const title_mode = *mode == ServiceMode::ExistingUnverified ? ServiceMode::ExistingUnverified
                                                                            : ServiceMode::Owned;
    return window_title(title_mode) + " — " + std::string(suffix);
}

bool WindowClose::is_bound_service(std::string_view service_id) const
{
    return m_state.read(
        [&](CloseState const& state) { return state.binding && state.binding->service_id == service_id; });
}

std::optional<ServiceMode> WindowClose::service_mode() const
{
    return m_state.read([](CloseState const& state) { return state.service_mode; });
}

std::optional<PendingClose> WindowClose::pending_close() const
{
    return m_state.read([](CloseState const& state) { return state.pending; });
}

std::expected<std::string, std::string> WindowClose::make_request_id() const
{
    return random_hex_id(m_entropy);
}

// The checks run in order of precedence: a quit under way only hides the window, a lacking tray
// icon or nothing to hold the app open quits, then a stored Quit or Tray applies. Only Ask, also
// the default without a preference store, goes on to create or replace a request.
void WindowClose::handle_close_request(framework::App& app)
{
    if (m_quitting->load()) {
        hide_main_window(app);
        return;
    }

    auto preferences = app.state<ClosePreferences>();
    CloseBehavior const behavior = preferences ? preferences->snapshot().behavior : CloseBehavior::Ask;
    if (!has_tray_icon(app) || !holds_app_open()) {
        begin_quit(app);
        return;
    }
    if (behavior == CloseBehavior::Quit) {
        begin_quit(app);
        return;
    }
    if (behavior == CloseBehavior::Tray) {
        // TrayState can be used without a check, since has_tray_icon has just found it.
        if (auto main = app.get_window("main"))
            app.state<TrayState>()->hide_to_tray(app, *main);
        return;
    }

    std::uint32_t const agents = m_active_agents.load();
    Instant const now = m_clock->now();
    enum class Outcome { Stop, Quit, Fresh, Replacement };
    Outcome outcome = Outcome::Stop;
    std::string request_id;
    std::string old_id;
    std::uint64_t generation = 0;
    bool attached = false;

    // The outcome is only chosen under the lock and carried out after it, because begin_quit,
    // clear_close_request and arm_close_watchdog take the same lock.
    bool const locked = m_state.write([&](CloseState& state) {
        // begin_quit sets the flag before it drops the pending request under this lock. Either the
        // flag is seen here, or the drop comes later and removes the request made below.
        if (m_quitting->load())
            return;
        if (!state.binding) {
            outcome = Outcome::Quit;
            return;
        }
        if (!state.pending) {
            auto id = make_request_id();
            // Without an id there is no request; the outcome stays Stop and the window stays open.
            if (!id)
                return;
            state.pending = PendingClose{nullptr, *id, agents, state.binding->attached, true,
                                         state.binding->generation, ClosePhase::Sent, now};
            outcome = Outcome::Fresh;
        } else {
            PendingClose& pending = *state.pending;
            // A native dialog is due or open, or an answer is on its way, so a further close adds
            // nothing.
            if (pending.phase == ClosePhase::Native || pending.phase == ClosePhase::Answered)
                return;
            // A request made at 0 s ignores a close at 1.0 s and is replaced by one at 1.5 s. This
            // holds for an acknowledged request too, so a page that acknowledges but never answers
            // cannot block closing.
            if (now - pending.created < ack_timeout)
                return;
            pending.wake_waiter();
            old_id = pending.request_id;
            auto id = make_request_id();
            if (!id) {
                // The old watchdog has just been woken to end, so the old request would be left
                // without its fallback; it is removed.
                state.pending.reset();
                return;
            }
            // Starts in Native, so accept_page_reply refuses page replies to it; the dialog alone
            // decides.
            state.pending = PendingClose{nullptr, *id, agents, state.binding->attached, true,
                                         state.binding->generation, ClosePhase::Native, now};
            outcome = Outcome::Replacement;
        }
        request_id = state.pending->request_id;
        generation = state.pending->generation;
        attached = state.pending->attached;
    });
    if (!locked)
        return;

    switch (outcome) {
    case Outcome::Stop:
        return;
    case Outcome::Quit:
        begin_quit(app);
        return;
    case Outcome::Fresh: {
        auto main = app.get_window("main");
        if (!main) {
            clear_close_request(generation, request_id);
            return;
        }
        reveal_main_later(app, m_quitting);
        auto webview = main->webview();
        if (is_trusted_main_webview(webview.get())) {
            auto waker = std::make_shared<CloseWaker>();
            // The waker is stored before the event goes out, so even an immediate reply finds it.
            // False means the request was taken, dropped or overtaken by a quit in the meantime.
            if (!arm_close_watchdog(generation, request_id, waker))
                return;
            emit_close_requested(app, webview.get(), CloseRequestedPayload{request_id, attached, agents, true});
            auto body = [self = shared_from_this(), app = app.shared_from_this(), generation, request_id, attached,
                         waker] {
                // A wake means that the page replied or that the request was dropped or replaced;
                // only a timeout goes on to the dialog.
                if (waker->wait_for(ack_timeout, self->clock()))
                    return;
                if (!self->claim_unacknowledged_request(generation, request_id))
                    return;
                auto main = app->get_window("main");
                if (!main) {
                    self->clear_close_request(generation, request_id);
                    return;
                }
                auto webview = main->webview();
                // Withdraws the page's prompt before the native one opens.
                emit_close_cancelled(*app, webview.get(), CloseCancelledPayload{request_id});
                CloseAction const action = show_native_close_dialog(*app, attached);
                self->post_decision(*app, generation, request_id, CloseDecision{action, false, true});
            };
            if (!start_detached_thread(std::move(body)))
                end_for_thread_start_failure();
        } else {
            start_prompt_thread(app, generation, request_id, attached, NativePrompt);
        }
        return;
    }
    case Outcome::Replacement: {
        if (auto main = app.get_window("main")) {
            auto webview = main->webview();
            // The page knows the request by its old id; the replacement's id was never sent to it.
            emit_close_cancelled(app, webview.get(), CloseCancelledPayload{old_id});
            reveal_main_later(app, m_quitting);
        }
        start_prompt_thread(app, generation, request_id, attached, RepeatedPrompt);
        return;
    }
    }
}

// Shows the dialog on its own thread, because show_native_close_dialog blocks. The request may
// have gone before the thread runs, so generation and id are checked first. With NativePrompt the
// request is still Sent or Acknowledged and is moved to Native here; with RepeatedPrompt it was
// created as Native.
void WindowClose::start_prompt_thread(framework::App& app, std::uint64_t generation, std::string request_id,
                                      bool attached, int kind)
{
    auto body = [self = shared_from_this(), app = app.shared_from_this(), generation,
                 request_id = std::move(request_id), attached, kind] {
        if (self->m_quitting->load())
            return;
        bool still_pending = false;
        self->m_state.write([&](CloseState& state) {
            if (!state.pending || state.pending->generation != generation || state.pending->request_id != request_id)
                return;
            if (kind == NativePrompt) {
                if (state.pending->phase != ClosePhase::Sent && state.pending->phase != ClosePhase::Acknowledged)
                    return;
                state.pending->wake_waiter();
                state.pending->waiter.reset();
                state.pending->phase = ClosePhase::Native;
            }
            still_pending = true;
        });
        if (!still_pending)
            return;
        if (kind == RepeatedPrompt && !app->get_window("main")) {
            self->clear_close_request(generation, request_id);
            return;
        }
        CloseAction const action = show_native_close_dialog(*app, attached);
        self->post_decision(*app, generation, request_id, CloseDecision{action, false, true});
    };
    if (!start_detached_thread(std::move(body)))
        end_for_thread_start_failure();
}

// Attaches the waker only while the request is still the same one and still Sent; otherwise the
// caller must start no watchdog.
bool WindowClose::arm_close_watchdog(std::uint64_t generation, std::string_view request_id,
                                     std::shared_ptr<CloseWaker> const& waker)
{
    bool armed = false;
    m_state.write([&](CloseState& state) {
        if (m_quitting->load() || !state.pending)
            return;
        PendingClose& pending = *state.pending;
        if (pending.generation != generation || pending.request_id != request_id || pending.phase != ClosePhase::Sent)
            return;
        pending.waiter = waker;
        armed = true;
    });
    return armed;
}

// Check and change to Native happen in one locked step, so the watchdog and the page cannot both
// win: a reply after the claim is refused, and a claim after a reply returns false.
bool WindowClose::claim_unacknowledged_request(std::uint64_t generation, std::string_view request_id)
{
    if (m_quitting->load())
        return false;
    bool claimed = false;
    m_state.write([&](CloseState& state) {
        if (!state.pending)
            return;
        PendingClose& pending = *state.pending;
        if (pending.generation != generation || pending.request_id != request_id || pending.phase != ClosePhase::Sent)
            return;
        pending.phase = ClosePhase::Native;
        claimed = true;
    });
    return claimed;
}

// The common gate for page replies. The request must carry the given id, belong to the current
// binding and be neither Native nor Answered, so a page can acknowledge and then answer, but a
// second answer is refused. Acceptance also wakes the watchdog, which ends the time limit. The
// generation is handed out for the later check in apply_close_decision.
bool WindowClose::accept_page_reply(std::string_view request_id, ClosePhase next, bool* remember_kept,
                                    CloseAction action, std::uint64_t* generation)
{
    if (m_quitting->load())
        return false;
    bool accepted = false;
    m_state.write([&](CloseState& state) {
        if (!state.binding || !state.pending)
            return;
        PendingClose& pending = *state.pending;
        if (pending.generation != state.binding->generation || pending.request_id != request_id)
            return;
        if (pending.phase == ClosePhase::Native || pending.phase == ClosePhase::Answered)
            return;
        pending.phase = next;
        pending.wake_waiter();
        // Cancelling is not a close behavior that could be stored, so the wish to remember it is
        // dropped.
        if (remember_kept && action == CloseAction::Cancel)
            *remember_kept = false;
        if (generation)
            *generation = pending.generation;
        accepted = true;
    });
    return accepted;
}

bool WindowClose::acknowledge_close_request(std::string_view request_id)
{
    // The Cancel argument has no effect here, since there is no remember flag to clear.
    return accept_page_reply(request_id, ClosePhase::Acknowledged, nullptr, CloseAction::Cancel, nullptr);
}

bool WindowClose::answer_close_request(framework::App& app, std::string_view request_id, CloseAction action,
                                       bool remember)
{
    std::uint64_t generation = 0;
    if (!accept_page_reply(request_id, ClosePhase::Answered, &remember, action, &generation))
        return false;
    post_decision(app, generation, std::string(request_id), CloseDecision{action, remember, false});
    // True means that the answer was accepted, not that it was carried out; a quit or a new
    // binding can still overtake the posted decision.
    return true;
}

void WindowClose::post_decision(framework::App& app, std::uint64_t generation, std::string request_id,
                                CloseDecision decision)
{
    auto posted = app.post([self = shared_from_this(), app = app.shared_from_this(), generation, request_id,
                            decision] { self->apply_close_decision(*app, generation, request_id, decision); });
    // No one else would finish the request if the task cannot be posted. Left in Native or
    // Answered, it would make handle_close_request ignore later closes.
    if (!posted)
        clear_close_request(generation, request_id);
}

void WindowClose::cancel_close_request(framework::App& app)
{
    // The id is copied out under the lock so that the page can be told after it is released.
    std::optional<std::string> cancelled;
    m_state.write([&](CloseState& state) {
        if (state.pending)
            cancelled = state.pending->request_id;
        drop_pending(state);
    });
    if (!cancelled)
        return;
    if (auto webview = main_webview(app))
        emit_close_cancelled(app, webview.get(), CloseCancelledPayload{*cancelled});
}

// Removes exactly the named request, never a newer one. Of several callers with the same pair only
// one gets true, which apply_close_decision uses as its right to act.
bool WindowClose::clear_close_request(std::uint64_t generation, std::string_view request_id)
{
    bool removed = false;
    m_state.write([&](CloseState& state) {
        if (!state.pending || state.pending->generation != generation || state.pending->request_id != request_id)
            return;
        drop_pending(state);
        removed = true;
    });
    return removed;
}

void WindowClose::drop_close_request_silently()
{
    m_state.write(drop_pending);
}

void WindowClose::apply_close_decision(framework::App& app, std::uint64_t generation, std::string const& request_id,
                                       CloseDecision decision)
{
    auto main = app.get_window("main");
    if (!main) {
        clear_close_request(generation, request_id);
        return;
    }
    auto webview = main->webview();
    bool const trusted = is_trusted_main_webview(webview.get());
    if (m_quitting->load())
        return;
    // Taking the request away before acting means a decision applies at most once, and one whose
    // request was replaced or dropped does nothing.
    if (!clear_close_request(generation, request_id))
        return;
    // An answer from the page counts only while the window still shows the application's own page;
    // an answer from the native dialog does not depend on it.
    if (!trusted && !decision.from_native)
        return;
    if (trusted && decision.from_native)
        emit_close_cancelled(app, webview.get(), CloseCancelledPayload{request_id});

    auto tray = app.state<TrayState>();
    // Only page answers can get here with remember set, as the native dialog passes false. A
    // failed save is logged and the chosen action still follows.
    if (decision.remember && decision.action != CloseAction::Cancel) {
        CloseBehavior const behavior = decision.action == CloseAction::Tray ? CloseBehavior::Tray : CloseBehavior::Quit;
        auto preferences = app.state<ClosePreferences>();
        auto saved = preferences ? preferences->set_close_behavior(behavior)
                                 : std::expected<void, IoError>(std::unexpected(IoError::other("no close preference")));
        if (!saved) {
            std::cerr << "Tessoric Desktop: could not save close preference: " << saved.error().message() << '\n';
        } else {
            // Read back after saving, so the page and the tray checks show the same stored
            // behavior.
            auto const snapshot = preferences->snapshot();
            if (trusted) {
                emit_prefs_changed(app, webview.get(),
                                   PrefsChangedPayload{std::nullopt, snapshot.behavior, snapshot.revision});
            }
            if (tray)
                tray->sync_close_behavior_checks(snapshot.behavior);
        }
    }

    switch (decision.action) {
    case CloseAction::Cancel:
        return;
    case CloseAction::Quit:
        begin_quit(app);
        return;
    case CloseAction::Tray:
        // The tray icon may have gone since the question was asked. Hiding would then leave no
        // icon to restore the window from, so the app quits instead.
        if (!tray || !tray->has_tray() || m_quitting->load()) {
            begin_quit(app);
            return;
        }
        tray->hide_to_tray(app, *main);
        return;
    }
}

void WindowClose::begin_quit(framework::App& app)
{
    // Only the first caller goes on to post the quit task; later ones just make sure that the
    // window is hidden.
    if (m_quitting->exchange(true)) {
        hide_main_window(app);
        return;
    }
    hide_main_window(app);
    bool attached = false;
    m_state.write([&](CloseState& state) {
        drop_pending(state);
        // True for both existing modes, false for an owned service and when none is bound. It
        // becomes exit_now, which lets the exit follow without waiting for the supervisor.
        attached = state.service_mode && *state.service_mode != ServiceMode::Owned;
    });
    m_pending_prompt->store(std::nullopt);

    QuitTask task{app.shared_from_this(), m_supervisor_commands, m_stop_requested, attached};
    (void)app.post([task = std::move(task)]() mutable { finish_quit_on_main_thread(std::move(task)); });
}

CloseAction show_native_close_dialog(framework::App& app, bool attached)
{
    framework::MessageDialog dialog;
    dialog.level = framework::MessageLevel::Info;
    dialog.title = "关闭 Tessoric";
    dialog.message = attached ? "最小化到托盘后，可随时恢复窗口。直接退出只关闭桌面，外部服务继续运行。"
                              : "最小化到托盘后，后台助手继续运行。直接退出将停止本桌面启动的本地服务。";
    dialog.buttons = {"最小化到托盘", "直接退出", "取消"};
    // Shared because the callback needs the promise as well as this function, and may be called
    // from another thread while this one waits.
    auto answer = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = answer->get_future();
    auto shown = app.show_message_dialog(std::move(dialog), [answer](std::optional<std::string> button) {
        answer->set_value(std::move(button));
    });
    // A dialog that could not be shown counts as Cancel, so nothing is closed without an answer.
    if (!shown)
        return CloseAction::Cancel;
    std::optional<std::string> button;
    try {
        button = future.get();
    } catch (std::future_error const&) {
        return CloseAction::Cancel;
    }
    // Answers are matched by label, so these texts must stay identical to those in dialog.buttons.
    // Any other result, including no button at all, is taken as Cancel.
    if (button == "直接退出")
        return CloseAction::Quit;
    if (button == "最小化到托盘")
        return CloseAction::Tray;
    return CloseAction::Cancel;
}

} // namespace tessoric
