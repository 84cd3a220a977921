#pragma once

// The shell's side of the page's command door: eighteen named commands, their
// arguments decoded in a fixed order, and the guard every body runs first.

#include <optional>
#include <string>

#include "framework/framework.h"
#include "ipc/command_guard.h"

namespace tessoric {

// The framework's command handler: false for a name that is not ours.
bool dispatch_command(framework::App& app, framework::Invocation& invocation);

} // namespace tessoric
