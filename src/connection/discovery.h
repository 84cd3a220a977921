#pragma once

#include "base/launch_options.h"
#include "connection/http.h"
#include "connection/ready_file.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tessoric {

inline constexpr std::string_view service_anchor_file_name = "web-service.json";

// Looks for a live service of this workspace and project through
// `web-service.json` and its ready file. Nothing when there is none to attach
// to (always in smoke mode), the endpoint of a live one, or a failure sentence.
// The status request has 2 s.
using DiscoveryResult = std::expected<std::optional<ServiceEndpoint>, std::string>;
DiscoveryResult discover_service(HttpTransport& transport, WorkspaceContext const& context);
DiscoveryResult discover_service(WorkspaceContext const& context);

} // namespace tessoric
