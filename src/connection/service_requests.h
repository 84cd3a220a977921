#pragma once

#include "base/launch_options.h"
#include "connection/http.h"
#include "connection/ready_file.h"
#include "connection/records.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace tessoric {

// The shell's own requests to the companion service. Each one goes to the
// endpoint's origin with its bearer token, within the budget its caller passes,
// and never retries. Every operation has an overload on the process-wide libcurl
// transport and one that takes the transport, for tests.

using Budget = std::chrono::nanoseconds;

// What asking for the service's status gave.
struct StatusProbe {
    enum class Kind { Reachable, Unreachable, Rejected };
    Kind kind = Kind::Unreachable;
    std::optional<Status> status; // set when Reachable
    std::string message;          // set when Rejected

    static StatusProbe reachable(Status status) { return {Kind::Reachable, std::move(status), {}}; }
    static StatusProbe unreachable() { return {Kind::Unreachable, std::nullopt, {}}; }
    static StatusProbe rejected(std::string message) { return {Kind::Rejected, std::nullopt, std::move(message)}; }
};

// The upload limit: 25 MiB, that size itself allowed.
inline constexpr std::size_t max_attachment_bytes = 26214400;

// GET /api/v1/service: a Status of this service, workspace and project, in a known phase.
StatusProbe fetch_service_status(HttpTransport& http, ServiceEndpoint const& endpoint,
                                 WorkspaceContext const& context, Budget budget);
StatusProbe fetch_service_status(ServiceEndpoint const& endpoint, WorkspaceContext const& context, Budget budget);

// GET /api/v1/service/build: true only when the service confirms itself and that
// the embedded page may call it directly.
bool probe_build_endpoint(HttpTransport& http, ServiceEndpoint const& endpoint, Budget budget);
bool probe_build_endpoint(ServiceEndpoint const& endpoint, Budget budget);

// Whether the service still answers as itself: the build record, or the status
// for a service without one. A refusal comes back as its message.
std::expected<bool, std::string> probe_service_identity(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                        WorkspaceContext const& context, Budget budget);
std::expected<bool, std::string> probe_service_identity(ServiceEndpoint const& endpoint,
                                                        WorkspaceContext const& context, Budget budget);

// The version check's first request: the build record, whatever the reply status
// below 400; nothing when the request fails or the body is no BuildIdentity.
std::optional<BuildIdentity> fetch_build_identity(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                  Budget budget);
std::optional<BuildIdentity> fetch_build_identity(ServiceEndpoint const& endpoint, Budget budget);

// The version check's second request: the page served at "/", when it comes as
// HTML (a visible-ASCII Content-Type) with a non-empty UTF-8 body within the limit.
std::optional<std::string> fetch_served_page(HttpTransport& http, ServiceEndpoint const& endpoint, Budget budget);
std::optional<std::string> fetch_served_page(ServiceEndpoint const& endpoint, Budget budget);

// "text/html", any case, parameters ignored.
bool is_html_content_type(std::string_view value);

// POSTs `object` as compact JSON (keys sorted); any status below 400 is success.
std::expected<void, std::string> post_service_json(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                   std::string_view path, nlohmann::json const& object,
                                                   Budget budget);
std::expected<void, std::string> post_service_json(ServiceEndpoint const& endpoint, std::string_view path,
                                                   nlohmann::json const& object, Budget budget);

// The body of POST /api/v1/service/shutdown, or the refusal when a "projects"
// entry has no text "project_id".
std::expected<nlohmann::json, std::string> shutdown_request_body(ServiceEndpoint const& endpoint,
                                                                 Status const& status,
                                                                 std::string_view command_id);

std::expected<void, std::string> request_service_shutdown(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                          Status const& status, std::string_view command_id,
                                                          Budget budget);
std::expected<void, std::string> request_service_shutdown(ServiceEndpoint const& endpoint, Status const& status,
                                                          std::string_view command_id, Budget budget);

// Each UTF-8 byte but ASCII letters, digits, "-", ".", "_" and "~" as %XX.
std::string encode_query_value(std::string_view text);

// Stores `bytes` as an attachment of the project; gives back the stored path.
std::expected<std::string, std::string> upload_attachment(HttpTransport& http, ServiceEndpoint const& endpoint,
                                                          std::string_view project_id, std::string_view file_name,
                                                          std::string_view bytes, Budget budget);
std::expected<std::string, std::string> upload_attachment(ServiceEndpoint const& endpoint,
                                                          std::string_view project_id, std::string_view file_name,
                                                          std::string_view bytes, Budget budget);

} // namespace tessoric
