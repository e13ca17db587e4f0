#include "save_png.hpp"

#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <system_error>

#include "base64.hpp"
#include "file_io.hpp"
#include "file_name.hpp"
#include "inkora/shell/files.hpp"

namespace inkora {

namespace {

constexpr std::string_view kSubfolder = "Inkora";
constexpr std::string_view kDefaultStem = "inkora";
constexpr std::string_view kExtension = ".png";

bool usable(const std::optional<std::filesystem::path>& dir) {
  std::error_code ec;
  return dir && !dir->empty() && std::filesystem::is_directory(*dir, ec);
}

bool is_missing(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) != 0 && errno == ENOENT;
}

// The "Inkora" folder in `base`, made when missing. A base or an entry there that is not this
// user's own folder (another user's folder, a file or FIFO of anyone's, a link other than the
// user's own to their own folder) is refused with the reason, so no picture lands where someone
// else chose and nothing planted there stops the export; any other failure is the system's text.
struct Picked {
  Result<std::filesystem::path> folder;
  bool refused = false;  // not this user's own folder: the next base is tried
};
Picked picture_folder(const std::filesystem::path& base, bool create) {
  if (auto r = shell::check_own_folder(base); !r) return {Error{r.error()}, true};
  const std::filesystem::path folder = base / kSubfolder;
  if (is_missing(folder)) {
    if (!create) return {os_error(ENOENT)};
    if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return {os_error(errno)};
  }
  if (auto r = shell::check_own_folder(folder); !r) return {Error{r.error()}, true};
  return {folder};
}

// Inkora in Pictures, Documents, Downloads (each only when present), then in the application data
// folder, which need not exist yet; an Inkora that is not this user's own folder gives way to the
// next.
// With `create`, missing folders are made.
Result<std::filesystem::path> export_folder(const shell::AppHandle& app, bool create) {
  const shell::Folders f = app.folders();
  for (const auto* dir : {&f.pictures, &f.documents, &f.downloads}) {
    if (!usable(*dir)) continue;
    Picked p = picture_folder(**dir, create);
    if (!p.refused) return p.folder;
  }
  auto data = app.app_data_dir();
  if (!data) return data;
  if (create) {
    if (auto r = shell::create_private_dirs(*data); !r) return Error{r.error()};
  }
  return picture_folder(*data, create).folder;
}

}  // namespace

void remove_picture_leftovers(const shell::AppHandle& app) {
  auto folder = export_folder(app, false);
  if (folder) remove_leftover_temps(*folder);
}

Result<std::string> save_png(const shell::AppHandle& app, std::string_view file_name,
                             std::string_view data_base64) {
  auto picked = export_folder(app, true);
  if (!picked) return Error{picked.error()};
  const std::filesystem::path& folder = *picked;
  std::string stem = sanitize_file_name(file_name);
  if (stem.empty()) stem = kDefaultStem;
  const std::filesystem::path path = folder / (stem + std::string(kExtension));
  remove_leftover_temps(folder);
  auto bytes = base64_decode(data_base64);
  if (!bytes) return Error{bytes.error()};
  // A crash mid-write must not leave a cut picture in place of an earlier one of that name.
  if (auto w = replace_file(path, *bytes, 0666); !w) return Error{w.error()};
  return utf8_lossy(path.string());
}

}  // namespace inkora
