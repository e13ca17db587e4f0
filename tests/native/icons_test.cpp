// The product mark wherever the program carries an icon: the window icon group, the packaging
// icons of config/icons (valid PNG, ICO and ICNS, and what tools/gen_icons makes), and the Linux
// install with its desktop entry and hicolor icons.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "assets.hpp"
#include "context.hpp"
#include "update_support.hpp"

namespace inkora {
namespace {

namespace fs = std::filesystem;
using testing::slurp;
using testing::TempDir;

// Every packaging test reads its checked-in files from this directory under the source tree.
const fs::path kIcons = fs::path(INKORA_SOURCE_DIR) / "config" / "icons";
// These are the files the generator test compares byte for byte, so the ICO and ICNS containers
// count as well as the PNGs.
const char* const kPackagingIcons[] = {"32x32.png", "128x128.png", "128x128@2x.png", "icon.icns",
                                       "icon.ico"};

// Reads four bytes at `at` as a big-endian unsigned value, the way ICNS stores its lengths; for
// example, the bytes 00 00 01 00 give 256. The caller must check that at + 4 fits.
std::uint32_t be32(const std::string& s, std::size_t at) {
  return std::uint32_t(std::uint8_t(s[at])) << 24 | std::uint32_t(std::uint8_t(s[at + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[at + 2])) << 8 | std::uint32_t(std::uint8_t(s[at + 3]));
}
// Reads a little-endian value of `bytes` bytes (at most four), working from the highest byte down;
// for example, the bytes 10 00 give 16. The caller checks the bounds.
std::uint32_t le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int b = bytes - 1; b >= 0; --b) v = v << 8 | std::uint8_t(s[at + std::size_t(b)]);
  return v;
}

// A square image: `size` is its side in pixels, and `rgba` holds size*size*4 bytes row after row
// with no padding. A size of 0 means the decode was refused.
struct Pixels {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes a PNG stream; an empty result when it is none.
Pixels decode_png(std::string_view png) {
  Pixels out;
  // Typing the loader as PNG makes any other format fail instead of being sniffed.
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return out;
  // The close finishes the decode; the short-circuit runs it only after a successful write.
  const bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()),
                                          png.size(), nullptr) &&
                  gdk_pixbuf_loader_close(loader, nullptr);
  // The loader owns the pixbuf, so the pixels are copied out before the unref below.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
  // Images without alpha or that are not square leave `size` at 0, and `expect_mark` then fails on
  // them.
  if (pixbuf && gdk_pixbuf_get_has_alpha(pixbuf) &&
      gdk_pixbuf_get_width(pixbuf) == gdk_pixbuf_get_height(pixbuf)) {
    out.size = std::uint32_t(gdk_pixbuf_get_width(pixbuf));
    // The rowstride may exceed width*4 because of padding, so only the first size*4 bytes of each
    // row are copied.
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* px = gdk_pixbuf_read_pixels(pixbuf);
    for (std::uint32_t y = 0; y < out.size; ++y) {
      out.rgba.insert(out.rgba.end(), px + std::size_t(y) * stride,
                      px + std::size_t(y) * stride + out.size * 4);
    }
  }
  // When the write failed, the short-circuit skipped the close, so the loader is closed here
  // before its unref.
  if (!ok) gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return out;
}

// Points of the mark on its 1024-unit box and the colour there (alpha 0: outside the square).
struct Probe {
  const char* what;
  double x, y;
  std::array<int, 4> rgba;
};
// One probe lies outside the square and one lies in each colour of the mark; entry 2, the wave, is
// the one skipped at small sizes.
constexpr Probe kProbes[] = {
    {"corner outside the square", 12, 12, {0, 0, 0, 0}},
    {"dark square", 512, 850, {0x18, 0x18, 0x1b, 255}},
    {"light wave at its start", 250, 430, {0xfa, 0xfa, 0xfa, 255}},
    {"blue dot", 760, 300, {0x3b, 0x82, 0xf6, 255}},
};
// Edge smoothing blends a little of the neighbours into a probed pixel.
constexpr int kTolerance = 40;

// Scales each probe from the 1024 box to the image side with truncation. At 32 px, the blue dot at
// (760, 300) lands on x = 23, y = 9, which is byte (9*32 + 23)*4 = 1244.
void expect_mark(const Pixels& p, const std::string& name) {
  ASSERT_GT(p.size, 0u) << name;
  ASSERT_EQ(p.rgba.size(), std::size_t(p.size) * p.size * 4) << name;
  for (const auto& probe : kProbes) {
    // The one-pixel wave of the smallest sizes is too thin to probe.
    if (p.size < 32 && probe.rgba == kProbes[2].rgba) continue;
    const auto x = std::size_t(probe.x * p.size / 1024), y = std::size_t(probe.y * p.size / 1024);
    const std::uint8_t* px = &p.rgba[(y * p.size + x) * 4];
    const int channels = probe.rgba[3] == 0 ? 0 : 3;  // a transparent pixel has no colour
    for (int c = 0; c < channels; ++c) {
      EXPECT_NEAR(px[c], probe.rgba[std::size_t(c)], kTolerance)
          << name << " " << p.size << " px, " << probe.what << ", channel " << c;
    }
    // Alpha is checked for every probe, so the corner must be near transparent even though its
    // colour is ignored.
    EXPECT_NEAR(px[3], probe.rgba[3], kTolerance) << name << " " << p.size << " px, " << probe.what;
  }
}

// Every image in the embedded group must decode to the side it declares and show the mark, and so
// must the window icon the context builds.
TEST(ProductMark, TheWindowIconGroupIsTheMarkAtEverySize) {
  const IconGroup* group = embedded_icon_group(kAppIconGroupId);
  ASSERT_NE(group, nullptr);
  for (const auto& img : group->images) {
    const Pixels p =
        decode_png(std::string_view(reinterpret_cast<const char*>(img.png.data()), img.png.size()));
    EXPECT_EQ(p.size, img.size);
    expect_mark(p, "icon group");
  }
  // The window's own icon, as the context hands it to the shell.
  const auto ctx = build_app_context(embedded_assets());
  ASSERT_TRUE(ctx.default_window_icon);
  // The braces build a Pixels from width and rgba, so the window icon must be square with exactly
  // width*width*4 bytes.
  expect_mark({ctx.default_window_icon->width, ctx.default_window_icon->rgba}, "window icon");
}

TEST(ProductMark, PackagingIconsAreValidFilesOfTheMark) {
  // The third file, at 2x scale, is 256 pixels on a side.
  for (const auto& [file, size] : std::map<std::string, std::uint32_t>{
           {"32x32.png", 32}, {"128x128.png", 128}, {"128x128@2x.png", 256}}) {
    const Pixels p = decode_png(slurp(kIcons / file));
    EXPECT_EQ(p.size, size) << file;
    expect_mark(p, file);
  }

  // ICO: a directory of images, each a PNG stream of the size it names (0 stands for 256).
  const std::string ico = slurp(kIcons / "icon.ico");
  // The ICO header is six bytes: a reserved 0, the type 1 for icons, and the image count.
  ASSERT_GE(ico.size(), 6u);
  EXPECT_EQ(le(ico, 0, 2), 0u);
  EXPECT_EQ(le(ico, 2, 2), 1u);
  const std::uint32_t count = le(ico, 4, 2);
  std::vector<std::uint32_t> ico_sizes;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Directory entries of 16 bytes follow the header, so entry i starts at 6 + 16i; the third
    // entry starts at byte 38.
    const std::size_t entry = 6 + 16 * std::size_t(i);
    ASSERT_LE(entry + 16, ico.size());
    const std::uint32_t side = std::uint8_t(ico[entry]) == 0 ? 256 : std::uint8_t(ico[entry]);
    // The bit count at offset 6 of each entry must be 32.
    EXPECT_EQ(le(ico, entry + 6, 2), 32u);
    // Offset 8 holds the image's byte length and offset 12 its start in the file; both are
    // bounds-checked before the substring.
    const std::uint32_t bytes = le(ico, entry + 8, 4), at = le(ico, entry + 12, 4);
    ASSERT_LE(std::size_t(at) + bytes, ico.size());
    const Pixels p = decode_png(std::string_view(ico).substr(at, bytes));
    EXPECT_EQ(p.size, side);
    expect_mark(p, "icon.ico");
    ico_sizes.push_back(side);
  }
  // The comparison covers order too: the entries must ascend exactly as listed.
  EXPECT_EQ(ico_sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));

  // ICNS: "icns", the file's length, then elements of type, length and a PNG of the type's size.
  const std::string icns = slurp(kIcons / "icon.icns");
  ASSERT_GE(icns.size(), 8u);
  EXPECT_EQ(icns.substr(0, 4), "icns");
  // The length stored in the header must equal the whole file's size.
  EXPECT_EQ(be32(icns, 4), icns.size());
  const std::map<std::string, std::uint32_t> icns_sizes = {
      {"ic11", 32}, {"ic12", 64}, {"ic07", 128}, {"ic08", 256}, {"ic09", 512}};
  std::vector<std::string> types;
  // Each element's length includes its own 8-byte header, so adding it steps to the next element.
  // The check that length is at least 8 keeps the loop moving forward.
  for (std::size_t at = 8; at < icns.size();) {
    ASSERT_LE(at + 8, icns.size());
    const std::string type = icns.substr(at, 4);
    const std::uint32_t length = be32(icns, at + 4);
    ASSERT_GE(length, 8u);
    ASSERT_LE(at + length, icns.size());
    // An element type outside the table fails the test.
    ASSERT_TRUE(icns_sizes.contains(type)) << type;
    const Pixels p = decode_png(std::string_view(icns).substr(at + 8, length - 8));
    EXPECT_EQ(p.size, icns_sizes.at(type)) << type;
    expect_mark(p, "icon.icns " + type);
    types.push_back(type);
    at += length;
  }
  EXPECT_EQ(types.size(), icns_sizes.size());
}

TEST(ProductMark, PackagingIconsAreWhatTheGeneratorMakes) {
  TempDir out;
  // The generator must exit with status 0 after writing into a fresh temporary directory.
  ASSERT_EQ(testing::run_quiet({INKORA_GEN_ICONS, (out.path() / "icons").string()}), 0);
  for (const char* file : kPackagingIcons) {
    // A byte-for-byte difference means the checked-in file no longer matches what the generator
    // makes.
    EXPECT_EQ(slurp(out.path() / "icons" / file), slurp(kIcons / file))
        << file << " is stale: run build/tools/gen_icons config/icons";
  }
  // The generator draws the shapes of the product icon file.
  const std::string svg = slurp(fs::path(INKORA_SOURCE_DIR) / "web" / "public" / "inkora.svg");
  // Literal fragments of the SVG: the wave path starting at the probed (250, 430), the three
  // probed colours, the corner radius, the dot radius and the stroke width.
  for (const char* part :
       {"M250 430c40-90 110-120 150-60s20 190 70 230 110-160 160-180 90 60 110 140", "#18181b",
        "#fafafa", "#3b82f6", R"(rx="220")", R"(r="56")", R"(stroke-width="64")"}) {
    EXPECT_NE(svg.find(part), std::string::npos) << part;
  }
}

// The installed copy's entries, key by key.
std::map<std::string, std::string> desktop_entry(const std::string& text) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  // The first line must be the group header. Lines without `=` are skipped, a later duplicate key
  // overwrites an earlier one, and splitting at the first `=` lets values contain `=`.
  std::getline(in, line);
  EXPECT_EQ(line, "[Desktop Entry]");
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

TEST(LinuxInstall, PutsTheProgramItsDesktopEntryAndIconsInTheirPlaces) {
  TempDir tmp;
  const fs::path prefix = tmp.path() / "prefix";
  // Installs the already built tree into a temporary prefix; a nonzero exit fails the test at
  // once.
  ASSERT_EQ(testing::run_quiet({"cmake", "--install", INKORA_BINARY_DIR, "--prefix", prefix}), 0);
  EXPECT_EQ(slurp(prefix / "bin" / "inkora"),
            slurp(fs::path(INKORA_BINARY_DIR) / "src" / "inkora"));
  // The installed program must carry the owner execute bit.
  EXPECT_TRUE((fs::status(prefix / "bin" / "inkora").permissions() & fs::perms::owner_exec) !=
              fs::perms::none);

  const fs::path entry = prefix / "share" / "applications" / "com.brenlow.inkora.desktop";
  const auto keys = desktop_entry(slurp(entry));
  EXPECT_EQ(keys.at("Type"), "Application");
  EXPECT_EQ(keys.at("Name"), "Inkora");
  // The entry's comment must be the package description the app context reports.
  EXPECT_EQ(keys.at("Comment"), build_app_context(embedded_assets()).package_info.description);
  EXPECT_EQ(keys.at("Exec"), "inkora");
  EXPECT_EQ(keys.at("Icon"), "com.brenlow.inkora");
  EXPECT_EQ(keys.at("Categories"), "Education;");
  // Validation runs only when desktop-file-validate is on the PATH; otherwise this step is
  // skipped.
  if (testing::run_quiet({"sh", "-c", "command -v desktop-file-validate"}) == 0) {
    EXPECT_EQ(testing::run_quiet({"desktop-file-validate", entry}), 0);
  }

  const fs::path hicolor = prefix / "share" / "icons" / "hicolor";
  // The 256x256 slot takes the 128x128@2x file.
  for (const auto& [size, file] : std::map<std::string, std::string>{
           {"32x32", "32x32.png"}, {"128x128", "128x128.png"}, {"256x256", "128x128@2x.png"}}) {
    EXPECT_EQ(slurp(hicolor / size / "apps" / "com.brenlow.inkora.png"), slurp(kIcons / file))
        << size;
  }
  // The scalable icon is the same SVG the web side serves.
  EXPECT_EQ(slurp(hicolor / "scalable" / "apps" / "com.brenlow.inkora.svg"),
            slurp(fs::path(INKORA_SOURCE_DIR) / "web" / "public" / "inkora.svg"));
}

}  // namespace
}  // namespace inkora
