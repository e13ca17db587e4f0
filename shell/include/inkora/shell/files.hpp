// Folder helpers shared by the shell and the program's commands.
#pragma once

#include <filesystem>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

// Creates `dir` and every missing parent, each new one open to the user alone (0700): the
// folders hold the user's notes. An existing folder is fine and keeps its mode.
Result<void> create_private_dirs(const std::filesystem::path& dir);

}  // namespace inkora::shell
