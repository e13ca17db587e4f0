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
#include "board_store.hpp"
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

enum class Look { present, absent, unknown };

Look look(const std::filesystem::path& path, FileIdentity* identity) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? Look::absent : Look::unknown;
  *identity = identity_of(st);
  return Look::present;
}

Fd open_regular(const std::filesystem::path& path, struct stat* st) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd && (::fstat(fd.get(), st) != 0 || !S_ISREG(st->st_mode))) fd.reset();
  return fd;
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

}  // namespace

FileIdentity identity_of(const struct stat& st) {
  return FileIdentity{
      st.st_dev, st.st_ino, st.st_size,
      static_cast<long long>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

std::optional<FileIdentity> identity_at(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return identity_of(st);
}

// On the file queue, after a change of the folder: a board that is gone goes back, and the folder
// it made anew is watched afresh (the old watch went with the old folder).
void BoardStore::look_again(const std::shared_ptr<shell::AppHandle>& app) {
  if (on_disk() != BoardOnDisk::gone) return;
  if (restore(*app)) arm_watch(app);
}

void BoardStore::arm_watch(const std::shared_ptr<shell::AppHandle>& app) {
  std::filesystem::path folder;
  std::string name;
  {
    std::lock_guard lock(noted_);
    folder = board_.parent_path();
    name = board_.filename().string();
  }
  app->run_on_main([self = shared_from_this(), app, folder, name] {
    // Looked at on the file queue, after the saves already taken: a save's own rename is not
    // taken for the file going.
    app->watch_entry(folder, name, kWatchQuiet, [self, app] {
      app->file_queue().post([self, app] { self->look_again(app); });
    });
    // A deletion between the write-back and this watch is seen by one more look.
    app->file_queue().post([self, app] { self->look_again(app); });
  });
}

void BoardStore::note(const std::filesystem::path& board) {
  struct stat st {};
  Fd file = open_regular(board, &st);
  struct stat key_st {};
  Fd key = open_regular(protection_key_path(board.parent_path()), &key_st);
  FileIdentity identity;
  const Look now = file ? (identity = identity_of(st), Look::present) : look(board, &identity);
  std::lock_guard lock(noted_);
  if (board_ != board) {
    file_.reset();
    key_.reset();
    identity_.reset();
  }
  board_ = board;
  if (now == Look::present) {
    identity_ = identity;
    file_ = std::move(file);  // none for a file that is no regular one: nothing to write back
    if (key) key_ = std::move(key);
  } else if (now == Look::absent && !file_) {
    identity_.reset();
  }
}

BoardOnDisk BoardStore::on_disk() {
  std::filesystem::path board;
  std::optional<FileIdentity> kept;
  {
    std::lock_guard lock(noted_);
    if (!identity_ && !file_) return BoardOnDisk::kept;
    board = board_;
    kept = identity_;
  }
  FileIdentity now;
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

bool BoardStore::write_back(const std::filesystem::path& board) {
  std::lock_guard lock(noted_);
  if (!file_ || board_ != board) return false;
  FileIdentity ignored;
  if (look(board, &ignored) != Look::absent) return false;
  const std::filesystem::path folder = board.parent_path();
  // The key first: a board whose sealed key has nothing to open it would lose its link.
  const std::filesystem::path key = protection_key_path(folder);
  if (key_ && look(key, &ignored) == Look::absent) {
    const std::filesystem::path partial = key.string() + ".back";
    // A link never replaces a key a save made meanwhile.
    if (copy_into(key_.get(), partial) && ::link(partial.c_str(), key.c_str()) != 0) {
      // Taken by a key of its own: that one stays.
    }
    ::unlink(partial.c_str());
  }
  const std::filesystem::path tmp = board.string() + ".tmp";
  if (!copy_into(file_.get(), tmp)) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (::rename(tmp.c_str(), board.c_str()) != 0) return false;
  sync_folder(folder);
  struct stat st {};
  if (Fd file = open_regular(board, &st)) {
    file_ = std::move(file);
    identity_ = identity_of(st);
  }
  return true;
}

bool BoardStore::restore(const shell::AppHandle& app) {
  auto board = path(app);  // the folder made anew, and the window's claim on it
  if (!board) return false;
  std::lock_guard lock(files_);
  auto folder_lock = FolderLock::take(board->parent_path());
  if (!folder_lock) return false;
  return write_back(*board);
}

void BoardStore::keep_on_disk(std::shared_ptr<shell::AppHandle> app) {
  {
    std::lock_guard lock(noted_);
    if (board_.empty() || watched_ == board_) return;  // a reload of the page loads again
    watched_ = board_;
  }
  arm_watch(app);
  app->run_on_main([self = shared_from_this(), app] {
    // On the UI thread as the close begins: a save under way may just have renamed its file, and
    // is then written once more, which costs a save and loses nothing.
    app->before_close([self, app] {
      switch (self->on_disk()) {
        case BoardOnDisk::kept:
          break;
        case BoardOnDisk::gone:
          app->file_queue().post([self, app] { (void)self->restore(*app); });
          break;
        case BoardOnDisk::replaced:
          app->call_page(kRewriteCall);
          break;
      }
    });
  });
}

}  // namespace inkora
