// The embedded front end: compressed files in a perfect-hash table, their script hashes, and the
// window icon group. The data itself is generated at build time (tools/gen_assets).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "inkora/shell/context.hpp"

namespace inkora {

struct AssetEntry {
  std::string_view path;
  std::span<const std::uint8_t> stored;  // one brotli stream
};

struct PageHashEntry {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

using Displacement = std::pair<std::uint32_t, std::uint32_t>;

template <class Entry>
struct PerfectMap {
  std::uint64_t key = 0;
  std::span<const Displacement> displacements;
  std::span<const Entry> entries;

  // The entry whose path equals `path` byte for byte, or null.
  const Entry* find(std::string_view path) const;
};

struct EmbeddedAssets {
  PerfectMap<AssetEntry> assets;
  std::span<const std::string_view> global_hashes;  // main script, then the window script
  PerfectMap<PageHashEntry> page_hashes;
  std::span<const AssetEntry> user_scripts;  // by file name; injected, never served
};

struct IconImage {
  std::uint32_t size = 0;  // square, in pixels
  std::span<const std::uint8_t> png;
};

struct IconGroup {
  std::uint32_t id = 0;
  std::span<const IconImage> images;
};

// The executable's own data (generated).
const EmbeddedAssets& embedded_assets();
const IconGroup* embedded_icon_group(std::uint32_t id);

// Resource number of the application's icon group.
inline constexpr std::uint32_t kAppIconGroupId = 32512;

// Decodes one brotli stream; nothing when it does not decode completely.
std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stored);

// The shell's view of EmbeddedAssets: holds only a reference to the read-only table.
class EmbeddedAssetProvider final : public shell::AssetProvider {
 public:
  explicit EmbeddedAssetProvider(const EmbeddedAssets& assets) : assets_(assets) {}
  std::optional<std::string> get(std::string_view path) const override;
  std::vector<std::string> csp_hashes(std::string_view html_path) const override;
  std::optional<std::string> user_script(std::string_view name) const override;
  // Every (path, stored bytes) pair in table order, without decoding.
  std::span<const AssetEntry> iterate() const { return assets_.assets.entries; }

 private:
  const EmbeddedAssets& assets_;
};

// Makes the default window icon from an icon group at the system's large-icon size; nothing
// when the group is missing or its image cannot be read.
std::optional<shell::RgbaImage> default_window_icon(const IconGroup* group, int large_icon_size);

// Converts 32-bit BGRA rows (top to bottom) to RGBA; when every alpha byte is 0 the alpha comes
// from the AND mask instead (one bit a pixel, rows padded to 32 bits, 0 = opaque).
shell::RgbaImage bgra_to_rgba(std::span<const std::uint8_t> bgra,
                              std::span<const std::uint8_t> mask, std::uint32_t width,
                              std::uint32_t height);

}  // namespace inkora
