// Watching the X display: when it goes away (a crashed X server, a logout that sends no signal)
// every save the host took is written before the process ends with status 1.
#pragma once

#include "inkora/shell/core.hpp"

namespace inkora::shell {

// Call once, after GTK is initialised.
void watch_display(ShellCore& core);

}  // namespace inkora::shell
