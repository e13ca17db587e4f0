// The board read as the window starts, before the page asks for it: reading and checking a large
// board then overlaps the web view's own start instead of following it.
#pragma once

#include <sys/types.h>

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "inkora/shell/result.hpp"
#include "inkora/shell/shell.hpp"

namespace inkora {

// Managed state: what the early load answered, until the page's first load takes it. Touched
// only from tasks of the file queue, one at a time.
struct EarlyLoad {
  // What stands at the board's names ("boards.json" and its temporary sibling): any write,
  // rename or removal since changes it.
  struct FileMark {
    bool exists = false;
    ino_t ino = 0;
    off_t size = 0;
    long long mtime_ns = 0;
    bool operator==(const FileMark&) const = default;
  };
  using Marks = std::array<FileMark, 2>;

  bool asked = false;  // the page's first load has come: every later load reads afresh
  std::optional<Result<std::optional<std::string>>> answer;
  std::optional<Marks> marks;  // the board files as the early load left them
};

std::shared_ptr<EarlyLoad> make_early_load();

// A plug-in without commands whose set-up (after this window has claimed the board, before the
// web view exists) posts the early load onto the file queue.
std::unique_ptr<shell::Plugin> make_early_load_plugin();

// On the file queue: the early load's answer for the page's first load, when the board files are
// still as it left them; otherwise nothing, and the caller loads afresh.
std::optional<Result<std::optional<std::string>>> take_early_load(shell::AppHandle& app);

}  // namespace inkora
