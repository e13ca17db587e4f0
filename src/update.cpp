/*
 * Carries out the update commands. A fetch first checks that the endpoint is https under the
 * allowed domain, then builds an updater from the plug-in's configuration and reads the manifest
 * on the caller's thread. An offered version that Pending already holds is answered at once; any
 * other version is downloaded on a serial lane, and the new package takes the slot in place of the
 * old one. The blocking fetch calls wait on a future that the callback form fulfils. An install
 * takes the package out of the slot, installs it and restarts the program.
 */
#include "update.hpp"

#include <future>
#include <memory>
#include <tuple>

#include "config.hpp"
#include "inkora/contract.hpp"
#include "inkora/shell/url.hpp"
#include "json_check.hpp"

namespace inkora::update {
namespace {

using shell::updater::Updater;
using shell::updater::UpdaterPlugin;

Result<UpdaterPlugin*> updater_plugin(shell::AppHandle& app) {
  // dynamic_cast gives null both when no plug-in has that name and when it is of another type, and
  // both cases give the same error.
  auto* plugin = dynamic_cast<UpdaterPlugin*>(app.plugin("updater"));
  if (plugin == nullptr) return err("the updater plug-in is not installed");
  return plugin;
}

// Packages download here, one at a time, on a worker of their own: a server that drips one
// holds this lane (up to the package's time limit), never the runtime's workers, so other
// checks and commands go on. Never destroyed: leaving the process does not wait for a download.
shell::SerialQueue& download_lane() {
  // A function-local static is built once, on the first call, even when several threads call at
  // the same time.
  static auto* lane = new shell::SerialQueue();
  return *lane;
}

}  // namespace

UpdateInfo to_update_info(const UpdateRecord& record) { return {record.version, record.notes}; }

std::string to_json(const UpdateInfo& info) {
  // A missing value of notes is written as JSON null, not as an empty string.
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
  // The promise lives in this frame until get() returns, and that happens only after set_value.
  // The callback may fulfil it on this thread or on the download lane.
  std::promise<Result<std::optional<UpdateInfo>>> answered;
  auto answer = answered.get_future();
  update_fetch_then(
      app, pending, endpoint, allowed_domain,
      [&answered](Result<std::optional<UpdateInfo>> r) { answered.set_value(std::move(r)); });
  return answer.get();
}

void update_fetch_then(shell::AppHandle& app, Pending& pending, const std::string& endpoint,
                       std::string_view allowed_domain, FetchDone done) {
  auto url = shell::parse_url(endpoint);
  if (!url) return done(err(url.error()));
  // The host must be present and under the allowed domain. The error is the contract's prefix
  // followed by the endpoint exactly as it was given.
  if (url->scheme != "https" || !url->host ||
      !shell::updater::host_under_domain(*url->host, allowed_domain)) {
    return done(err(std::string(contract::kNotUpdateServer) + endpoint));
  }

  auto plugin = updater_plugin(app);
  if (!plugin) return done(err(plugin.error()));
  auto config = (*plugin)->new_config();
  if (!config) return done(err(config.error()));
  config->allowed_domain = std::string(allowed_domain);
  if (auto ok = shell::updater::set_endpoints(*config, {std::move(*url)}); !ok) {
    return done(err(ok.error()));
  }
  auto updater = Updater::build(std::move(*config));
  if (!updater) return done(err(updater.error()));
  auto offered = updater->check();
  if (!offered) return done(err(offered.error()));
  if (!offered->has_value()) return done(std::optional<UpdateInfo>());
  UpdateRecord record = std::move(**offered);

  {
    std::lock_guard lock(pending.mutex);
    // When the same version is already held, its info is answered without a second download.
    if (pending.slot && pending.slot->record.version == record.version) {
      std::optional<UpdateInfo> held(to_update_info(pending.slot->record));
      return done(std::move(held));
    }
  }

  // The updater, the offer and the callback are bundled into one shared object, and the posted
  // task captures only that pointer and `pending`.
  auto job = std::make_shared<std::tuple<Updater, UpdateRecord, FetchDone>>(
      std::move(*updater), std::move(record), std::move(done));
  download_lane().post([job, &pending] {
    auto& [loader, offer, finish] = *job;
    // The network wait happens here, outside the lock, so other users of Pending are never held up
    // by a download.
    auto bytes = loader.download(offer);
    if (!bytes) return finish(err(bytes.error()));

    UpdateInfo info = to_update_info(offer);
    DownloadedUpdate incoming{std::move(offer), std::move(*bytes)};
    std::optional<DownloadedUpdate> replaced;
    {
      std::lock_guard lock(pending.mutex);
      replaced = std::move(pending.slot);
      pending.slot = std::move(incoming);
    }
    replaced.reset();  // the replaced package is freed here, outside the lock
    finish(std::optional<UpdateInfo>(std::move(info)));
  });
}

Result<void> update_install(shell::AppHandle& app, Pending& pending) {
  std::optional<DownloadedUpdate> taken;
  {
    std::lock_guard lock(pending.mutex);
    // The slot is emptied before anything else is tried, so a second install finds nothing. Every
    // failure below also leaves the slot empty, and a new fetch is then needed.
    taken.swap(pending.slot);
  }
  if (!taken) return err(std::string(contract::kNoUpdateDownloaded));
  auto plugin = updater_plugin(app);
  if (!plugin) return err(plugin.error());
  auto config = (*plugin)->new_config();
  if (!config) return err(config.error());
  auto updater = Updater::build(std::move(*config));
  if (!updater) return err(updater.error());
  auto installed = updater->install(std::move(taken->record), std::move(taken->bytes));
  // The package bytes are freed before the restart is started.
  taken.reset();
  if (!installed) return err(installed.error());
  // The install came back without ending the process: restart into the new executable.
  if (auto ok = shell::updater::start_detached(shell::updater::running_executable(),
                                               shell::updater::running_args(), true);
      !ok) {
    return err(ok.error());
  }
  // Exits only after the detached start of the new executable has succeeded; a failed start
  // returns its error and leaves the process running.
  app.exit(0);
  return {};
}

}  // namespace inkora::update
