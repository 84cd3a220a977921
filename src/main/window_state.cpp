/*
 * Answers false for every window and touches neither argument.
 */
#include "main/window_state.h"

namespace tessoric {

bool restore_window_state(WindowStateSaver&, framework::Window&)
{
    return false;
}

} // namespace tessoric
