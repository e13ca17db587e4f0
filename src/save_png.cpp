#include "save_png.hpp"

#include <system_error>

#include "base64.hpp"
#include "file_io.hpp"
#include "file_name.hpp"

namespace inkora {

namespace {

constexpr std::string_view kSubfolder = "Inkora";
constexpr std::string_view kDefaultStem = "inkora";
constexpr std::string_view kExtension = ".png";

bool usable(const std::optional<std::filesystem::path>& dir) {
  std::error_code ec;
  return dir && !dir->empty() && std::filesystem::is_directory(*dir, ec);
}

// Pictures, Documents, Downloads (each only when present), then the application data folder,
// which need not exist yet.
Result<std::filesystem::path> base_folder(const shell::AppHandle& app) {
  const shell::Folders f = app.folders();
  for (const auto* dir : {&f.pictures, &f.documents, &f.downloads})
    if (usable(*dir)) return **dir;
  return app.app_data_dir();
}

}  // namespace

void remove_picture_leftovers(const shell::AppHandle& app) {
  auto base = base_folder(app);
  if (base) remove_leftover_temps(*base / kSubfolder);
}

Result<std::string> save_png(const shell::AppHandle& app, std::string_view file_name,
                             std::string_view data_base64) {
  auto base = base_folder(app);
  if (!base) return Error{base.error()};
  const std::filesystem::path folder = *base / kSubfolder;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return err(ec.message());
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
