#include "board_keeper.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "inkora/contract.hpp"

namespace inkora {
namespace {

// How long the folder must be quiet before a change is looked at: a recursive delete removes
// the entries one by one, and a board written back between them would make its last step fail;
// a save's own rename and flush come as one burst too.
constexpr std::chrono::milliseconds kWatchQuiet{200};

// The page's autosave writes its latest document again at once (web/document/autosave.ts).
constexpr const char* kRewriteCall = contract::kRewriteCall;

// What tells one file from another at the same name: a file written anew (temporary file and
// rename) has another inode; one changed in place another size or time.
struct Stamp {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  timespec mtime{};
  bool operator==(const Stamp& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

enum class Look { present, absent, unknown };

Look look(const std::filesystem::path& path, Stamp* stamp) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Look::absent : Look::unknown;
  *stamp = Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  return Look::present;
}

struct Noted {
  std::mutex mutex;
  std::filesystem::path board;
  std::optional<Stamp> stamp;  // none: nothing on disk is this window's
  std::filesystem::path watched;
};
Noted& noted() {
  static Noted n;
  return n;
}

}  // namespace

void note_board(const std::filesystem::path& board) {
  Stamp stamp;
  const Look now = look(board, &stamp);
  Noted& n = noted();
  std::lock_guard lock(n.mutex);
  n.board = board;
  if (now == Look::present) {
    n.stamp = stamp;
  } else if (now == Look::absent) {
    n.stamp.reset();
  }
}

BoardOnDisk board_on_disk() {
  Noted& n = noted();
  std::filesystem::path board;
  Stamp kept;
  {
    std::lock_guard lock(n.mutex);
    if (!n.stamp) return BoardOnDisk::kept;
    board = n.board;
    kept = *n.stamp;
  }
  Stamp now;
  switch (look(board, &now)) {
    case Look::present:
      return now == kept ? BoardOnDisk::kept : BoardOnDisk::replaced;
    case Look::absent:
      return BoardOnDisk::gone;
    case Look::unknown:
      return BoardOnDisk::kept;
  }
  return BoardOnDisk::kept;
}

void keep_board_on_disk(std::shared_ptr<shell::AppHandle> app) {
  Noted& n = noted();
  std::filesystem::path folder;
  std::string name;
  {
    std::lock_guard lock(n.mutex);
    if (n.board.empty() || n.watched == n.board) return;  // a reload of the page loads again
    n.watched = n.board;
    folder = n.board.parent_path();
    name = n.board.filename().string();
  }
  app->run_on_main([app, folder, name] {
    // Looked at on the file queue, after the saves already taken: a save's own rename is not
    // taken for the file going.
    app->watch_entry(folder, name, kWatchQuiet, [app] {
      app->file_queue().post([app] {
        if (board_on_disk() == BoardOnDisk::gone)
          app->run_on_main([app] { app->call_page(kRewriteCall); });
      });
    });
    // On the UI thread as the close begins: a save under way may just have renamed its file, and
    // is then written once more, which costs a save and loses nothing.
    app->before_close([app] {
      if (board_on_disk() != BoardOnDisk::kept) app->call_page(kRewriteCall);
    });
  });
}

}  // namespace inkora
