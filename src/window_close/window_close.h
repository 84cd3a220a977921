#pragma once

// The process-wide close controller: decides what closing the main window
// does (hide to the tray, quit, or ask the page with a watchdog and a native
// fallback), owns the start of quitting, and remembers which companion
// service the window is bound to.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "base/channel.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/identifiers.h"
#include "base/shared_state.h"
#include "closing/close_request.h"
#include "connection/connection_state.h"
#include "connection/ready_file.h"
#include "framework/framework.h"

namespace tessoric {

class WindowClose final : public std::enable_shared_from_this<WindowClose> {
public:
    struct Options {
        Sender<SupervisorCommand> supervisor_commands;
        std::shared_ptr<std::atomic<bool>> stop_requested;
        std::shared_ptr<std::atomic<bool>> quitting;
        std::shared_ptr<PendingPrompt> pending_prompt;
        Clock* clock = nullptr;            // the system clock when null
        EntropySource entropy;             // the system's when empty
    };

    static std::shared_ptr<WindowClose> create(Options options);
    WindowClose(WindowClose const&) = delete;
    WindowClose& operator=(WindowClose const&) = delete;

    std::shared_ptr<std::atomic<bool>> const& quitting() const { return m_quitting; }
    std::shared_ptr<std::atomic<bool>> const& stop_requested() const { return m_stop_requested; }
    std::shared_ptr<PendingPrompt> const& pending_prompt() const { return m_pending_prompt; }
    Sender<SupervisorCommand> const& supervisor_commands() const { return m_supervisor_commands; }
    std::atomic<std::uint32_t>& active_agents() { return m_active_agents; }
    std::atomic<bool>& exit_allowed() { return m_exit_allowed; }
    Clock& clock() const { return *m_clock; }

    void set_smoke_mode(bool smoke);
    bool bind_connected_service(ServiceEndpoint const& endpoint, ServiceMode mode);
    bool holds_app_open() const;
    std::optional<std::string> mode_title_with_suffix(std::string_view suffix) const;
    bool is_bound_service(std::string_view service_id) const;
    // The mode of the bound service, if any.
    std::optional<ServiceMode> service_mode() const;

    void handle_close_request(framework::App& app);
    bool acknowledge_close_request(std::string_view request_id);
    bool answer_close_request(framework::App& app, std::string_view request_id, CloseAction action, bool remember);
    void cancel_close_request(framework::App& app);
    bool clear_close_request(std::uint64_t generation, std::string_view request_id);
    // Drops an open request without telling the page (a navigation, a binding).
    void drop_close_request_silently();
    void begin_quit(framework::App& app);

    // Test and diagnostics view of the close state.
    std::optional<PendingClose> pending_close() const;

    // The decision of a close request, applied on the main thread.
    void apply_close_decision(framework::App& app, std::uint64_t generation, std::string const& request_id,
                              CloseDecision decision);

private:
    explicit WindowClose(Options options);

    std::expected<std::string, std::string> make_request_id() const;
    bool arm_close_watchdog(std::uint64_t generation, std::string_view request_id,
                            std::shared_ptr<CloseWaker> const& waker);
    bool claim_unacknowledged_request(std::uint64_t generation, std::string_view request_id);
    bool accept_page_reply(std::string_view request_id, ClosePhase next, bool* remember_kept,
                           CloseAction action, std::uint64_t* generation);
    void post_decision(framework::App& app, std::uint64_t generation, std::string request_id, CloseDecision decision);
    void start_prompt_thread(framework::App& app, std::uint64_t generation, std::string request_id, bool attached,
                             int kind);

    Sender<SupervisorCommand> m_supervisor_commands;
    std::shared_ptr<std::atomic<bool>> m_stop_requested;
    std::shared_ptr<std::atomic<bool>> m_quitting;
    std::shared_ptr<PendingPrompt> m_pending_prompt;
    Clock* m_clock;
    EntropySource m_entropy;

    Guarded<CloseState> m_state{CloseState{}};
    std::atomic<std::uint32_t> m_active_agents{0};
    std::atomic<bool> m_exit_allowed{false};
};

// Asks with the native three-button dialog and blocks the calling thread (never
// the main thread) until the user answers.
CloseAction show_native_close_dialog(framework::App& app, bool attached);

} // namespace tessoric
