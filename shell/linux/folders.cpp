// User folders from GLib: the home folder and the user's special folders.
#include <glib.h>

#include <cstdlib>

#include "inkora/shell/core.hpp"

namespace inkora::shell {

Folders platform_folders() {
  FolderFacts facts;
  // Read here, not from g_get_user_data_dir: GLib takes a relative value as it stands.
  facts.data_home = std::getenv("XDG_DATA_HOME");
  const char* home = g_get_home_dir();
  if (home != nullptr) facts.home = home;
  facts.pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
  facts.documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  facts.downloads = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return xdg_folders(facts);
}

}  // namespace inkora::shell
