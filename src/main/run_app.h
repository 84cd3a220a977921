#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/framework.h"

namespace tessoric {

// Creates the shared objects, assembles the application on `app`, builds its
// context and runs the event loop; returns the process's exit status.
int run_app(std::shared_ptr<framework::App> app, std::vector<std::string> arguments);

} // namespace tessoric
