// The board outlives its folder: the window remembers the board file it last loaded or wrote,
// and when that file is no longer the one on disk (the data folder deleted, the file moved or
// replaced) it asks its page to write the whole board again at once. The folder is watched while
// the window runs, and the file checked once more as it closes.
#pragma once

#include <filesystem>
#include <memory>

#include "inkora/shell/shell.hpp"

namespace inkora {

// After a load or a save, under the board's file lock: `board` as it now stands is this window's
// (nothing on disk is, when there is no file there).
void note_board(const std::filesystem::path& board);

// True when a board this window loaded or wrote is no longer the file at its path: gone, or
// another file in its place. False when none was noted, or when its folder cannot be looked into.
bool board_went();

// Once the page has loaded the board, on the file queue: watches its folder for the rest of the
// process, and checks the file as the window closes; each time it went, the page writes it again.
void keep_board_on_disk(std::shared_ptr<shell::AppHandle> app);

}  // namespace inkora
