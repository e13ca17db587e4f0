#include "board_lock.hpp"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "file_io.hpp"
#include "inkora/shell/files.hpp"

namespace inkora {

namespace {
// Every process that uses the folder takes this lock before it changes the board's files.
constexpr std::string_view kLockFile = "boards.lock";
}  // namespace

Result<FolderLock> FolderLock::take(const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / kLockFile;
  const int fd = shell::open_lock_file(file);
  if (fd < 0) return os_error(errno);
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int code = errno;
    ::close(fd);
    return os_error(code);
  }
  return FolderLock(fd);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace inkora
