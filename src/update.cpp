#include "update.hpp"

#include "config.hpp"
#include "inkora/shell/url.hpp"
#include "json_check.hpp"

namespace inkora::update {
namespace {

using shell::updater::Updater;
using shell::updater::UpdaterPlugin;

Result<UpdaterPlugin*> updater_plugin(shell::AppHandle& app) {
  auto* plugin = dynamic_cast<UpdaterPlugin*>(app.plugin("updater"));
  if (plugin == nullptr) return err("the updater plug-in is not installed");
  return plugin;
}

bool under_domain(std::string_view host, std::string_view domain) {
  // The bare domain is refused: only a host that ends with "." + domain.
  return !domain.empty() && host.size() > domain.size() + 1 && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

UpdateInfo to_update_info(const UpdateRecord& record) { return {record.version, record.notes}; }

std::string to_json(const UpdateInfo& info) {
  return "{\"version\":" + json_quote(info.version) +
         ",\"notes\":" + (info.notes ? json_quote(*info.notes) : std::string("null")) + "}";
}

Result<std::optional<UpdateInfo>> update_fetch(shell::AppHandle& app, Pending& pending,
                                               const std::string& endpoint) {
  return update_fetch_under(app, pending, endpoint, update_domain());
}

Result<std::optional<UpdateInfo>> update_fetch_under(shell::AppHandle& app, Pending& pending,
                                                     const std::string& endpoint,
                                                     std::string_view allowed_domain) {
  auto url = shell::parse_url(endpoint);
  if (!url) return err(url.error());
  if (url->scheme != "https" || !url->host || !under_domain(*url->host, allowed_domain)) {
    return err("not an update server: " + endpoint);
  }

  auto plugin = updater_plugin(app);
  if (!plugin) return err(plugin.error());
  auto config = (*plugin)->new_config();
  if (!config) return err(config.error());
  if (auto ok = shell::updater::set_endpoints(*config, {std::move(*url)}); !ok) {
    return err(ok.error());
  }
  auto updater = Updater::build(std::move(*config));
  if (!updater) return err(updater.error());
  auto offered = updater->check();
  if (!offered) return err(offered.error());
  if (!offered->has_value()) return std::optional<UpdateInfo>();
  UpdateRecord record = std::move(**offered);

  {
    std::lock_guard lock(pending.mutex);
    if (pending.slot && pending.slot->record.version == record.version) {
      return std::optional<UpdateInfo>(to_update_info(pending.slot->record));
    }
  }

  auto bytes = updater->download(record);
  if (!bytes) return err(bytes.error());

  UpdateInfo info = to_update_info(record);
  DownloadedUpdate incoming{std::move(record), std::move(*bytes)};
  std::optional<DownloadedUpdate> replaced;
  {
    std::lock_guard lock(pending.mutex);
    replaced = std::move(pending.slot);
    pending.slot = std::move(incoming);
  }
  // The replaced package is freed here, outside the lock.
  return std::optional<UpdateInfo>(std::move(info));
}

Result<void> update_install(shell::AppHandle& app, Pending& pending) {
  std::optional<DownloadedUpdate> taken;
  {
    std::lock_guard lock(pending.mutex);
    taken.swap(pending.slot);
  }
  if (!taken) return err("no update downloaded");
  auto plugin = updater_plugin(app);
  if (!plugin) return err(plugin.error());
  auto config = (*plugin)->new_config();
  if (!config) return err(config.error());
  auto updater = Updater::build(std::move(*config));
  if (!updater) return err(updater.error());
  auto installed = updater->install(std::move(taken->record), std::move(taken->bytes));
  taken.reset();
  if (!installed) return err(installed.error());
  // The install came back without ending the process: restart into the new executable.
  if (auto ok = shell::updater::start_detached(shell::updater::running_executable(),
                                               shell::updater::running_args(), true);
      !ok) {
    return err(ok.error());
  }
  app.exit(0);
  return {};
}

}  // namespace inkora::update
