// What the program hands the shell besides its code and its invoke handler.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/authority.hpp"

namespace inkora::shell {

using Json = nlohmann::ordered_json;

struct WindowConfig {
  std::string label;
  std::string url;  // an embedded asset path relative to the app origin, e.g. "index.html"
  std::string title;
  double width = 800;
  double height = 600;
  std::optional<double> min_width;
  std::optional<double> min_height;
  bool maximized = false;
  bool fullscreen = false;
  bool resizable = true;
  bool visible = true;
  bool focus = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the per-user data folder
  std::vector<WindowConfig> windows;
  std::string csp;  // the shell appends script-src with the page's hashes
  std::string dev_url;
  std::string frontend_dist;
  std::vector<std::string> bundle_icons;
  bool webview_fixed_runtime = false;
  std::map<std::string, Json, std::less<>> plugins;  // plug-in name -> its settings
};

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::string pre;
  auto operator<=>(const Version&) const = default;
};

struct PackageInfo {
  std::string name;
  Version version;
  std::string authors;
  std::string description;
  std::string crate_name;
};

struct RgbaImage {
  std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, row-major, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The embedded front end: decoded bytes by absolute path ("/index.html").
class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  // Decodes anew on every call; nothing for an absent path or an undecodable stream.
  virtual std::optional<std::string> get(std::string_view path) const = 0;
  // "'sha256-…'" texts of every script the pages use, for script-src.
  virtual std::vector<std::string> csp_hashes(std::string_view html_path) const = 0;
  // One of the shell's page scripts (e.g. "bridge.js"), which the host injects and never serves.
  virtual std::optional<std::string> user_script(std::string_view name) const {
    (void)name;
    return std::nullopt;
  }
};

struct AppContext {
  AppConfig config;
  std::unique_ptr<AssetProvider> assets;
  std::optional<RgbaImage> default_window_icon;
  PackageInfo package_info;
  std::shared_ptr<RuntimeAuthority> authority;
};

}  // namespace inkora::shell
