// A web process that dies before it has told WebKit its process id ends the whole host: WebKit's
// launcher stops the process with a fatal log message. The host then starts itself again in place
// (the same process, a fresh program image) once every save it took is written, and the new start
// opens the board as after a web process death, with the spacing between reloads kept.
#pragma once

#include <chrono>
#include <optional>

#include "inkora/shell/core.hpp"

namespace inkora::shell {

// Call once, after GTK is initialised: from then on WebKit's launch fault starts the host again.
void relaunch_on_launch_fault(ShellCore& core);

// In a host started again after a launch fault: how long its page still waits before it loads, so
// that reloads stay spaced. Nothing in a host started by the user. Read once; the mark is taken
// out of the environment so that no child inherits it.
std::optional<std::chrono::milliseconds> relaunch_wait(std::chrono::milliseconds spacing);

// True in a host started again after a launch fault (until relaunch_wait has been read).
bool relaunched();

}  // namespace inkora::shell
