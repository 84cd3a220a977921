#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "connection/connection_state.h"
#include "connection/ready_file.h"
#include "lifecycle/clock.h"
#include "lifecycle/process.h"
#include "lifecycle/supervisor.h"
#include "main/launch_options.h"

// Stand-ins for the service discovery, the version check and the shutdown
// protocol until their real implementations are wired into the supervisor.
namespace tessoric::supervisor_placeholders {

// Finds nothing: the supervisor launches its own service.
DiscoveryResult discover_service(WorkspaceContext const& context);

// Never confirms a version.
std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const& endpoint,
                                                              std::filesystem::path const& index, Duration budget);

// Closes the child's standard input and waits for it, killing it as a last
// resort; confirmed when it exited with status 0 on its own.
bool shutdown_owned_service(ServiceEndpoint const& endpoint, ChildProcess& child, WorkspaceContext const& context,
                            Clock& clock);

bool wait_child_until(ChildProcess& child, Instant deadline, Clock& clock);

bool wait_child_exit(ChildProcess& child, Instant deadline, std::atomic<bool> const& stop_requested,
                     std::function<void(std::string, std::string)> const& notice, Clock& clock);

} // namespace tessoric::supervisor_placeholders
