#pragma once

// The GTK 3 + WebKitGTK backend of the framework seam. Nothing of GTK or
// WebKit shows through this header.

#include "framework/framework.h"

namespace tessoric::framework::gtk {

// A new application; `build` connects to the display and may fail (no
// display, no web runtime).
std::shared_ptr<App> create_app();

} // namespace tessoric::framework::gtk
