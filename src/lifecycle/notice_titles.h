#pragma once

#include <string_view>

namespace tessoric {

// Titles of the notices the service road raises, shared by the supervisor and
// the owned-service shutdown.
inline constexpr std::string_view notice_title_failure = "暂时无法打开工作台";
inline constexpr std::string_view notice_title_recovering = "正在恢复本地服务";
inline constexpr std::string_view notice_title_exit_check = "退出状态需要核对";

} // namespace tessoric
