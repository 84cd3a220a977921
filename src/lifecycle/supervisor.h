#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.h"
#include "base/clock.h"
#include "base/file_helpers.h"
#include "base/launch_options.h"
#include "connection/connection_state.h"
#include "connection/discovery.h"
#include "connection/ready_file.h"
#include "connection/service_requests.h"
#include "lifecycle/notice_titles.h"
#include "lifecycle/process.h"
#include "lifecycle/service_files.h"

namespace tessoric {

// What the supervisor reports, in the order it learns it. The presenter turns
// each one into the page's connection state, the window title and, at the end,
// the shell's exit.
struct ServiceEvent {
    struct Connected {
        ServiceEndpoint endpoint;
        ServiceMode mode = ServiceMode::Owned;
    };
    struct InstallationCheck {
        std::string prompt_id; // 32 lower-case hexadecimal digits
        WebVersionMatch matched = WebVersionMatch::unverified; // different or unverified
    };
    struct Notice {
        std::string message;
        std::string title;
    };
    struct Ended {
        std::string service_id;
        std::int32_t status = 1; // 0: the service ended cleanly
    };
    struct Finished {
        std::int32_t exit_code = 0;
    };
    std::variant<Connected, InstallationCheck, Notice, Ended, Finished> value;
};

// Called on the supervisor thread, once per event, and waited for.
using ServiceEventSink = std::function<void(ServiceEvent const&)>;

using CommandSender = Sender<SupervisorCommand>;
using CommandReceiver = Receiver<SupervisorCommand>;

// Everything the supervisor asks of the world around it: time, processes,
// entropy, the file system and the service's HTTP interface. Tests replace it
// so that the 30-second and 300-second rules run in milliseconds.
class SupervisorEnvironment {
public:
    virtual ~SupervisorEnvironment() = default;

    virtual Clock& clock() = 0;
    virtual ProcessSpawner& spawner() = 0;
    virtual std::expected<void, IoError> fill_random(std::span<unsigned char> out) = 0;
    virtual std::string child_path() = 0;

    virtual ReadyRead read_ready_file(std::filesystem::path const& path, WorkspaceContext const& context) = 0;
    virtual StatusProbe fetch_service_status(ServiceEndpoint const& endpoint, WorkspaceContext const& context,
                                             Duration budget) = 0;
    virtual std::expected<bool, std::string> probe_service_identity(ServiceEndpoint const& endpoint,
                                                                    WorkspaceContext const& context,
                                                                    Duration budget) = 0;
    virtual DiscoveryResult discover_service(WorkspaceContext const& context) = 0;
    virtual std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const& endpoint,
                                                                          std::filesystem::path const& index,
                                                                          Duration budget) = 0;

    // The owned service's shutdown protocol; true when its end was confirmed.
    virtual bool shutdown_owned_service(ServiceEndpoint const& endpoint, ChildProcess& child,
                                        WorkspaceContext const& context) = 0;
    // Closes stdin, waits until `deadline`, kills 500 ms before it; true when killed.
    virtual bool wait_child_until(ChildProcess& child, Instant deadline) = 0;
    // Waits for a child whose start failed; kills only once a stop is requested.
    virtual bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                                 std::function<void(std::string, std::string)> const& notice) = 0;
    virtual bool lifecycle_has_listener_closed(WorkspaceContext const& context, std::string_view service_id) = 0;
    virtual bool lifecycle_has_finish_accepted(WorkspaceContext const& context, std::string_view service_id) = 0;
};

// The real clock, posix_spawn, the system's entropy, files and HTTP.
SupervisorEnvironment& system_supervisor_environment();

// The supervisor's state machine: finds or launches the service, watches it,
// restarts an owned one within its budget and stops it on request. Returns when
// supervision has ended. Smoke progress lines go to `smoke_out`.
void supervise_service(WorkspaceContext const& context, ServiceFilesResult const& service_files,
                       CommandReceiver& commands, std::atomic<bool>& stop_requested,
                       ServiceEventSink const& presenter, SupervisorEnvironment& environment,
                       std::ostream& smoke_out);

// What the setup step hands the supervisor thread.
struct SupervisorInputs {
    WorkspaceContext context;
    ServiceFilesResult service_files;
    CommandReceiver commands;
    std::shared_ptr<std::atomic<bool>> stop_requested;
    std::shared_ptr<std::atomic<bool>> quitting;
    ServiceEventSink presenter;
    // Asks the application to exit with a code; called with 0 when supervision
    // ends while the shell quits.
    std::function<void(int)> request_app_exit;
};

// The thread body: supervises, then asks for exit status 0 if the shell is quitting.
void supervisor_thread_main(SupervisorInputs inputs, SupervisorEnvironment& environment);

// Starts the supervisor on its own detached thread. `finished` runs on that
// thread once supervision has ended and everything it held is released.
void start_supervisor_thread(SupervisorInputs inputs, std::function<void()> finished = {});

// Two endpoints are the same service when identifier and URL text are equal.
bool same_service_identity(ServiceEndpoint const& a, ServiceEndpoint const& b);

} // namespace tessoric
