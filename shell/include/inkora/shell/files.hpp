// Folder helpers shared by the shell and the program's commands.
#pragma once

#include <filesystem>

#include "inkora/shell/result.hpp"

namespace inkora::shell {

// Creates `dir` and every missing parent, each new one open to the user alone (0700): the
// folders hold the user's notes. An existing folder is fine and keeps its mode.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// Fine when `dir` is a folder of this user's, reached directly or through a link of this user's
// (or the system's); otherwise the reason it may not be written into.
Result<void> check_own_folder(const std::filesystem::path& dir);

// Makes `dir` when missing, refuses one that is not this user's, and takes every right of the
// group and others away (0777 becomes 0700), so no one else can plant anything in it.
Result<void> claim_private_dir(const std::filesystem::path& dir);

// A lock file of this user's opened read-only, without following links; a link or another
// user's file in its place is removed and made anew. -1 with errno on failure.
int open_lock_file(const std::filesystem::path& file);

}  // namespace inkora::shell
