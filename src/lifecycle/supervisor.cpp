/*
 * Supervises a desktop service in one blocking call: it attaches to a service already running or
 * launches its own, watches it, restarts it after an unexpected end and reports changes as events.
 * run() picks a path from the discovery decision. Commands come through a queue that these paths
 * drain or wait on, while a shared stop flag reaches waits that do not read the queue. A launched
 * child belongs to its StartAttempt and lives no longer than one turn of launch_and_run; the
 * restart times and the previous service id carry over between turns.
 */
#include "lifecycle/supervisor.h"

#include "base/identifiers.h"

#include <deque>
#include <iostream>
#include <type_traits>
#include <utility>

namespace tessoric {
namespace {

using namespace std::chrono_literals;

constexpr auto ready_deadline = 30s;
constexpr auto ready_status_budget = 1s;
constexpr auto failed_start_wait = 5s;
constexpr auto cancelled_start_wait = 15s;
// Also sets how soon the end of an owned child is noticed, as its wait status is polled once per
// wake.
constexpr auto running_wake = 100ms;
constexpr auto attached_wake = 2s;
constexpr auto identity_budget = 1s;
constexpr auto version_budget = 4s;
constexpr auto smoke_deadline = 30s;
constexpr auto restart_window = 300s;
constexpr std::size_t restarts_per_window = 2;

constexpr std::string_view spawn_failure = "无法启动已打包的本地服务；请检查程序与桥接程序是否完整。";
constexpr std::string_view ready_timeout = "本地服务未在 30 秒内完成启动。";
constexpr std::string_view unconfirmed_start_end = "启动取消或失败后的服务退出未完整确认。";
constexpr std::string_view version_page_unavailable = "无法显示版本核对页面；未授权沿用或停止后台。";
constexpr std::string_view owned_page_unavailable = "页面导航失败；当前服务仍保留，窗口关闭不代替退出授权。";
constexpr std::string_view attached_page_unavailable = "页面导航失败，外部后台保持原有归属。";
constexpr std::string_view attached_disconnected =
    "已连接的后台服务断开。当前页面保留；桌面不会重启或终止外部后台。";
constexpr std::string_view exit_status_unreadable = "无法确认自有服务是否结束，当前页面与所有权继续保留。";
constexpr std::string_view restarting = "服务意外结束，正在重新连接；已保存的工作保持暂停，等待核对。";
constexpr std::string_view restarts_used_up =
    "本地服务意外结束；自动恢复次数已用完。当前页面保留，请先核对未提交内容。";

std::string exited_before_ready(int wait_status)
{
    return "本地服务在就绪前结束（退出码 " + exit_code_text(wait_status, "未知") +
           "）；工作区可能由其他启动器持有，或私有目录无法打开。";
}

// The ready wait polls quickly at first so a fast service is seen within tens of
// milliseconds, then backs off.
Duration ready_poll_pause(unsigned poll)
{
    // Polls 0 to 19 pause about 300 ms in all and polls 20 to 39 about 1 s more; from poll 40 on
    // the pause stays at 100 ms.
    if (poll < 20)
        return 15ms;
    if (poll < 40)
        return 50ms;
    return 100ms;
}

// The outcome of looking for a running service. The endpoint is set just for Attach and the
// message just for Failed, so callers test the kind before reading either; the static makers keep
// these pairs together.
struct ExistingDecision {
    enum class Kind { Launch, Attach, Cancelled, Failed };
    Kind kind = Kind::Launch;
    std::optional<ServiceEndpoint> endpoint;
    ServiceMode mode = ServiceMode::Existing;
    std::string message;

    // Relies on the member defaults, so the default kind has to stay Launch.
    static ExistingDecision launch() { return {}; }
    static ExistingDecision attach(ServiceEndpoint e, ServiceMode m) { return {Kind::Attach, std::move(e), m, {}}; }
    static ExistingDecision cancelled() { return {Kind::Cancelled, std::nullopt, ServiceMode::Existing, {}}; }
    static ExistingDecision failed(std::string m) { return {Kind::Failed, std::nullopt, ServiceMode::Existing, std::move(m)}; }
};

// One start attempt: its child (if one was started) and how the wait ended.
struct StartAttempt {
    enum class Outcome { Ready, Failed, Cancelled };
    // Failed is the default, so a return that sets just a message reports a failure; Ready and
    // Cancelled have to be set explicitly.
    Outcome outcome = Outcome::Failed;
    // Null means that nothing was spawned and there is no process to wait for.
    std::unique_ptr<ChildProcess> child;
    std::optional<ServiceEndpoint> endpoint;
    std::string message;
};

// Holds the state of one supervision. Its collaborators are kept by reference, so they must
// outlive it, and the methods call each other on one thread; the stop flag is atomic because it
// may be set from elsewhere.
class Supervisor final {
public:
    Supervisor(WorkspaceContext const& context, ServiceFilesResult const& files, CommandReceiver& commands,
               std::atomic<bool>& stop_requested, ServiceEventSink const& presenter,
               SupervisorEnvironment& environment, std::ostream& smoke_out)
        : m_context(context), m_files(files), m_commands(commands), m_stop_requested(stop_requested),
          m_presenter(presenter), m_env(environment), m_smoke_out(smoke_out)
    {
    }

    void run()
    {
        // Later steps dereference m_files without testing it again, so the case of missing files
        // has to leave here.
        if (!m_files) {
            report_failure_and_wait(m_files.error());
            return;
        }
        ExistingDecision decision = check_existing_service();
        switch (decision.kind) {
        case ExistingDecision::Kind::Failed:
            report_failure_and_wait(decision.message);
            return;
        case ExistingDecision::Kind::Cancelled:
            send(ServiceEvent::Finished{0});
            return;
        case ExistingDecision::Kind::Attach:
            watch_attached_service(*decision.endpoint, decision.mode);
            return;
        case ExistingDecision::Kind::Launch:
            launch_and_run();
            return;
        }
    }

private:
    Clock& clock() { return m_env.clock(); }
    bool smoke() const { return m_context.smoke; }
    bool stop_requested() const { return m_stop_requested.load(); }
    void set_stop_requested() { m_stop_requested.exchange(true); }

    template <class E>
    void send(E event)
    {
        // An empty sink is allowed and simply drops the event.
        if (m_presenter)
            m_presenter(ServiceEvent{std::move(event)});
    }

    void notice(std::string_view message, std::string_view title)
    {
        send(ServiceEvent::Notice{std::string(message), std::string(title)});
    }

    void smoke_line(std::string_view text)
    {
        m_smoke_out << text << '\n';
        // Flushing after each line lets a reader of the output follow the steps while the process
        // is still running.
        m_smoke_out.flush();
    }

    // Takes every queued command without waiting; true when that means stop
    // (a Stop, or a queue whose senders are all gone).
    bool drain_means_stop()
    {
        for (;;) {
            // Commands other than Stop are taken off the queue and dropped. An error other than
            // Closed ends the drain without meaning stop.
            auto command = m_commands.try_recv();
            if (!command)
                return command.error() == RecvError::Closed;
            if (std::holds_alternative<SupervisorCommand::Stop>(command->value))
                return true;
        }
    }

    // The same inside a start attempt, where a stop is also recorded in the flag.
    bool drain_in_attempt()
    {
        if (!drain_means_stop())
            return false;
        // The Stop command has been consumed by now, so the flag is what tells later steps of
        // launch_and_run and the child waits about it.
        set_stop_requested();
        return true;
    }

    std::expected<std::string, std::string> random_id()
    {
        return random_hex_id([this](std::span<unsigned char> out) { return m_env.fill_random(out); });
    }

    // --- the check for a running service ------------------------------------

    ExistingDecision check_existing_service()
    {
        for (;;) {
            if (drain_means_stop())
                return ExistingDecision::cancelled();
            DiscoveryResult found = m_env.discover_service(m_context);
            // The queue is drained again after each call into the environment, so a stop that
            // arrived meanwhile wins over the result of that call.
            if (drain_means_stop())
                return ExistingDecision::cancelled();
            if (!found)
                return ExistingDecision::failed(found.error());
            if (!*found)
                return ExistingDecision::launch();
            ServiceEndpoint const endpoint = **found;

            auto match = m_env.check_web_version(endpoint, m_files->web_dir / "index.html", version_budget);
            if (drain_means_stop())
                return ExistingDecision::cancelled();
            if (!match)
                return ExistingDecision::failed(match.error());

            // A matching version attaches without asking, but the check may have used up to 4 s,
            // so a second discovery confirms that the same service is still there.
            if (*match == WebVersionMatch::matched) {
                auto confirmed = confirm_same_service(endpoint, ServiceMode::Existing);
                if (confirmed)
                    return *confirmed;
                continue;
            }

            // A new id for each prompt lets await_installation_answer tell an answer to this
            // prompt from one given in an earlier pass.
            auto prompt_id = random_id();
            if (!prompt_id)
                return ExistingDecision::failed(prompt_id.error());
            send(ServiceEvent::InstallationCheck{*prompt_id, *match});
            auto answer = await_installation_answer(*prompt_id, endpoint);
            if (answer)
                return *answer;
            // No decision: look again from the start.
        }
    }

    // Discovers again and attaches only when the same service is still there;
    // nothing means "start over".
    std::optional<ExistingDecision> confirm_same_service(ServiceEndpoint const& endpoint, ServiceMode mode)
    {
        DiscoveryResult again = m_env.discover_service(m_context);
        if (drain_means_stop())
            return ExistingDecision::cancelled();
        if (!again)
            return ExistingDecision::failed(again.error());
        // A service that has gone, or one with another id or address, falls through to the empty
        // result, and check_existing_service starts over.
        if (*again && same_service_identity(**again, endpoint))
            return ExistingDecision::attach(endpoint, mode);
        return std::nullopt;
    }

    std::optional<ExistingDecision> await_installation_answer(std::string const& prompt_id,
                                                             ServiceEndpoint const& endpoint)
    {
        // Waits without a time limit. The loop ends on a stop, a closed queue, a page that cannot
        // be shown or an answer carrying the current prompt id.
        for (;;) {
            auto command = m_commands.recv();
            if (!command)
                return ExistingDecision::cancelled();
            if (std::holds_alternative<SupervisorCommand::Stop>(command->value))
                return ExistingDecision::cancelled();
            if (std::holds_alternative<SupervisorCommand::PageUnavailable>(command->value))
                return ExistingDecision::failed(std::string(version_page_unavailable));
            if (auto* choice = std::get_if<SupervisorCommand::ExistingServiceChoice>(&command->value)) {
                if (choice->prompt_id != prompt_id)
                    continue; // an answer to an older prompt
                // Declining does not stop the running service; the empty result leads to a new
                // discovery, which prompts again if the service is still there and still does not
                // match.
                if (!choice->use_existing)
                    return std::nullopt;
                // The version was not confirmed, so the service is attached as ExistingUnverified,
                // after the same second look that a matching one gets.
                return confirm_same_service(endpoint, ServiceMode::ExistingUnverified);
            }
            // PageReady: not awaited here.
        }
    }

    // --- an attached service ------------------------------------------------

    void watch_attached_service(ServiceEndpoint const& endpoint, ServiceMode mode)
    {
        // This service is not owned here: the loop probes it and reports on it but never shuts it
        // down, so a stop just ends the supervision.
        send(ServiceEvent::Connected{endpoint, mode});
        // Counts misses in a row. The first miss gives 1, the second 2, and the third sends the
        // disconnected notice and sets 3; further misses stay silent until a successful probe
        // resets the count to 0.
        unsigned failures = 0;
        for (;;) {
            auto command = m_commands.recv_for(attached_wake, clock());
            if (command) {
                if (std::holds_alternative<SupervisorCommand::Stop>(command->value)) {
                    send(ServiceEvent::Finished{0});
                    return;
                }
                if (std::holds_alternative<SupervisorCommand::PageUnavailable>(command->value))
                    notice(attached_page_unavailable, notice_title_failure);
            } else if (command.error() == RecvError::Closed) {
                return;
            }

            // A command that does not end the watch leads here too, so probes can follow each
            // other faster than every 2 s.
            auto reached = m_env.probe_service_identity(endpoint, m_context, identity_budget);
            if (!reached) {
                // An explicit error is reported at once instead of after three misses. Setting the
                // count to 3 then silences repeats as well as the disconnected notice until
                // contact returns.
                if (failures < 3)
                    notice(reached.error(), notice_title_failure);
                failures = 3;
            } else if (*reached) {
                failures = 0;
            } else {
                // A closed listener recorded for this service id makes the miss an orderly end,
                // reported with code 0 and without a notice.
                if (m_env.lifecycle_has_listener_closed(m_context, endpoint.service_id)) {
                    send(ServiceEvent::Ended{endpoint.service_id, 0});
                    return;
                }
                if (failures == 2) {
                    notice(attached_disconnected, notice_title_failure);
                    failures = 3;
                } else if (failures < 255) {
                    ++failures;
                }
            }
        }
    }

    // --- failure without an alternative -------------------------------------

    void report_failure_and_wait(std::string_view message)
    {
        notice(message, notice_title_failure);
        // A smoke run finishes at once with code 1. Otherwise the failure stays on show until a
        // Stop, which gives code 0, or until the queue closes, which gives 1.
        if (smoke()) {
            send(ServiceEvent::Finished{1});
            return;
        }
        for (;;) {
            auto command = m_commands.recv();
            if (!command) {
                send(ServiceEvent::Finished{1});
                return;
            }
            if (std::holds_alternative<SupervisorCommand::Stop>(command->value)) {
                send(ServiceEvent::Finished{0});
                return;
            }
        }
    }

    // --- an owned service ----------------------------------------------------

    void launch_and_run()
    {
        // One turn is one start attempt, and another turn follows just when run_owned asks for a
        // restart. Leaving a turn destroys the attempt and any child object it still holds.
        for (;;) {
            // The flag can be set without a Stop in the queue, so both are tested before anything
            // is spawned.
            if (drain_in_attempt() || stop_requested()) {
                stop_report();
                return;
            }
            StartAttempt attempt = start_attempt();
            if (!attempt.child) {
                // Nothing was started: report at once.
                failure_report(attempt.message);
                return;
            }
            drain_in_attempt(); // a stop found here sets stop_requested
            if (attempt.outcome == StartAttempt::Outcome::Ready) {
                // The service already answers at its endpoint, so a stop at this point goes
                // through the full shutdown protocol and not just a wait for the child.
                if (stop_requested()) {
                    m_env.shutdown_owned_service(*attempt.endpoint, *attempt.child, m_context);
                    stop_report();
                    return;
                }
                if (!run_owned(*attempt.endpoint, attempt.child))
                    return;
                continue; // an automatic restart
            }
            if (stop_requested()) {
                // Without a confirmed endpoint the shutdown protocol cannot be used; the child
                // gets up to 15 s to end instead.
                m_env.wait_child_until(*attempt.child, clock().now() + cancelled_start_wait);
                stop_report();
                return;
            }
            // Failed, no stop.
            if (!child_end_confirmed(*attempt.child))
                attempt.message = std::string(unconfirmed_start_end);
            failure_report(attempt.message);
            return;
        }
    }

    // Waits up to 5 s for the child of a failed start. Its end counts as
    // confirmed once it has been reaped without a kill from us, whatever its exit
    // code: the failure message keeps that code.
    bool child_end_confirmed(ChildProcess& child)
    {
        Instant const deadline = clock().now() + failed_start_wait;
        // A smoke run bounds the wait and accepts a kill at its end. Otherwise the wait may go on
        // past the 5 s, with a notice, until the child ends or a stop is requested.
        if (smoke()) {
            bool const forced = m_env.wait_child_until(child, deadline);
            return !forced && child.exit_status().has_value();
        }
        bool const clean = m_env.wait_child_exit(
            child, deadline, m_stop_requested,
            [this](std::string message, std::string title) { notice(message, title); });
        if (clean)
            return true;
        // wait_child_exit also returns false for a non-zero exit and for an exit after its notice;
        // both still count as confirmed here when no kill was sent.
        return child.exit_status().has_value() && !child.kill_sent();
    }

    StartAttempt start_attempt()
    {
        StartAttempt attempt;
        auto digits = random_id();
        if (!digits) {
            attempt.message = digits.error();
            return attempt;
        }
        // The random part gives each attempt its own file, so one left by an earlier attempt is
        // not taken for this child's.
        std::filesystem::path const ready_path =
            m_context.private_state / ("web-ready-desktop-" + *digits + ".json");

        // The port is passed as 0, so the address to use is learned from the ready file and not
        // from these arguments. The program runs with the workspace as its working directory.
        SpawnRequest request{
            m_files->service_executable,
            {"--workspace", m_context.workspace.string(), "--private-state", m_context.private_state.string(),
             "--project", m_context.project_id, "--web-dir", m_files->web_dir.string(), "--port", "0",
             "--ready-file", ready_path.string(), "--parent-stdin", "--agent-config-root",
             m_context.agent_config_root.string()},
            m_context.workspace,
            m_env.child_path(),
        };
        auto child = m_env.spawner().spawn(request);
        if (!child) {
            attempt.message = std::string(spawn_failure);
            return attempt;
        }
        // Stored before the wait begins, so the returns below hand the child to launch_and_run,
        // which must see it ended or take over running it.
        attempt.child = std::move(*child);
        Instant const deadline = clock().now() + ready_deadline;

        for (unsigned poll = 0;; ++poll) {
            if (drain_in_attempt()) {
                attempt.outcome = StartAttempt::Outcome::Cancelled;
                return attempt;
            }
            ReadyRead read = m_env.read_ready_file(ready_path, m_context);
            // An invalid file is not final: it is read again until the deadline, and only then is
            // its own message reported in place of the general timeout.
            if (read.status == ReadyStatus::Invalid) {
                if (clock().now() >= deadline) {
                    attempt.message = read.message;
                    return attempt;
                }
            } else if (read.status == ReadyStatus::Endpoint && read.endpoint) {
                // An endpoint in the file is not enough; the service is ready once it answers a
                // status request. A rejection fails the attempt at once, while other results lead
                // to another poll.
                StatusProbe probe = m_env.fetch_service_status(*read.endpoint, m_context, ready_status_budget);
                if (probe.kind == StatusProbe::Kind::Rejected) {
                    attempt.message = probe.message;
                    return attempt;
                }
                if (probe.kind == StatusProbe::Kind::Reachable) {
                    attempt.outcome = StartAttempt::Outcome::Ready;
                    attempt.endpoint = std::move(read.endpoint);
                    return attempt;
                }
            }
            // An error from try_wait is treated like a child still running, since the 30 s
            // deadline ends the loop in any case.
            auto exited = attempt.child->try_wait();
            if (exited && *exited) {
                attempt.message = exited_before_ready(**exited);
                return attempt;
            }
            if (clock().now() >= deadline) {
                attempt.message = std::string(ready_timeout);
                return attempt;
            }
            clock().sleep_for(ready_poll_pause(poll));
        }
    }

    void failure_report(std::string const& message)
    {
        // After a restart the failure is reported as the end of the previous service, and no other
        // running service is looked for.
        if (m_previous_service_id) {
            notice(message, notice_title_failure);
            send(ServiceEvent::Ended{*m_previous_service_id, 1});
            return;
        }
        // A Stop taken from the queue earlier survives just in the flag. Without this test the
        // check below could attach to another service although a stop was requested.
        if (stop_requested()) {
            notice(message, notice_title_exit_check);
            send(ServiceEvent::Finished{1});
            return;
        }
        // Another launcher may have started a service for this workspace meanwhile.
        ExistingDecision decision = check_existing_service();
        switch (decision.kind) {
        case ExistingDecision::Kind::Attach:
            watch_attached_service(*decision.endpoint, decision.mode);
            return;
        case ExistingDecision::Kind::Cancelled:
            send(ServiceEvent::Finished{0});
            return;
        case ExistingDecision::Kind::Failed:
            report_failure_and_wait(decision.message);
            return;
        case ExistingDecision::Kind::Launch:
            // No other service was found, so the original failure is reported; the launch is not
            // tried a second time.
            report_failure_and_wait(message);
            return;
        }
    }

    // Ends a launch that was stopped. After a restart it reports the end of the previous service
    // with code 1; otherwise it finishes with 0, or with 1 in a smoke run, which had not completed
    // its check.
    void stop_report()
    {
        if (m_previous_service_id)
            send(ServiceEvent::Ended{*m_previous_service_id, 1});
        else
            send(ServiceEvent::Finished{smoke() ? 1 : 0});
    }

    void shutdown_with_smoke_result(ServiceEndpoint const& endpoint, ChildProcess& child)
    {
        // Showing the page is not enough for a smoke run to succeed: an unconfirmed shutdown still
        // makes it finish with code 1.
        bool const confirmed = m_env.shutdown_owned_service(endpoint, child, m_context);
        smoke_line(confirmed ? "smoke: owned sidecar shutdown confirmed" : "smoke: owned sidecar shutdown unconfirmed");
        send(ServiceEvent::Finished{confirmed ? 0 : 1});
    }

    // The running state. Returns true when the service should be started again.
    bool run_owned(ServiceEndpoint const& endpoint, std::unique_ptr<ChildProcess>& child)
    {
        // Catches a stop set since launch_and_run last tested the flag, so that Connected is not
        // announced for a service about to be shut down.
        if (stop_requested() && !smoke()) {
            m_env.shutdown_owned_service(endpoint, *child, m_context);
            send(ServiceEvent::Finished{0});
            return false;
        }
        send(ServiceEvent::Connected{endpoint, ServiceMode::Owned});
        Instant smoke_end{};
        if (smoke()) {
            smoke_line("smoke: owned sidecar ready; authenticated workspace identity verified");
            smoke_end = clock().now() + smoke_deadline;
        }
        bool status_unreadable_reported = false;

        std::optional<int> exit_status;
        while (!exit_status) {
            // The timed receive also paces the loop: without a command it returns after 100 ms,
            // and the child's exit is checked below.
            auto command = m_commands.recv_for(running_wake, clock());
            if (command) {
                if (std::holds_alternative<SupervisorCommand::Stop>(command->value)) {
                    m_env.shutdown_owned_service(endpoint, *child, m_context);
                    send(ServiceEvent::Finished{0});
                    return false;
                }
                if (std::holds_alternative<SupervisorCommand::PageUnavailable>(command->value))
                    notice(owned_page_unavailable, notice_title_failure);
                if (std::holds_alternative<SupervisorCommand::PageReady>(command->value) && smoke()) {
                    smoke_line("smoke: WebView page loaded and React main/button rendered");
                    shutdown_with_smoke_result(endpoint, *child);
                    return false;
                }
            } else if (command.error() == RecvError::Closed) {
                // The child's stdin closes when it is released with the attempt.
                if (smoke())
                    m_env.shutdown_owned_service(endpoint, *child, m_context);
                return false;
            }

            // If no PageReady arrives within 30 s of the start of the running state, the run
            // finishes with code 1 whatever the shutdown returned.
            if (smoke() && clock().now() >= smoke_end) {
                m_env.shutdown_owned_service(endpoint, *child, m_context);
                send(ServiceEvent::Finished{1});
                return false;
            }

            auto exited = child->try_wait();
            // An unreadable status is not taken for an exit. The loop goes on and keeps the child,
            // and the notice is sent once, not every 100 ms.
            if (!exited) {
                if (!status_unreadable_reported)
                    notice(exit_status_unreadable, notice_title_exit_check);
                status_unreadable_reported = true;
            } else if (*exited) {
                exit_status = **exited;
            }
        }

        int const status = *exit_status;
        // These ends do not lead to a restart: status 0, a requested stop, and a finish recorded
        // as accepted for this service. Only status 0 is reported with code 0; an accepted finish
        // with a non-zero status gives 1.
        if (status == 0 || stop_requested() ||
            m_env.lifecycle_has_finish_accepted(m_context, endpoint.service_id)) {
            send(ServiceEvent::Ended{endpoint.service_id, status == 0 ? 0 : 1});
            return false;
        }
        // The order matters: restart_allowed records a restart when it says yes, so it must not be
        // asked for a smoke run.
        if (!smoke() && restart_allowed()) {
            // From here on failure_report and stop_report refer to this id, until another restart
            // replaces it.
            m_previous_service_id = endpoint.service_id;
            notice(restarting, notice_title_recovering);
            // child refers to the attempt's own pointer, so the old process object is released
            // before the next attempt spawns.
            child.reset();
            return true;
        }
        notice(restarts_used_up, notice_title_failure);
        send(ServiceEvent::Ended{endpoint.service_id, 1});
        return false;
    }

    // Two automatic restarts per 300 seconds; records this one when allowed.
    bool restart_allowed()
    {
        Instant const now = clock().now();
        // Times are appended in order, so trimming the front is enough. Restarts at 0 s and 100 s
        // refuse a third at 250 s; at 300 s the first has aged out and a third is allowed.
        while (!m_restarts.empty() &&
               std::chrono::duration_cast<std::chrono::seconds>(now - m_restarts.front()) >= restart_window)
            m_restarts.pop_front();
        if (m_restarts.size() >= restarts_per_window)
            return false;
        m_restarts.push_back(now);
        return true;
    }

    WorkspaceContext const& m_context;
    ServiceFilesResult const& m_files;
    CommandReceiver& m_commands;
    std::atomic<bool>& m_stop_requested;
    ServiceEventSink const& m_presenter;
    SupervisorEnvironment& m_env;
    std::ostream& m_smoke_out;

    std::deque<Instant> m_restarts;
    // Empty until the first automatic restart; afterwards it is the id of the service most
    // recently replaced.
    std::optional<std::string> m_previous_service_id;
};

} // namespace

// Both parts must agree, since a different service can come up at the same address under another
// id.
bool same_service_identity(ServiceEndpoint const& a, ServiceEndpoint const& b)
{
    return a.service_id == b.service_id && a.url.href() == b.url.href();
}

void supervise_service(WorkspaceContext const& context, ServiceFilesResult const& service_files,
                       CommandReceiver& commands, std::atomic<bool>& stop_requested,
                       ServiceEventSink const& presenter, SupervisorEnvironment& environment,
                       std::ostream& smoke_out)
{
    // The Supervisor is a temporary, so its restart times and previous id do not carry over to
    // another call.
    Supervisor(context, service_files, commands, stop_requested, presenter, environment, smoke_out).run();
}

// The inputs are taken by value and stay alive for the whole call, which matters because the
// supervisor keeps references into them.
void supervisor_thread_main(SupervisorInputs inputs, SupervisorEnvironment& environment)
{
    supervise_service(inputs.context, inputs.service_files, inputs.commands, *inputs.stop_requested,
                      inputs.presenter, environment, std::cout);
    // The exit request comes after supervision has returned, so it cannot overtake the shutdown of
    // an owned service. It is made just when the quitting flag is present and set and a callback
    // was given.
    if (inputs.quitting && inputs.quitting->load() && inputs.request_app_exit)
        inputs.request_app_exit(0);
}

} // namespace tessoric
