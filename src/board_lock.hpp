// The lock around the board's files that keeps out every other process that uses the folder
// (the threads of this one are kept apart by the store's own mutex).
#pragma once

#include <filesystem>
#include <utility>

#include "inkora/shell/result.hpp"

namespace inkora {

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
