/*
 * Fills one AppContext from compile-time constants: the config with its single maximized window,
 * policy text, development address, bundle icons and updater settings, then the asset provider,
 * default icon, package details and permission authority. The steps run top to bottom. Every throw
 * happens before the context is returned, so a caller gets either a complete context or an
 * exception.
 */
#include "context.hpp"

#include <stdexcept>
#include <string>

#include "config.hpp"
#include "permissions.hpp"

namespace inkora {

namespace {

// The restored size and the floor of the one window.
constexpr double kWindowWidth = 1440;
constexpr double kWindowHeight = 900;
constexpr double kWindowMinWidth = 900;
constexpr double kWindowMinHeight = 600;

}  // namespace

shell::AppContext build_app_context(const EmbeddedAssets& assets) {
  shell::AppContext ctx;
  shell::AppConfig& cfg = ctx.config;

  cfg.product_name = kProductName;
  cfg.version = kVersion;
  cfg.identifier = kIdentifier;

  shell::WindowConfig main;
  main.label = kMainWindowLabel;
  main.url = "index.html";
  main.title = std::string(kProductName);
  main.width = kWindowWidth;
  main.height = kWindowHeight;
  main.min_width = kWindowMinWidth;
  main.min_height = kWindowMinHeight;
  main.maximized = true;
  cfg.windows.push_back(std::move(main));

  cfg.csp = content_security_policy();

  // The development address is checked before it is stored.
  if (!is_absolute_url(kDevUrl)) throw std::runtime_error("invalid development address");
  cfg.dev_url = kDevUrl;
  cfg.frontend_dist = kFrontendDist;

  cfg.bundle_icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                      "icons/icon.icns", "icons/icon.ico"};
  cfg.webview_fixed_runtime = false;

  shell::Json updater = shell::Json::object();
  updater["pubkey"] = std::string(update_pubkey());
  // The updater's "windows" setting is an object holding installMode "passive".
  updater["windows"] = shell::Json{{"installMode", "passive"}};
  cfg.plugins.emplace("updater", std::move(updater));

  ctx.assets = std::make_unique<EmbeddedAssetProvider>(assets);
  // An empty result from default_window_icon leaves the context without a default icon; start-up
  // goes on.
  ctx.default_window_icon =
      default_window_icon(embedded_icon_group(kAppIconGroupId), kLargeIconSize);

  ctx.package_info.name = std::string(kProductName);
  const std::string version_text(kVersion);
  // kVersion "0.4.0" parses to 0, 4, 0 with an empty pre-release.
  auto version = parse_version(version_text);
  if (!version) throw std::runtime_error("invalid version text");
  ctx.package_info.version = *version;
  ctx.package_info.authors = "Tovi";
  ctx.package_info.description = "Inkora \u2014 touch whiteboard for classroom smart TVs";
  ctx.package_info.crate_name = "inkora";

  // The grant was resolved when the program was built; this only copies the tables in.
  auto authority = std::make_shared<shell::RuntimeAuthority>();
  // A scope value that is no JSON throws here and leaves build_app_context the same way.
  fill_runtime_authority(*authority, grants::tables(), api_host(), dev_api_host());
  ctx.authority = std::move(authority);
  return ctx;
}

}  // namespace inkora
