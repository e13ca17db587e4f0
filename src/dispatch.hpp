// The program's invoke handler: routes its own commands to their bodies.
#pragma once

#include "inkora/shell/shell.hpp"

namespace inkora {

// True when the name is one of the program's commands (the invoke is then answered here);
// false leaves the invoke to the shell, which answers "Command <name> not found".
bool dispatch_command(shell::Invoke& invoke);

}  // namespace inkora
