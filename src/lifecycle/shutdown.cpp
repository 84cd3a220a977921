/*
 * Brings a child service to its end and reports whether that end was orderly.
 * shutdown_owned_service polls over HTTP and acts on the phase the service reports, then leaves
 * the rest of its time to wait_child_until, which closes standard input, waits and finally kills.
 * wait_child_exit serves a start that failed: it waits without a limit until a stop is requested
 * and then falls back on the same killing wait. They all read the wait status through
 * reaped_status, so an exit noticed at one step is still known at the next.
 */
#include "lifecycle/shutdown.h"

#include "connection/records.h"
#include "connection/service_requests.h"
#include "lifecycle/last_exit.h"

#include <algorithm>
#include <optional>

namespace tessoric {

namespace {

using std::chrono::nanoseconds;

// The wait status, reaping the child first if it has exited. A failing wait
// counts as "not known yet".
std::optional<int> reaped_status(ChildProcess& child)
{
    if (auto status = child.exit_status()) {
        return status;
    }
    auto waited = child.try_wait();
    if (!waited) {
        return std::nullopt;
    }
    return *waited;
}

// Sleeps one poll interval, but never past `limit`.
void sleep_towards(Clock& clock, Instant limit)
{
    auto now = clock.now();
    if (now < limit) {
        // With 30 ms left before the limit the sleep lasts 30 ms, not the full 100 ms interval.
        clock.sleep_for(std::min<nanoseconds>(child_poll_interval, limit - now));
    }
}

nlohmann::json finish_request(std::string const& service_id)
{
    return {{"acknowledge_unconfirmed", false}, {"service_id", service_id}};
}

// The service's own command identifier, if its shutdown record carries a
// well-formed one. It goes into the request path, so nothing else may pass.
std::optional<std::string> finish_command_id(std::optional<nlohmann::json> const& shutdown)
{
    if (!shutdown || !shutdown->is_object()) {
        return std::nullopt;
    }
    auto found = shutdown->find("command_id");
    if (found == shutdown->end() || !found->is_string()) {
        return std::nullopt;
    }
    auto const& id = found->get_ref<std::string const&>();
    if (!is_valid_identifier(id, 128)) {
        return std::nullopt;
    }
    return id;
}

nlohmann::json shutdown_projects(std::optional<nlohmann::json> const& shutdown)
{
    if (!shutdown || !shutdown->is_object()) {
        return nullptr;
    }
    auto found = shutdown->find("projects");
    return found == shutdown->end() ? nlohmann::json(nullptr) : *found;
}

} // namespace

bool shutdown_owned_service(ServiceEndpoint const& endpoint, ChildProcess& child, WorkspaceContext const& context,
                            LifecycleServices const& services)
{
    Clock& clock = services.clock;
    // All limits derive from this one reading: requests may start until 12 s, the kill comes at
    // 14.5 s and the wait ends at 15 s.
    Instant const deadline = clock.now() + shutdown_budget;
    Instant const requests_end = deadline - shutdown_request_margin;

    // One identifier serves the whole loop, so a shutdown request repeated while the phase is
    // still "running" carries the same command.
    auto const command_id = random_hex_id(services.entropy).value_or(std::string(fallback_shutdown_command_id));
    std::vector<InterruptedTask> unconfirmed;
    bool needs_attention = false;

    while (clock.now() < requests_end) {
        if (reaped_status(child) == 0) {
            return true;
        }
        auto const now = clock.now();
        // Time has passed since the loop condition was tested; without this second test the budget
        // below could be zero or negative.
        if (now >= requests_end) {
            break;
        }
        // With 5 s left a request gets 1 s; with 400 ms left it gets 400 ms.
        nanoseconds const budget = std::min<nanoseconds>(requests_end - now, std::chrono::seconds(1));

        auto probe = fetch_service_status(services.http, endpoint, context, budget);
        // A service that does not answer usefully cannot be led any further, so the child gets the
        // remaining time to end after its standard input closes.
        if (probe.kind != StatusProbe::Kind::Reachable) {
            break;
        }
        Status const& status = *probe.status;
        if (status.phase == "running") {
            (void)request_service_shutdown(services.http, endpoint, status, command_id, budget);
        } else if (status.phase == "ready_to_exit") {
            auto service_command = finish_command_id(status.shutdown);
            if (!service_command) {
                break;
            }
            (void)post_service_json(services.http, endpoint, "/api/v1/service/shutdown/" + *service_command + "/finish",
                                    finish_request(endpoint.service_id), budget);
        } else if (status.phase == "needs_attention") {
            // Once this phase is seen the result is false even if the child later exits with 0,
            // and the tasks found here go into the last-exit record.
            unconfirmed = interrupted_task_summary(shutdown_projects(status.shutdown));
            needs_attention = true;
            break;
        }
        // Request results are discarded above; the next status check shows whether the phase has
        // moved on.
        sleep_towards(clock, requests_end);
    }

    bool const forced = wait_child_until(child, deadline, clock);
    // Comparing the optional with 0 makes a status that is still unknown count as unconfirmed.
    if (!needs_attention && !forced && reaped_status(child) == 0) {
        return true;
    }
    (void)write_last_exit_record(context.private_state, LastExitRecord{forced, endpoint.service_id, unconfirmed});
    return false;
}

bool wait_child_until(ChildProcess& child, Instant deadline, Clock& clock)
{
    child.close_stdin();
    Instant const kill_at = deadline - kill_margin;
    while (clock.now() < kill_at) {
        if (reaped_status(child)) {
            return false;
        }
        sleep_towards(clock, kill_at);
    }
    // A last look after the loop, so a child that exited during the final sleep is not killed or
    // reported as such.
    if (reaped_status(child)) {
        return false;
    }
    (void)child.kill();
    // The last 500 ms serve to reap the killed child, so that its status is known to later
    // callers.
    while (clock.now() < deadline) {
        if (reaped_status(child)) {
            break;
        }
        sleep_towards(clock, deadline);
    }
    return true;
}

bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                     NoticeSink const& notice, Clock& clock)
{
    child.close_stdin();
    bool notice_sent = false;
    while (!stop_requested.load()) {
        if (auto status = reaped_status(child)) {
            return *status == 0 && !notice_sent;
        }
        if (!notice_sent && clock.now() >= deadline) {
            notice_sent = true;
            if (notice) {
                notice(std::string(unconfirmed_start_end_notice), std::string(notice_title_exit_check));
            }
        }
        clock.sleep_for(child_poll_interval);
    }
    // A stop gives the child a fresh 15 s from now, however much of the caller's deadline is left
    // or already past.
    if (wait_child_until(child, clock.now() + shutdown_budget, clock)) {
        return false;
    }
    return reaped_status(child) == 0;
}

} // namespace tessoric
