#pragma once

// Small shared slots that the setup hook creates and several subsystems read:
// who reveals the window, which service origins the page may reach and the
// page's navigation count.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "base/guarded.h"

namespace tessoric {

// The prompt id of an installation check the page still has to answer.
using PendingPrompt = Guarded<std::optional<std::string>>;

// The main window is shown once; a saved maximized state is applied then.
struct WindowRevealState {
    std::atomic<bool> maximize_on_reveal{false};
    std::atomic<bool> revealed{false};
};

// Origin of the connected service as the new-window policy sees it ("" when none).
struct LinkPolicyOrigin {
    Guarded<std::string> origin{std::string()};
};

// A second origin the main web view may navigate to (legacy navigation only).
struct NavigationOrigin {
    Guarded<std::optional<std::string>> origin{std::nullopt};
};

// Counts the main web view's allowed navigations.
struct PageGeneration {
    std::atomic<std::uint64_t> value{0};
};

} // namespace tessoric
