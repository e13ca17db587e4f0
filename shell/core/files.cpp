#include "inkora/shell/files.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace inkora::shell {

Result<void> create_private_dirs(const std::filesystem::path& dir) {
  std::error_code ec;
  if (std::filesystem::is_directory(dir, ec)) return {};
  if (dir.has_relative_path() && dir.parent_path() != dir) {
    if (auto r = create_private_dirs(dir.parent_path()); !r) return r;
  }
  if (::mkdir(dir.c_str(), 0700) != 0) {
    const int code = errno;
    // Made meanwhile by someone else: fine while it is a folder.
    if (code == EEXIST && std::filesystem::is_directory(dir, ec)) return {};
    return err(std::system_category().message(code == EEXIST ? ENOTDIR : code));
  }
  return {};
}

}  // namespace inkora::shell
