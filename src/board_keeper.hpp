// The board outlives its folder: the window keeps the board file it last loaded or wrote open,
// and when that file is gone (the data folder deleted, the file moved or removed) the host writes
// it back itself from that descriptor, in the file queue's order, so no newer save is undone and
// a page that is dead or reloading need not be there. The folder is watched afresh after every
// write-back, and the file checked once more as the window closes.
#pragma once

#include <filesystem>
#include <memory>

#include "inkora/shell/shell.hpp"

namespace inkora {

// After a load or a save, under the board's locks: `board` as it now stands is this window's,
// and its descriptor is kept as the source of any write-back. When nothing stands there, the
// board noted before (if any) stays the window's.
void note_board(const std::filesystem::path& board);

// Nothing is this window's board any more, as at its start (a test's fresh window).
void forget_board();

// What stands at the path of the board this window loaded or wrote: still that file, nothing, or
// another file (the same name written or replaced by someone else). `kept` when none was noted,
// or when its folder cannot be looked into.
enum class BoardOnDisk { kept, gone, replaced };
BoardOnDisk board_on_disk();

// Under the board's locks, once the folder exists again: when this window has a board and
// `board` is gone, the board goes back in its place (and the protection key beside it, when that
// went too). True when it was written back.
bool write_back_board(const std::filesystem::path& board);

// On the file queue: `write_back_board` with the folder made anew and the locks taken.
bool restore_board(const shell::AppHandle& app);

// Once the page has loaded the board, on the file queue. While the window runs, a board file that
// is gone is written back by the host after every deletion. As the window closes, a gone one is
// written back too, and one that is another file than the window's is written again by the page:
// the window's board is what it leaves on disk.
void keep_board_on_disk(std::shared_ptr<shell::AppHandle> app);

}  // namespace inkora
