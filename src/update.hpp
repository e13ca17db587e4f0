// The pending-update state shared by the update commands.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace inkora::update {

// A downloaded and verified update waiting to be installed.
struct DownloadedUpdate {
  std::string version;
  std::optional<std::string> notes;
  std::string signature;
  std::vector<std::uint8_t> bytes;
};

// Managed as shared state (it cannot move: it holds its lock). Never locked across a network wait.
struct Pending {
  std::mutex mutex;
  std::optional<DownloadedUpdate> slot;
};

}  // namespace inkora::update
