#include "inkora/shell/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace inkora::shell {

namespace {

Error os_error(int code) { return err(std::system_category().message(code)); }

// Nothing but the user's own folders may hold their notes: the mode that keeps others out.
constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kOthersBits = 0077;

}  // namespace

Result<void> create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto r = create_private_dirs(dir.parent_path()); !r) return r;
  }
  if (::mkdir(dir.c_str(), kPrivateDir) != 0) {
    const int code = errno;
    // Made meanwhile by someone else: fine while it is a folder.
    if (code == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    return os_error(code == EEXIST ? ENOTDIR : code);
  }
  return {};
}

Result<void> check_own_folder(const std::filesystem::path& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return os_error(errno);
  // As the kernel guards links in shared folders: only a link of this user's own (or the
  // system's) is followed.
  if (S_ISLNK(st.st_mode)) {
    if (st.st_uid != ::geteuid() && st.st_uid != 0)
      return err(dir.string() + " is a link that belongs to another user");
    if (::stat(dir.c_str(), &st) != 0) return os_error(errno);
  }
  if (!S_ISDIR(st.st_mode)) return os_error(ENOTDIR);
  if (st.st_uid != ::geteuid()) return err(dir.string() + " belongs to another user");
  return {};
}

Result<void> claim_private_dir(const std::filesystem::path& dir) {
  if (auto r = create_private_dirs(dir); !r) return r;
  if (auto r = check_own_folder(dir); !r) return r;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return os_error(errno);
  // A folder others may enter or write (a shared image's 0777) lets them plant links in it; the
  // user's own bits stay (a folder they made read-only stays so).
  if ((st.st_mode & kOthersBits) != 0 &&
      ::chmod(dir.c_str(), st.st_mode & kPrivateDir & ~S_IFMT) != 0)
    return os_error(errno);
  return {};
}

int open_lock_file(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Read-only suffices for flock.
    const int fd =
        ::open(file.c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
      return fd;
    if (fd < 0 && errno != ELOOP) return -1;
    // A link, or a file another user planted (who could hold the lock for good): made anew.
    if (fd >= 0) ::close(fd);
    if (::unlink(file.c_str()) != 0) return -1;
  }
  return -1;
}

}  // namespace inkora::shell
