// The board file: "boards.json" in the per-user application data folder, and everything this
// window holds about it. One store per window, managed by the application, so two stores (two
// windows' hosts in one test process) share nothing but the files themselves.
//
// The board outlives its folder: the store keeps the board file it last loaded or wrote open,
// and when that file is gone (the data folder deleted, the file moved or removed) it writes it
// back itself from that descriptor, in the file queue's order, so no newer save is undone and a
// page that is dead or reloading need not be there. The folder is watched afresh after every
// write-back, and the file checked once more as the window closes.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <array>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "file_io.hpp"
#include "inkora/shell/result.hpp"
#include "inkora/shell/shell.hpp"

namespace inkora {

// A protected board key in the file: this prefix, then base64 of the sealed bytes.
inline constexpr std::string_view kProtectedKeyPrefix = "inkora-protected:1:";

// The per-user protection key beside the board file.
std::filesystem::path protection_key_path(const std::filesystem::path& data_dir);

// What tells one file from another at the same name: a file written anew (temporary file and
// rename) has another inode; one changed in place another size or time.
struct FileIdentity {
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtime_ns = 0;
  bool operator==(const FileIdentity&) const = default;
  // The same file, whatever was written into it since.
  bool same_inode(const FileIdentity& o) const { return dev == o.dev && ino == o.ino; }
};
FileIdentity identity_of(const struct stat& st);
// The entry at `path` itself (a link is not followed); nothing when there is none.
std::optional<FileIdentity> identity_at(const std::filesystem::path& path);

// What stands at the path of the board this window loaded or wrote: still that file, nothing, or
// another file (the same name written or replaced by someone else). `kept` when none was noted,
// or when its folder cannot be looked into.
enum class BoardOnDisk { kept, gone, replaced };

// The platform parts (the folder watch, the UI thread, the file queue, the close) are the
// application handle's: every call that needs them is given it.
class BoardStore : public std::enable_shared_from_this<BoardStore> {
 public:
  BoardStore() = default;
  BoardStore(const BoardStore&) = delete;
  BoardStore& operator=(const BoardStore&) = delete;

  // The full path of "boards.json"; creates the application data folder on every call.
  static Result<std::filesystem::path> path(const shell::AppHandle& app);

  // The file's text with the board key opened; nothing when there is no file. A stored text that
  // is no usable document is first copied beside the file, so the next save cannot lose it.
  Result<std::optional<std::string>> load(const shell::AppHandle& app);

  // Checks that `data` is one JSON value, protects the board key, and replaces the file through
  // a temporary sibling that reaches the disk before the rename.
  Result<void> save(const shell::AppHandle& app, std::string_view data);

  // On the file queue, as the window starts: the board read before the page asks for it, so
  // reading and checking a large board overlaps the web view's own start.
  void load_early(const shell::AppHandle& app);
  // On the file queue: the early load's answer for the page's first load, when the board files
  // are still as it left them; otherwise nothing, and the caller loads afresh.
  std::optional<Result<std::optional<std::string>>> take_early_load(const shell::AppHandle& app);

  // After a load or a save, under the board's locks: `board` as it now stands is this window's,
  // and its descriptor is kept as the source of any write-back. When nothing stands there, the
  // board noted before (if any) stays the window's.
  void note(const std::filesystem::path& board);
  BoardOnDisk on_disk();
  // Under the board's locks, once the folder exists again: when this window has a board and
  // `board` is gone, the board goes back in its place (and the protection key beside it, when
  // that went too). True when it was written back.
  bool write_back(const std::filesystem::path& board);
  // On the file queue: `write_back` with the folder made anew and the locks taken.
  bool restore(const shell::AppHandle& app);
  // Once the page has loaded the board, on the file queue. While the window runs, a board file
  // that is gone is written back after every deletion. As the window closes, a gone one is
  // written back too, and one that is another file than the window's is written again by the
  // page: the window's board is what it leaves on disk.
  void keep_on_disk(std::shared_ptr<shell::AppHandle> app);

 private:
  // The board link of the last load, as stored (its key sealed), when its key could not be
  // opened for a passing reason: the page got the notes without it, and could not have removed a
  // link it never saw, so saves of that board put it back until the page sends a link of its own
  // or a later load opens it.
  struct HeldLink {
    std::filesystem::path board;
    std::string member;  // "board":{…}, bytes as stored
  };
  // What stands at the board's names ("boards.json" and its temporary sibling): any write,
  // rename or removal since changes it.
  using Marks = std::array<std::optional<FileIdentity>, 2>;

  Result<std::optional<std::string>> load_locked(const std::filesystem::path& board);
  void arm_watch(const std::shared_ptr<shell::AppHandle>& app);
  void look_again(const std::shared_ptr<shell::AppHandle>& app);

  // Saves, loads and the write-back touch the same files: one thread at a time. Other processes
  // are kept out by the folder's lock file (FolderLock).
  std::mutex files_;
  // Guarded by files_: a board file that could not be read and could not be set aside, which no
  // save may replace while it is still "boards.json"; and the link a load held back.
  std::optional<FileIdentity> kept_in_place_;
  std::optional<HeldLink> held_link_;

  // The window's board, as last loaded or written. Guarded by noted_: looked at from the UI
  // thread as the window closes, outside the file locks.
  std::mutex noted_;
  std::filesystem::path board_;
  std::optional<FileIdentity> identity_;  // none: nothing on disk is this window's
  Fd file_;                               // the board's descriptor, the write-back's source
  Fd key_;                                // the protection key beside it, as it then stood
  std::filesystem::path watched_;

  // The early load, until the page's first load takes it. File queue only.
  bool asked_ = false;  // the page's first load has come: every later load reads afresh
  std::optional<Result<std::optional<std::string>>> early_answer_;
  std::optional<Marks> early_marks_;  // the board files as the early load left them
};

// The name the store is looked up by in the application's managed state (in its errors).
inline constexpr std::string_view kBoardStoreKey = "board_store";

// A plug-in without commands whose set-up (after this window has claimed the board, before the
// web view exists) posts the managed store's early load onto the file queue.
std::unique_ptr<shell::Plugin> make_early_load_plugin();

}  // namespace inkora
