#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/guarded.h"
#include "base/launch_options.h"
#include "connection/url.h"

namespace tessoric {

// A validated service address: http on 127.0.0.1, a non-zero port, path "/",
// no query, and the fragment "token=" followed by the 64-digit token.
struct ServiceEndpoint {
    Url url;
    std::string token;
    std::string service_id;

    // Same service: equal identifier and equal URL text.
    friend bool operator==(ServiceEndpoint const&, ServiceEndpoint const&) = default;
};

// The endpoint of the connected service, shared by the subsystems that call it.
struct EndpointSlot {
    Guarded<std::optional<ServiceEndpoint>> endpoint{std::nullopt};
};

enum class ReadyStatus { NotYet, Endpoint, Invalid };

struct ReadyRead {
    ReadyStatus status;
    std::optional<ServiceEndpoint> endpoint; // set when Endpoint
    std::string message;                     // set when Invalid
};

// The most a ready file may hold.
inline constexpr std::size_t max_ready_file_bytes = 65536;

// Reads and checks a ready file against the launch options. No file yet is NotYet;
// every refusal is Invalid with its sentence.
ReadyRead read_ready_file(std::filesystem::path const& path, WorkspaceContext const& context,
                          std::optional<std::string_view> expected_service_id);

// "http://127.0.0.1:<port>", or "http://127.0.0.1" for port 80.
std::string service_origin(ServiceEndpoint const& endpoint);

} // namespace tessoric
