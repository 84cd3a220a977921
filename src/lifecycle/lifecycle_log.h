#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tessoric {

inline constexpr std::string_view lifecycle_log_file_name = "web-lifecycle.jsonl";
inline constexpr std::size_t lifecycle_tail_limit = 65536;

// The lines of `web-lifecycle.jsonl` that begin within its last 65,536 bytes.
// A line cut by that window is left out, so a window that starts inside a
// multi-byte character still reads. No text when the file is missing, not a
// regular file, unreadable or not UTF-8.
std::optional<std::string> read_lifecycle_tail(std::filesystem::path const& private_state);

// Whether the newest JSON line of the log, whoever wrote it, says that this
// service closed its listener.
bool lifecycle_has_listener_closed(std::filesystem::path const& private_state, std::string_view service_id);

// Whether this service logged an accepted finish anywhere in the tail.
bool lifecycle_has_finish_accepted(std::filesystem::path const& private_state, std::string_view service_id);

} // namespace tessoric
