// The board file: "boards.json" in the per-user application data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"
#include "inkora/shell/shell.hpp"

namespace inkora {

// A protected board key in the file: this prefix, then base64 of the sealed bytes.
inline constexpr std::string_view kProtectedKeyPrefix = "inkora-protected:1:";

// The full path of "boards.json"; creates the application data folder on every call.
Result<std::filesystem::path> boards_path(const shell::AppHandle& app);

// The file's text with the board key opened; nothing when there is no file. A stored text that
// is no usable document is first copied beside the file, so the next save cannot lose it.
Result<std::optional<std::string>> load_boards(const shell::AppHandle& app);

// Checks that `data` is one JSON value, protects the board key, and replaces the file through a
// temporary sibling that reaches the disk before the rename.
Result<void> save_boards(const shell::AppHandle& app, std::string_view data);

// The per-user protection key beside the board file.
std::filesystem::path protection_key_path(const std::filesystem::path& data_dir);

}  // namespace inkora
