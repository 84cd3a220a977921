/*
 * Decides whether a running service matches this installation by reading the shipped page from
 * disk, then the service's build record, then the page it serves. A single deadline is fixed at
 * the start, and each request gets just what is left of it. Input that can't be read, fetched in
 * time or understood gives unverified, while a proven mismatch gives different. A changed service
 * identity is the one case returned as an error.
 */
#include "connection/web_version.h"

#include "base/file_helpers.h"
#include "config/app_config.h"
#include "connection/records.h"
#include "connection/service_requests.h"

#include <optional>

namespace tessoric {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The shipped index.html: a regular file of 1 to 65,536 bytes of UTF-8.
std::optional<std::string> read_shipped_page(std::filesystem::path const& path)
{
    auto file = open_regular_file(path);
    if (!file) {
        return std::nullopt;
    }
    // Turns away an empty or oversized file before any content is read. The capped read below
    // tests the same limits again, because the file can change between the two calls.
    if (auto size = file->size(); !size || *size < 1 || *size > max_shipped_page_bytes) {
        return std::nullopt;
    }
    bool over = false;
    auto bytes = file->read_up_to(max_shipped_page_bytes, &over);
    if (!bytes || over || bytes->empty() || !is_valid_utf8(*bytes)) {
        return std::nullopt;
    }
    return std::move(*bytes);
}

std::optional<std::chrono::nanoseconds> time_left(HttpTransport& transport, SteadyClock::time_point deadline)
{
    // Uses the transport's clock, the same one the deadline was computed from. Reaching the
    // deadline exactly counts as expired, so a returned duration is above zero.
    auto now = transport.now();
    if (now >= deadline) {
        return std::nullopt;
    }
    return std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
}

} // namespace

std::expected<WebVersionMatch, std::string> check_web_version(HttpTransport& transport,
                                                              ServiceEndpoint const& endpoint,
                                                              std::filesystem::path const& shipped_index,
                                                              std::chrono::nanoseconds budget)
{
    // Set before the disk read, so that time is charged to the budget too: with 4 s allowed and 1
    // s already spent, the next request gets 3 s.
    auto const deadline = transport.now() + budget;
    auto shipped = read_shipped_page(shipped_index);
    if (!shipped) {
        return WebVersionMatch::unverified;
    }

    auto left = time_left(transport, deadline);
    if (!left) {
        return WebVersionMatch::unverified;
    }
    auto build = fetch_build_identity(transport, endpoint, *left);
    if (!build) {
        return WebVersionMatch::unverified;
    }
    // Tested ahead of schema and version, so another service is reported as an error even when its
    // record would otherwise give unverified or different.
    if (build->service_id != endpoint.service_id) {
        return std::unexpected(std::string(version_identity_changed_message));
    }
    if (build->schema_version != 1) {
        return WebVersionMatch::unverified;
    }
    if (build->backend_version != config::app_version) {
        return WebVersionMatch::different;
    }

    left = time_left(transport, deadline);
    if (!left) {
        return WebVersionMatch::unverified;
    }
    auto page = fetch_served_page(transport, endpoint, *left);
    if (!page) {
        return WebVersionMatch::unverified;
    }
    return *page == *shipped ? WebVersionMatch::matched : WebVersionMatch::different;
}

std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const& endpoint,
                                                              std::filesystem::path const& shipped_index,
                                                              std::chrono::nanoseconds budget)
{
    return check_web_version(default_http_transport(), endpoint, shipped_index, budget);
}

} // namespace tessoric
