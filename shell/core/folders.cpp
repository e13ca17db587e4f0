// The XDG rules for the user folders, apart from the platform calls that report them.
#include <system_error>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

bool is_dir(const std::filesystem::path& p) {
  std::error_code ec;
  return !p.empty() && std::filesystem::is_directory(p, ec);
}

// The named folder when it exists; else the usual one in the home folder when that exists.
std::optional<std::filesystem::path> special(const char* named, const std::filesystem::path& home,
                                             const char* usual) {
  if (named != nullptr && *named != '\0' && is_dir(named)) return std::filesystem::path(named);
  if (home.is_absolute() && is_dir(home / usual)) return home / usual;
  return std::nullopt;
}

}  // namespace

Folders xdg_folders(const FolderFacts& facts) {
  Folders f;
  if (facts.data_home != nullptr && std::filesystem::path(facts.data_home).is_absolute()) {
    f.data = std::filesystem::path(facts.data_home);
  } else if (facts.home.is_absolute()) {
    f.data = facts.home / ".local" / "share";
  }
  f.pictures = special(facts.pictures, facts.home, "Pictures");
  f.documents = special(facts.documents, facts.home, "Documents");
  f.downloads = special(facts.downloads, facts.home, "Downloads");
  return f;
}

}  // namespace inkora::shell
