// One window per board: a second start on the same data folder hands over to the running copy.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace inkora::shell {

enum class InstanceClaim {
  first,          // this process shows the board
  handed_over,    // the running copy was asked to come to the front
  held_elsewhere  // a copy no session bus reaches holds the board
};

// Where a session bus exists, the application registers on it under a name made of the
// identifier and the data folder, and a second start asks the first to call `on_second_start`
// (on the main loop). Where none does (or another reaches none), a name held on the machine for
// this user and an exclusive lock on a file in the data folder decide; the name stays when the
// folder is deleted. Call once on the main thread before the window is built.
InstanceClaim claim_instance(std::string_view identifier, const std::filesystem::path& data_dir,
                             std::function<void()> on_second_start);

// A name held on the machine for the life of this process (an abstract socket: no deletion of
// a folder reaches it, and it goes with the process). `held_elsewhere` only when a process of
// this user's holds it, so that another user who took the name first keeps no board from
// opening; `unknown` when that cannot be told.
enum class NameHold { taken, held_elsewhere, unknown };
NameHold hold_board_name(const std::string& name);

// The board's name in the first of a few places (`base`, then `base` with a number) that no other
// user holds: every start looks at them all for one of this user's before it takes a free one,
// so a name another user took first, or gives up later, never lets a second window open.
NameHold hold_board_names(const std::string& base);

// After `first`: when the data folder was deleted and made again since, the lock went with it;
// this takes it again in the new folder, so that a start without a session bus still finds the
// board held. From any thread, once the folder exists, before anything is written into it.
void reclaim_instance();

}  // namespace inkora::shell
