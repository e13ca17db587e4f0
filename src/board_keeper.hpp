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

// What stands at the path of the board this window loaded or wrote: still that file, nothing, or
// another file (the same name written or replaced by someone else). `kept` when none was noted,
// or when its folder cannot be looked into.
enum class BoardOnDisk { kept, gone, replaced };
BoardOnDisk board_on_disk();

// Once the page has loaded the board, on the file queue. While the window runs, a board file that
// is gone (its folder deleted, the file moved or removed) is written again by the page at once:
// the window's lock went with it. As the window closes, one that is not the file it last wrote
// is written again too: the window's board is what it leaves on disk.
void keep_board_on_disk(std::shared_ptr<shell::AppHandle> app);

}  // namespace inkora
