#pragma once

#include "base/file_helpers.h"

#include <nlohmann/json.hpp>

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tessoric {

// One project entry of a shutdown the service could not confirm. Each value is
// copied unchanged from the service's report; null where the entry lacks it.
struct InterruptedTask {
    nlohmann::json conversation_id;
    nlohmann::json error_code;
    nlohmann::json project_id;
};

// What `desktop-last-exit.json` says about an owned service whose end was not
// confirmed as orderly.
struct LastExitRecord {
    bool forced = false;
    std::string service_id;
    std::vector<InterruptedTask> unconfirmed;
};

inline constexpr std::string_view last_exit_file_name = "desktop-last-exit.json";
inline constexpr std::string_view last_exit_message =
    "桌面拥有的服务未完整确认正常退出；请重新打开后核对中断任务。";

// The entries of the shutdown record's "projects" that still need the user:
// every entry except an object that is both "closure": "confirmed" and paused.
// Anything but an array gives an empty list.
std::vector<InterruptedTask> interrupted_task_summary(nlohmann::json const& projects);

// Sorted keys, two-space indentation, no line end after the closing brace.
std::string serialize_last_exit_record(LastExitRecord const& record);

// Replaces `desktop-last-exit.json` in the private state directory atomically.
std::expected<void, IoError> write_last_exit_record(std::filesystem::path const& private_state,
                                                    LastExitRecord const& record);

} // namespace tessoric
