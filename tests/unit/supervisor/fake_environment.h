/*
 * Lets supervise_service run on one thread against in-memory substitutes for processes, files,
 * network and randomness. SupervisorRun owns the environment and the command channel and hands
 * both to the supervisor; FakeEnvironment acts as its own spawner and picks a LaunchPlan at each
 * spawn. The resulting state is shared between the child handle the supervisor owns and the list
 * the test keeps, so either side can end a child and the other sees it. Readiness and exits come
 * from comparing instants with manual_clock, so planned changes wait until that clock moves.
 * Events are kept both as text and in raw form.
 */
#pragma once

// A scripted world for the supervisor: a manual clock, fake children whose
// ready files and exits follow a plan per launch, and recorded calls.

#include <csignal>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "lifecycle/supervisor.h"
#include "lifecycle/shutdown.h"

namespace tessoric::test {

using namespace std::chrono_literals;

// Encodes a normal exit as Linux wait statuses do, with the code in bits 8 to 15: exited_with(1)
// is 256, and WEXITSTATUS turns that back into 1.
inline int exited_with(int code) { return code << 8; }
// Death by a signal is the bare signal number in the low bits, so no shift belongs here and
// WIFSIGNALED holds.
inline constexpr int killed_by_sigkill = SIGKILL;

// The URL fragment and the separate token field come from one string, so they agree. A port that
// makes the URL unparsable throws instead of yielding an endpoint.
inline ServiceEndpoint endpoint_for(std::string service_id, int port = 41000)
{
    std::string const token(64, 'a');
    auto url = parse_url("http://127.0.0.1:" + std::to_string(port) + "/#token=" + token);
    if (!url)
        throw std::logic_error("bad test URL");
    return ServiceEndpoint{*url, token, std::move(service_id)};
}

// How one launched child behaves, measured from its spawn on the manual clock.
struct LaunchPlan {
    std::optional<Duration> ready_after = 0ms;  // when its ready file reads valid; none: never
    std::optional<std::string> invalid_message; // what the file says until then (none: absent)
    std::optional<Duration> exits_after;        // when it exits on its own
    // Taken over only when exits_after is set; a kill or end_current_child brings its own status.
    int exit_status = exited_with(1);           // its wait status then
    StatusProbe::Kind status = StatusProbe::Kind::Reachable;
    std::string reject_message;
    std::string service_id; // default "svc-<launch number>"
};

// Held by both the FakeChild and FakeEnvironment::children, so a test can still inspect a child
// after the supervisor has destroyed its handle.
struct FakeChildState {
    int pid = 0;
    Instant spawned{};
    LaunchPlan plan;
    bool stdin_open = true;
    bool kill_sent = false;
    // Empty until a wait notices the exit. FakeChild does not change it afterwards.
    std::optional<int> reaped;
    std::optional<Instant> exit_at; // when the child ends (plan or test)
    // What try_wait hands out once exit_at is reached; whoever changes exit_at sets this along
    // with it.
    int exit_status = 0;
    // Has no effect on a child already reaped, because try_wait checks that first.
    Instant wait_fails_until{}; // waits fail before this instant
};

class FakeChild final : public ChildProcess {
public:
    FakeChild(std::shared_ptr<FakeChildState> state, Clock& clock) : m_state(std::move(state)), m_clock(clock) {}
    // Dropping the handle closes standard input but does not end the child: exit_at stays as it
    // was.
    ~FakeChild() override { m_state->stdin_open = false; }
    int pid() const override { return m_state->pid; }
    void close_stdin() override { m_state->stdin_open = false; }
    bool stdin_open() const override { return m_state->stdin_open; }
    std::expected<std::optional<int>, IoError> try_wait() override
    {
        // A stored status comes first, so repeated waits keep giving the same answer even inside a
        // failure window.
        if (m_state->reaped)
            return m_state->reaped;
        // Checked before the exit, so a child whose end has come stays unreaped until the window
        // has passed.
        if (m_clock.now() < m_state->wait_fails_until)
            return std::unexpected(IoError::system(ECHILD));
        // With exit_at 500ms after the spawn, a wait at 499ms returns an empty optional and one at
        // 500ms returns the status.
        if (m_state->exit_at && m_clock.now() >= *m_state->exit_at)
            m_state->reaped = m_state->exit_status;
        return m_state->reaped;
    }
    // Shows only what try_wait has stored, so a child that ended without being waited for still
    // reads as having no status.
    std::optional<int> exit_status() const override { return m_state->reaped; }
    std::expected<void, IoError> kill() override
    {
        // Succeeds without recording a kill, the same behaviour process_test.cpp expects from the
        // real spawner.
        if (m_state->reaped)
            return {};
        m_state->kill_sent = true;
        // Replaces a later planned exit, and also one that is due but not yet waited for, so the
        // SIGKILL status wins. The status appears at the next successful try_wait, not here.
        m_state->exit_at = m_clock.now();
        m_state->exit_status = killed_by_sigkill;
        return {};
    }
    bool kill_sent() const override { return m_state->kill_sent; }

private:
    std::shared_ptr<FakeChildState> m_state;
    // Refers to the environment's manual_clock, so a FakeChild must not be used after its
    // FakeEnvironment is gone.
    Clock& m_clock;
};

class FakeEnvironment final : public SupervisorEnvironment, public ProcessSpawner {
public:
    ManualClock manual_clock;
    // With two plans, launches 1, 2 and 3 use entries 0, 1 and 1. Without plans each launch gets a
    // default LaunchPlan, which is ready at once.
    std::vector<LaunchPlan> plans; // one per launch; the last one repeats
    // Filled before the failure check, so it also holds failed spawns and can be longer than
    // children.
    std::vector<SpawnRequest> spawns;
    std::vector<std::shared_ptr<FakeChildState>> children;
    std::vector<Instant> ready_reads;
    // Both numbers start at 1, and the read number starts over with each launch.
    std::function<void(std::size_t launch, std::size_t read)> on_ready_read; // hook for tests
    bool spawn_fails = false;
    bool random_fails = false;
    std::deque<DiscoveryResult> discoveries; // empty: nothing found
    std::expected<WebVersionMatch, std::string> version = WebVersionMatch::matched;
    std::deque<std::expected<bool, std::string>> identity_probes; // empty: reached
    std::function<void(std::size_t)> probe_hook; // called with the probe's number
    bool listener_closed = false;
    bool finish_accepted = false;
    // Also decides how shutdown_owned_service ends the child: status 0 when true, the SIGKILL
    // status when false.
    bool shutdown_confirms = true;
    int shutdowns = 0;
    int discover_calls = 0;

    Clock& clock() override
    {
        // Manual time passes without real waiting, so an endless supervisor loop would spin here;
        // crossing 24 hours turns it into a test failure. Code in this class uses manual_clock
        // directly and skips the check.
        if (manual_clock.elapsed() > 24h)
            throw std::runtime_error("the supervisor ran away on the manual clock");
        return manual_clock;
    }
    ProcessSpawner& spawner() override { return *this; }
    std::expected<void, IoError> fill_random(std::span<unsigned char> out) override
    {
        if (random_fails)
            return std::unexpected(IoError::other("no entropy"));
        // A running counter makes the bytes predictable yet different from call to call: a first
        // request for 16 bytes gets 0 to 15, the next one 16 to 31. The cast wraps after 255.
        for (auto& b : out)
            b = static_cast<unsigned char>(m_random++);
        return {};
    }
    std::string child_path() override { return "/test/bin:/usr/bin"; }

    std::expected<std::unique_ptr<ChildProcess>, IoError> spawn(SpawnRequest const& request) override
    {
        spawns.push_back(request);
        if (spawn_fails)
            return std::unexpected(IoError::system(ENOENT));
        auto state = std::make_shared<FakeChildState>();
        // Counts successful spawns only, since a failed one returns above without adding a child:
        // 1000, 1001 and so on.
        state->pid = 1000 + static_cast<int>(children.size());
        state->spawned = manual_clock.now();
        // The empty check has to come first, because size() - 1 on an empty vector wraps to a huge
        // index.
        state->plan = plans.empty() ? LaunchPlan{} : plans[std::min(children.size(), plans.size() - 1)];
        // The child is not in the list yet, hence the + 1: the first launch becomes svc-1.
        if (state->plan.service_id.empty())
            state->plan.service_id = "svc-" + std::to_string(children.size() + 1);
        if (state->plan.exits_after) {
            state->exit_at = state->spawned + *state->plan.exits_after;
            state->exit_status = state->plan.exit_status;
        }
        children.push_back(state);
        return std::make_unique<FakeChild>(state, manual_clock);
    }

    // Lets the newest child end now with `wait_status`.
    void end_current_child(int wait_status)
    {
        // Needs at least one successful spawn. The end shows at the next try_wait; for a child
        // already reaped, the stored status stays.
        auto& child = *children.back();
        child.exit_at = manual_clock.now();
        child.exit_status = wait_status;
    }

    // Ignores the path and judges the newest child by its age. With ready_after 300ms, a read at
    // 250ms gives Invalid or NotYet and one at 300ms gives the endpoint. An exit is not consulted,
    // so an ended child can still read as ready.
    ReadyRead read_ready_file(std::filesystem::path const&, WorkspaceContext const&) override
    {
        ready_reads.push_back(manual_clock.now());
        // Runs before the child and the clock are looked at, so a hook that moves time or changes
        // the plan affects this same read.
        if (on_ready_read)
            on_ready_read(children.size(), ++m_reads_this_launch[children.size()]);
        auto const& child = *children.back();
        Duration const age = manual_clock.now() - child.spawned;
        if (child.plan.ready_after && age >= *child.plan.ready_after)
            return {ReadyStatus::Endpoint, endpoint_for(child.plan.service_id), {}};
        if (child.plan.invalid_message)
            return {ReadyStatus::Invalid, std::nullopt, *child.plan.invalid_message};
        return {ReadyStatus::NotYet, std::nullopt, {}};
    }
    StatusProbe fetch_service_status(ServiceEndpoint const&, WorkspaceContext const&, Duration) override
    {
        // Answers from the newest child's plan whichever endpoint is passed, so at least one child
        // must have been launched.
        auto const& plan = children.back()->plan;
        if (plan.status == StatusProbe::Kind::Rejected)
            return StatusProbe::rejected(plan.reject_message);
        if (plan.status == StatusProbe::Kind::Unreachable)
            return StatusProbe::unreachable();
        return StatusProbe::reachable(Status{});
    }
    std::expected<bool, std::string> probe_service_identity(ServiceEndpoint const&, WorkspaceContext const&,
                                                            Duration) override
    {
        ++m_probes;
        // Probe numbers start at 1 and run on across launches. The hook comes before the queue is
        // checked, so it can still add the answer for this very probe.
        if (probe_hook)
            probe_hook(m_probes);
        if (identity_probes.empty())
            return true;
        // Copied before pop_front destroys the element.
        auto result = identity_probes.front();
        identity_probes.pop_front();
        return result;
    }
    DiscoveryResult discover_service(WorkspaceContext const&) override
    {
        ++discover_calls;
        // An empty optional is a discovery that succeeded and found no service, as opposed to one
        // that failed.
        if (discoveries.empty())
            return std::optional<ServiceEndpoint>{};
        auto result = discoveries.front();
        discoveries.pop_front();
        return result;
    }
    std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const&,
                                                                  std::filesystem::path const&, Duration) override
    {
        return version;
    }
    bool shutdown_owned_service(ServiceEndpoint const&, ChildProcess& child, WorkspaceContext const&) override
    {
        // Ends the child without letting time pass. The closing try_wait stores the status, so
        // exit_status() is filled on return unless wait_fails_until still lies ahead.
        ++shutdowns;
        child.close_stdin();
        // end_current_child acts on the newest child, so the one passed in has to be the newest.
        if (!child.exit_status())
            end_current_child(shutdown_confirms ? 0 : killed_by_sigkill);
        (void)child.try_wait();
        return shutdown_confirms;
    }
    bool wait_child_until(ChildProcess& child, Instant deadline) override
    {
        // The qualified name reaches the free function; a plain call would find this member
        // instead. The real waiting code thus runs on manual time.
        return tessoric::wait_child_until(child, deadline, manual_clock);
    }
    bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                         std::function<void(std::string, std::string)> const& notice) override
    {
        return tessoric::wait_child_exit(child, deadline, stop_requested, notice, manual_clock);
    }
    bool lifecycle_has_listener_closed(WorkspaceContext const&, std::string_view) override { return listener_closed; }
    bool lifecycle_has_finish_accepted(WorkspaceContext const&, std::string_view) override { return finish_accepted; }

private:
    unsigned m_random = 0;
    std::size_t m_probes = 0;
    // Keyed by launch number; operator[] starts a new launch at zero.
    std::map<std::size_t, std::size_t> m_reads_this_launch;
};

// Events as short texts, so a whole run reads as one expected list.
inline std::string describe(ServiceEvent const& event)
{
    // The last branch takes whatever alternative is not named, so a new event type without an
    // exit_code fails to compile here, while one that has it would read as Finished.
    return std::visit(
        [](auto const& e) -> std::string {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ServiceEvent::Connected>)
                return "Connected " + e.endpoint.service_id + " " + std::string(service_mode_text(e.mode));
            else if constexpr (std::is_same_v<E, ServiceEvent::InstallationCheck>)
                return "InstallationCheck " + std::string(web_version_match_text(e.matched));
            else if constexpr (std::is_same_v<E, ServiceEvent::Notice>)
                return "Notice " + e.title + ": " + e.message;
            else if constexpr (std::is_same_v<E, ServiceEvent::Ended>)
                return "Ended " + e.service_id + " " + std::to_string(e.status);
            else
                return "Finished " + std::to_string(e.exit_code);
        },
        event.value);
}

// One supervision run on the test's own thread. The test reacts to events in
// `on_event` (send commands, end children); `close_queue()` drops the sender.
struct SupervisorRun {
    FakeEnvironment env;
    WorkspaceContext context;
    ServiceFilesResult files = ServiceFiles{"/opt/tessoric/bin/tessoric-web", "/opt/tessoric/share/web"};
    // Optional so that close_queue can destroy it while the receiver lives on.
    std::optional<CommandSender> sender;
    std::optional<CommandReceiver> receiver;
    std::atomic<bool> stop_requested{false};
    std::vector<std::string> events;
    std::vector<ServiceEvent> raw_events;
    std::function<void(ServiceEvent const&)> on_event;
    std::ostringstream smoke_out;

    SupervisorRun()
    {
        context.workspace = "/home/u/work space";
        context.private_state = "/home/u/.state/proj";
        context.project_id = "proj";
        context.agent_config_root = "/home/u/.agents";
        auto [tx, rx] = make_channel<SupervisorCommand>();
        sender.emplace(std::move(tx));
        receiver.emplace(std::move(rx));
    }

    // Not allowed after close_queue, when the optional is empty.
    void send(SupervisorCommand command) { sender->send(std::move(command)); }
    void stop() { send({SupervisorCommand::Stop{}}); }
    // Commands queued earlier are still delivered before the receiver reports the channel as
    // closed.
    void close_queue() { sender.reset(); }

    std::vector<std::string> const& run()
    {
        // Returns only when the supervisor does, so the plan or on_event has to bring the run to
        // an end. Events are appended; a second run on the same object keeps the earlier ones.
        supervise_service(context, files, *receiver, stop_requested,
                          [this](ServiceEvent const& event) {
                              // Recorded before the hook runs, so on_event finds the current event
                              // as the last entry.
                              events.push_back(describe(event));
                              raw_events.push_back(event);
                              if (on_event)
                                  on_event(event);
                          },
                          env, smoke_out);
        return events;
    }
};

inline bool is_connected(ServiceEvent const& e) { return std::holds_alternative<ServiceEvent::Connected>(e.value); }
inline bool is_notice(ServiceEvent const& e) { return std::holds_alternative<ServiceEvent::Notice>(e.value); }

} // namespace tessoric::test
