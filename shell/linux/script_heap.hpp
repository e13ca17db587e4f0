#pragma once

namespace inkora::shell {

// Sets the web process's script heap budget (inkora/shell/script_heap.hpp) in the environment,
// unless it is set already. Call before anything starts a thread or WebKit starts a process.
void budget_script_heap();

}  // namespace inkora::shell
