#pragma once

#include "connection/connection_state.h"
#include "connection/http.h"
#include "connection/ready_file.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tessoric {

// The only failure: the service that answered is not the one discovered.
inline constexpr std::string_view version_identity_changed_message =
    "后台身份在版本核对期间发生变化，未继续连接。";

// The largest shipped page the check compares.
inline constexpr std::size_t max_shipped_page_bytes = 65536;

// Compares the service's build record and its page at "/" with this
// installation (same back-end version and, byte for byte, the shipped page),
// all within `budget` measured on the transport's clock. The supervisor passes
// the web directory's index.html and 4 s.
std::expected<WebVersionMatch, std::string> check_web_version(HttpTransport& transport,
                                                              ServiceEndpoint const& endpoint,
                                                              std::filesystem::path const& shipped_index,
                                                              std::chrono::nanoseconds budget);
std::expected<WebVersionMatch, std::string> check_web_version(ServiceEndpoint const& endpoint,
                                                              std::filesystem::path const& shipped_index,
                                                              std::chrono::nanoseconds budget);

} // namespace tessoric
