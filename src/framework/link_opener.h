#pragma once

#include "framework/types.h"

#include <string>
#include <vector>

namespace tessoric::framework {

// Starts `argv[0]` (looked up in PATH) with exactly these arguments, never
// through a shell, and reaps it in the background. Fails when it cannot be
// started.
Status spawn_detached(std::vector<std::string> const& argv);

// Hands `url` to the desktop's opener: `xdg-open <url>`.
Status open_with_default_application(std::string const& url);

} // namespace tessoric::framework
