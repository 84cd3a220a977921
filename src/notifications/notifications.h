#pragma once

#include <expected>
#include <memory>
#include <string>

#include "framework/framework.h"
#include "main/shared_state.h"

namespace tessoric {

// Routes clicks on the shell's notifications back to the page; called once by setup.
std::expected<void, std::string> register_notification_click_handler(framework::App& app,
                                                                     std::shared_ptr<PageGeneration> generation);

} // namespace tessoric
