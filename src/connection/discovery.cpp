/*
 * Finds the running service of one workspace by following a chain of records: the anchor file
 * names a ready file, the ready file yields an endpoint, and a status request shows whether a
 * service answers there. Absence at any stage, such as no file yet or nobody answering, gives an
 * empty result, while a record or reply that is refused gives an error sentence. The endpoint is
 * returned only after all three stages pass, and no state is kept between calls.
 */
#include "connection/discovery.h"

#include "base/file_helpers.h"
#include "connection/records.h"
#include "connection/service_requests.h"

#include <cerrno>

namespace tessoric {

namespace {

constexpr std::size_t max_anchor_bytes = 65536;
constexpr std::chrono::seconds discovery_status_budget{2};

std::string_view const not_regular_message = "本地服务记录不是受支持的常规文件。";
std::string_view const unreadable_message = "无法读取本地服务记录。";
std::string_view const too_large_message = "本地服务记录过大。";
std::string_view const foreign_anchor_message = "私有目录中的启动记录属于其他 Project 或工作区。";

using AnchorBytes = std::expected<std::optional<std::string>, std::string>;

// The bytes of web-service.json; nothing when there is no such file.
AnchorBytes read_anchor_bytes(std::filesystem::path const& path)
{
    auto file = open_regular_file(path);
    if (!file) {
        if (file.error().is_not_found()) {
            return std::nullopt;
        }
        // ELOOP is what a POSIX open reports for a symbolic link it may not follow, so it counts
        // as the wrong kind of file, not as a failed read.
        bool const not_regular = file.error().kind == IoError::Kind::InvalidData
            || file.error().code == std::errc::too_many_symbolic_link_levels;
        return std::unexpected(std::string(not_regular ? not_regular_message : unreadable_message));
    }
    auto const size = file->size();
    if (!size) {
        return std::unexpected(std::string(unreadable_message));
    }
    if (*size > max_anchor_bytes) {
        return std::unexpected(std::string(not_regular_message));
    }
    // The file can grow after its size was taken, so the read has its own cap. Exactly 65536 bytes
    // still passes both checks.
    bool over = false;
    auto bytes = file->read_up_to(max_anchor_bytes, &over);
    if (!bytes) {
        return std::unexpected(std::string(unreadable_message));
    }
    if (over) {
        return std::unexpected(std::string(too_large_message));
    }
    return std::move(*bytes);
}

} // namespace

DiscoveryResult discover_service(HttpTransport& transport, WorkspaceContext const& context)
{
    if (context.smoke) {
        return std::nullopt;
    }
    auto bytes = read_anchor_bytes(context.private_state / service_anchor_file_name);
    if (!bytes) {
        return std::unexpected(std::move(bytes.error()));
    }
    if (!*bytes) {
        return std::nullopt;
    }
    auto anchor = read_anchor(**bytes);
    if (!anchor) {
        return std::unexpected(record_format_error(anchor.error()));
    }
    if (anchor->schema_version != 1 || anchor->project_id != context.project_id
        || !same_path(anchor->workspace, context.workspace)) {
        return std::unexpected(std::string(foreign_anchor_message));
    }

    // Passing the anchor's service id ties the two files together: a ready file written by a
    // different service is refused as a mismatch.
    auto ready = read_ready_file(anchor->ready_file, context, std::string_view(anchor->service_id));
    switch (ready.status) {
    case ReadyStatus::NotYet:
        return std::nullopt;
    case ReadyStatus::Invalid:
        return std::unexpected(std::move(ready.message));
    case ReadyStatus::Endpoint:
        break;
    }

    auto probe = fetch_service_status(transport, *ready.endpoint, context, discovery_status_budget);
    switch (probe.kind) {
    case StatusProbe::Kind::Rejected:
        return std::unexpected(std::move(probe.message));
    // The files can outlive their service, so an endpoint that does not answer means there is
    // nothing to attach to, not an error.
    case StatusProbe::Kind::Unreachable:
        return std::nullopt;
    case StatusProbe::Kind::Reachable:
        break;
    }
    return std::move(*ready.endpoint);
}

DiscoveryResult discover_service(WorkspaceContext const& context)
{
    return discover_service(default_http_transport(), context);
}

} // namespace tessoric
