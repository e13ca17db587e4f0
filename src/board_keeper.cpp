#include "board_keeper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "board_lock.hpp"
#include "boards.hpp"
#include "file_io.hpp"
#include "inkora/contract.hpp"

namespace inkora {
namespace {

// How long the folder must be quiet before a change is looked at: a recursive delete removes
// the entries one by one, and a board written back between them would make its last step fail;
// a save's own rename and flush come as one burst too.
constexpr std::chrono::milliseconds kWatchQuiet{200};

// The page's autosave writes its latest document again at once (web/document/autosave.ts).
constexpr const char* kRewriteCall = contract::kRewriteCall;

// The board's files hold the user's notes: no one else may read them.
constexpr mode_t kPrivateFile = 0600;
// A write-back copies the kept file in pieces of this size: a 45 MB board never sits in memory.
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;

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

Stamp stamp_of(const struct stat& st) {
  return Stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

enum class Look { present, absent, unknown };

Look look(const std::filesystem::path& path, Stamp* stamp) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Look::absent : Look::unknown;
  *stamp = stamp_of(st);
  return Look::present;
}

// A descriptor that closes itself.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&& o) noexcept {
    if (this != &o) {
      reset();
      fd_ = std::exchange(o.fd_, -1);
    }
    return *this;
  }
  ~Fd() { reset(); }
  void reset() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

Fd open_regular(const std::filesystem::path& path, struct stat* st) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd && (::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode))) fd.reset();
  return fd;
}

struct Noted {
  std::mutex mutex;
  std::filesystem::path board;
  std::optional<Stamp> stamp;  // none: nothing on disk is this window's
  Fd file;                     // the window's board as last loaded or written
  Fd key;                      // the protection key beside it, as it then stood
  std::filesystem::path watched;
};
Noted& noted() {
  static Noted n;
  return n;
}

// Copies all of `from` into a fresh private file `to`, flushed to the disk.
Result<void> copy_into(int from, const std::filesystem::path& to) {
  if (::unlink(to.c_str()) != 0 && errno != ENOENT) return os_error(errno);
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kPrivateFile));
  if (!out) return os_error(errno);
  std::string buffer(kCopyChunk, '\0');
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(from, buffer.data(), buffer.size(), at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return os_error(errno);
    if (got == 0) break;
    for (ssize_t done = 0; done < got;) {
      const ssize_t w = ::write(out.get(), buffer.data() + done, std::size_t(got - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) {
        const int code = errno;
        ::unlink(to.c_str());
        return os_error(code);
      }
      done += w;
    }
    at += got;
  }
  if (::fsync(out.get()) != 0) {
    const int code = errno;
    ::unlink(to.c_str());
    return os_error(code);
  }
  return {};
}

void arm_watch(const std::shared_ptr<shell::AppHandle>& app);

// On the file queue, after a change of the folder: a board that is gone goes back, and the folder
// it made anew is watched afresh (the old watch went with the old folder).
void look_again(const std::shared_ptr<shell::AppHandle>& app) {
  if (board_on_disk() != BoardOnDisk::gone) return;
  if (restore_board(*app)) arm_watch(app);
}

void arm_watch(const std::shared_ptr<shell::AppHandle>& app) {
  std::filesystem::path folder;
  std::string name;
  {
    Noted& n = noted();
    std::lock_guard lock(n.mutex);
    folder = n.board.parent_path();
    name = n.board.filename().string();
  }
  app->run_on_main([app, folder, name] {
    // Looked at on the file queue, after the saves already taken: a save's own rename is not
    // taken for the file going.
    app->watch_entry(folder, name, kWatchQuiet,
                     [app] { app->file_queue().post([app] { look_again(app); }); });
    // A deletion between the write-back and this watch is seen by one more look.
    app->file_queue().post([app] { look_again(app); });
  });
}

}  // namespace

void note_board(const std::filesystem::path& board) {
  struct stat st {};
  Fd file = open_regular(board, &st);
  struct stat key_st {};
  Fd key = open_regular(protection_key_path(board.parent_path()), &key_st);
  Stamp stamp;
  const Look now = file ? (stamp = stamp_of(st), Look::present) : look(board, &stamp);
  Noted& n = noted();
  std::lock_guard lock(n.mutex);
  if (n.board != board) {
    n.file.reset();
    n.key.reset();
    n.stamp.reset();
  }
  n.board = board;
  if (now == Look::present) {
    n.stamp = stamp;
    n.file = std::move(file);  // none for a file that is no regular one: nothing to write back
    if (key) n.key = std::move(key);
  } else if (now == Look::absent && !n.file) {
    n.stamp.reset();
  }
}

void forget_board() {
  Noted& n = noted();
  std::lock_guard lock(n.mutex);
  n.board.clear();
  n.stamp.reset();
  n.file.reset();
  n.key.reset();
  n.watched.clear();
}

BoardOnDisk board_on_disk() {
  Noted& n = noted();
  std::filesystem::path board;
  std::optional<Stamp> kept;
  {
    std::lock_guard lock(n.mutex);
    if (!n.stamp && !n.file) return BoardOnDisk::kept;
    board = n.board;
    kept = n.stamp;
  }
  Stamp now;
  switch (look(board, &now)) {
    case Look::present:
      return kept && now == *kept ? BoardOnDisk::kept : BoardOnDisk::replaced;
    case Look::absent:
      return BoardOnDisk::gone;
    case Look::unknown:
      return BoardOnDisk::kept;
  }
  return BoardOnDisk::kept;
}

bool write_back_board(const std::filesystem::path& board) {
  Noted& n = noted();
  std::lock_guard lock(n.mutex);
  if (!n.file || n.board != board) return false;
  Stamp ignored;
  if (look(board, &ignored) != Look::absent) return false;
  const std::filesystem::path folder = board.parent_path();
  // The key first: a board whose sealed key has nothing to open it would lose its link.
  const std::filesystem::path key = protection_key_path(folder);
  if (n.key && look(key, &ignored) == Look::absent) {
    const std::filesystem::path partial = key.string() + ".back";
    // A link never replaces a key a save made meanwhile.
    if (copy_into(n.key.get(), partial) && ::link(partial.c_str(), key.c_str()) != 0) {
      // Taken by a key of its own: that one stays.
    }
    ::unlink(partial.c_str());
  }
  const std::filesystem::path tmp = board.string() + ".tmp";
  if (!copy_into(n.file.get(), tmp)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), board.c_str()) != 0) return false;
  sync_folder(folder);
  struct stat st {};
  if (Fd file = open_regular(board, &st)) {
    n.file = std::move(file);
    n.stamp = stamp_of(st);
  }
  return true;
}

bool restore_board(const shell::AppHandle& app) {
  auto path = boards_path(app);  // the folder made anew, and the window's claim on it
  if (!path) return false;
  std::lock_guard lock(board_file_mutex());
  auto folder_lock = FolderLock::take(path->parent_path());
  if (!folder_lock) return false;
  return write_back_board(*path);
}

void keep_board_on_disk(std::shared_ptr<shell::AppHandle> app) {
  {
    Noted& n = noted();
    std::lock_guard lock(n.mutex);
    if (n.board.empty() || n.watched == n.board) return;  // a reload of the page loads again
    n.watched = n.board;
  }
  arm_watch(app);
  app->run_on_main([app] {
    // On the UI thread as the close begins: a save under way may just have renamed its file, and
    // is then written once more, which costs a save and loses nothing.
    app->before_close([app] {
      switch (board_on_disk()) {
        case BoardOnDisk::kept:
          break;
        case BoardOnDisk::gone:
          app->file_queue().post([app] { (void)restore_board(*app); });
          break;
        case BoardOnDisk::replaced:
          app->call_page(kRewriteCall);
          break;
      }
    });
  });
}

}  // namespace inkora
