// Build-time generator of the packaging icons: the product mark as the files the configuration's
// icon list names (32x32.png, 128x128.png, 128x128@2x.png, icon.icns, icon.ico).
//
//   gen_icons <folder>
//
// config/icons holds its output; a test checks that it still matches.

#include <filesystem>
#include <fstream>
#include <iostream>

#include "icon_art.hpp"

namespace {

namespace art = inkora::icon_art;

// The Windows icon's images: the sizes the desktop and the Explorer ask for.
constexpr std::uint32_t kIcoSizes[] = {16, 24, 32, 48, 64, 256};
// The macOS icon's images, up to the Dock's and Finder's large sizes.
constexpr std::uint32_t kIcnsSizes[] = {32, 64, 128, 256, 512};

void write(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: gen_icons <folder>\n";
    return 1;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    std::vector<art::SizedPng> drawn;
    const auto png = [&](std::uint32_t size) -> const std::vector<std::uint8_t>& {
      for (const auto& d : drawn) {
        if (d.size == size) return d.png;
      }
      drawn.push_back({size, art::encode_png(art::draw_mark(size), size)});
      return drawn.back().png;
    };
    write(dir / "32x32.png", png(32));
    write(dir / "128x128.png", png(128));
    write(dir / "128x128@2x.png", png(256));
    std::vector<art::SizedPng> ico, icns;
    for (auto size : kIcoSizes) ico.push_back({size, png(size)});
    for (auto size : kIcnsSizes) icns.push_back({size, png(size)});
    write(dir / "icon.ico", art::encode_ico(ico));
    write(dir / "icon.icns", art::encode_icns(icns));
  } catch (const std::exception& e) {
    std::cerr << "gen_icons: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
