// User folders from GLib: XDG data home and the user's special folders.
#include <glib.h>

#include <system_error>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

// A special folder counts only when it is set and exists as a folder.
std::optional<std::filesystem::path> existing_dir(const char* dir) {
  if (dir == nullptr || *dir == '\0') return std::nullopt;
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return std::filesystem::path(dir);
}

}  // namespace

Folders platform_folders() {
  Folders f;
  // g_get_user_data_dir honours XDG_DATA_HOME and falls back to ~/.local/share.
  const char* data = g_get_user_data_dir();
  if (data != nullptr && *data != '\0') f.data = std::filesystem::path(data);
  f.pictures = existing_dir(g_get_user_special_dir(G_USER_DIRECTORY_PICTURES));
  f.documents = existing_dir(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS));
  f.downloads = existing_dir(g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD));
  return f;
}

}  // namespace inkora::shell
