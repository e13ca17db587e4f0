// The pending update and the two update commands.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/shell.hpp"
#include "inkora/shell/updater.hpp"

namespace inkora::update {

using shell::updater::UpdateRecord;

// A downloaded and verified update waiting to be installed.
struct DownloadedUpdate {
  UpdateRecord record;
  std::vector<std::uint8_t> bytes;
};

// Managed as shared state (it cannot move: it holds its lock). Never locked across a network wait.
struct Pending {
  std::mutex mutex;
  std::optional<DownloadedUpdate> slot;
};

// The answer of update_fetch for an offered update.
struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
};

UpdateInfo to_update_info(const UpdateRecord& record);
// {"version": …, "notes": … or null}, in this order.
std::string to_json(const UpdateInfo& info);

// Checks the manifest at `endpoint` (an https address under the allowed update domain) and holds
// a newer version's verified package; nothing when no newer version is offered.
Result<std::optional<UpdateInfo>> update_fetch(shell::AppHandle& app, Pending& pending,
                                               const std::string& endpoint);
// The same under another allowed domain (lower case, no leading dot).
Result<std::optional<UpdateInfo>> update_fetch_under(shell::AppHandle& app, Pending& pending,
                                                     const std::string& endpoint,
                                                     std::string_view allowed_domain);

// The same, answered through `done` exactly once. The check runs on the caller's thread; a
// download is handed to a worker of its own and answered from there, so the caller is free
// again once the manifest is read. `app` and `pending` must outlive the answer.
using FetchDone = std::function<void(Result<std::optional<UpdateInfo>>)>;
void update_fetch_then(shell::AppHandle& app, Pending& pending, const std::string& endpoint,
                       std::string_view allowed_domain, FetchDone done);

// Takes the held package out and installs it; on success the process ends.
Result<void> update_install(shell::AppHandle& app, Pending& pending);

}  // namespace inkora::update
