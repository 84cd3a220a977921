#pragma once

#include <string>
#include <string_view>

#include "connection/connection_state.h"

namespace tessoric {

// "Tessoric 0.2.13", with " — 已连接现有后台" or " — 使用版本未匹配的现有后台" for an
// attached service.
std::string window_title(ServiceMode mode);
// Replaces the first "Tessoric 0.2.13" by "Tessoric": titles never carry the version.
std::string strip_title_version(std::string_view text);

} // namespace tessoric
