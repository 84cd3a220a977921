/*
 * Connects the supervisor's environment interface to the system clock, the posix spawner and the
 * free functions for files, HTTP and shutdown, and starts supervision on a thread of its own. The
 * environment class has no data members and adds no logic: its methods forward their arguments and
 * hand back the result unchanged. One shared instance serves the process, and the supervisor
 * thread runs against it.
 */
#include "connection/discovery.h"
#include "connection/web_version.h"
#include "lifecycle/child_path.h"
#include "lifecycle/lifecycle_log.h"
#include "lifecycle/shutdown.h"
#include "lifecycle/supervisor.h"

#include <thread>

namespace tessoric {
namespace {

class SystemSupervisorEnvironment final : public SupervisorEnvironment {
public:
    Clock& clock() override { return system_clock(); }
    ProcessSpawner& spawner() override { return posix_spawner(); }
    std::expected<void, IoError> fill_random(std::span<unsigned char> out) override
    {
        // The namespace qualifier is needed here. Without it, name lookup stops at this member
        // function, which would then call itself without end.
        return tessoric::fill_random(out);
    }
    std::string child_path() override { return build_child_path(); }

    ReadyRead read_ready_file(std::filesystem::path const& path, WorkspaceContext const& context) override
    {
        return tessoric::read_ready_file(path, context, std::nullopt);
    }
    StatusProbe fetch_service_status(ServiceEndpoint const& endpoint, WorkspaceContext const& context,
                                     Duration budget) override
    {
        return tessoric::fetch_service_status(endpoint, context, budget);
    }
    std::expected<bool, std::string> probe_service_identity(ServiceEndpoint const& endpoint,
                                                            WorkspaceContext const& context,
                                                            Duration budget) override
    {
        return tessoric::probe_service_identity(endpoint, context, budget);
    }
    DiscoveryResult discover_service(WorkspaceContext const& context) override
    {
        return tessoric::discover_service(context);
    }
    std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const& endpoint,
                                                                  std::filesystem::path const& index,
                                                                  Duration budget) override
    {
        return tessoric::check_web_version(endpoint, index, budget);
    }
    bool shutdown_owned_service(ServiceEndpoint const& endpoint, ChildProcess& child,
                                WorkspaceContext const& context) override
    {
        return tessoric::shutdown_owned_service(endpoint, child, context);
    }
    bool wait_child_until(ChildProcess& child, Instant deadline) override
    {
        return tessoric::wait_child_until(child, deadline);
    }
    bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                         std::function<void(std::string, std::string)> const& notice) override
    {
        return tessoric::wait_child_exit(child, deadline, stop_requested, notice);
    }
    bool lifecycle_has_listener_closed(WorkspaceContext const& context, std::string_view service_id) override
    {
        // The two lifecycle lookups take just the private state from the context, together with
        // the service identifier.
        return tessoric::lifecycle_has_listener_closed(context.private_state, service_id);
    }
    bool lifecycle_has_finish_accepted(WorkspaceContext const& context, std::string_view service_id) override
    {
        return tessoric::lifecycle_has_finish_accepted(context.private_state, service_id);
    }
};

} // namespace

SupervisorEnvironment& system_supervisor_environment()
{
    // Built on the first call; the language makes that initialisation happen once even if two
    // threads arrive together.
    static SystemSupervisorEnvironment environment;
    return environment;
}

// The caller gets no handle to join, so code that must know when supervision is over passes
// `finished`.
void start_supervisor_thread(SupervisorInputs inputs, std::function<void()> finished)
{
    std::thread([inputs = std::move(inputs), finished = std::move(finished)]() mutable {
        // The lambda is mutable so that the inputs can be moved out of its capture. The by-value
        // parameter owns them and is destroyed by the end of this statement, which is why
        // `finished` comes after it.
        supervisor_thread_main(std::move(inputs), system_supervisor_environment());
        // The callback is empty by default, and calling an empty std::function throws, which would
        // end the process from this thread.
        if (finished)
            finished();
    }).detach();
}

} // namespace tessoric
