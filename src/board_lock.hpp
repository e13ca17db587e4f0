// The locks around the board's files: one thread of this process at a time, and one process of
// every process that uses the folder.
#pragma once

#include <filesystem>
#include <mutex>
#include <utility>

#include "inkora/shell/result.hpp"

namespace inkora {

// Saves, loads and the host's write-back touch the same files: one thread at a time.
std::mutex& board_file_mutex();

// An exclusive lock on the folder's lock file, shared with every other process; released when
// the holder goes.
class FolderLock {
 public:
  static Result<FolderLock> take(const std::filesystem::path& folder);
  FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FolderLock& operator=(FolderLock&&) = delete;
  ~FolderLock();

 private:
  explicit FolderLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace inkora
