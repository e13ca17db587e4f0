// One entry of a folder, and the folder itself, watched through GIO's file monitor.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace inkora::shell {

// Backend::watch_entry. UI thread only; the watch lasts as long as the process, or until the same
// entry is watched again, which replaces it with a watch of the folder as it now stands.
void watch_folder_entry(const std::filesystem::path& dir, std::string name,
                        std::chrono::milliseconds quiet, std::function<void()> changed);

}  // namespace inkora::shell
