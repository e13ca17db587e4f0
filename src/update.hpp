// The pending update and the two update commands.
#pragma once

#include <cstdint>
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

// Takes the held package out and installs it; on success the process ends.
Result<void> update_install(shell::AppHandle& app, Pending& pending);

}  // namespace inkora::update
