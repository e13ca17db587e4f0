// Small POSIX file helpers that report the operating system's error text.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"

namespace inkora {

Error os_error(int code);

// Creates or truncates `path` and writes the pieces in order; with `durable`, flushes the
// file to the disk before closing it.
Result<void> write_file(const std::filesystem::path& path, std::span<const std::string_view> pieces,
                        bool durable);

// Flushes a folder's entries (a rename inside it) to the disk; best effort.
void sync_folder(const std::filesystem::path& folder);

Result<std::string> read_file(const std::filesystem::path& path);

// True when `text` is well-formed UTF-8.
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

}  // namespace inkora
