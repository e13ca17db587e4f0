/*
 * Checks the embedded asset table against the built web files on disk and checks the pieces built
 * from it. Each built file is fetched by its page path and compared byte for byte, and every other
 * spelling of a path misses. The shell's page scripts are reachable only through user_script, and
 * the policy hashes equal SHA-256 of the decoded scripts. Further tests cover the stream decoder's
 * refusals, the window icon made from the embedded icon group, and the application context. Each
 * test builds its own provider from embedded_assets(), so no state passes between them.
 */
#include "assets.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <regex>

#include "config.hpp"
#include "context.hpp"
#include "host_fixture.hpp"
#include "inkora/shell/core.hpp"

namespace inkora {
namespace {

using testing::slurp;
namespace fs = std::filesystem;

// The build output folder, fixed at compile time; every expected byte and file count below comes
// from what lies here.
const fs::path kDist = INKORA_WEB_DIST;

// The built files by their page paths.
std::vector<std::string> dist_paths() {
  // The page and its icon sit at the root, and everything else is listed from the assets folder,
  // so a build that adds a file there changes the count of 7 checked below.
  std::vector<std::string> out = {"/index.html", "/inkora.svg"};
  for (const auto& e : fs::directory_iterator(kDist / "assets"))
    out.push_back("/assets/" + e.path().filename().string());
  return out;
}

// Gives a script's hash as a policy source: SHA-256 of the bytes, in padded standard base64,
// wrapped as 'sha256-…'. The 32 digest bytes make 44 characters, and the 8-character prefix plus
// the closing quote bring it to the 53 checked below.
std::string csp_hash_of(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // The encoded length counts the terminating NUL, which the std::string constructor on the next
  // line relies on to stop.
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

TEST(EmbeddedAssets, EachPathYieldsExactlyItsFile) {
  const EmbeddedAssetProvider assets(embedded_assets());
  const auto paths = dist_paths();
  // The page, its icon, script, stylesheet, window script, outline helper and load helper.
  ASSERT_EQ(paths.size(), 7u);
  // The table must hold exactly as many entries as the folder, so it has no stale or extra file.
  ASSERT_EQ(assets.iterate().size(), 7u);
  for (const auto& p : paths) {
    auto got = assets.get(p);
    ASSERT_TRUE(got.has_value()) << p;
    // substr(1) drops the leading slash, so the page path becomes a path relative to kDist.
    EXPECT_EQ(*got, slurp(kDist / p.substr(1))) << p;
    // Stored compressed, decoded anew into a buffer of the caller's.
    auto again = assets.get(p);
    EXPECT_EQ(*again, *got);
    EXPECT_NE(again->data(), got->data());
  }
  // The page names the table's script and stylesheet.
  const std::string html = *assets.get("/index.html");
  std::smatch m;
  // The hashed file names are not known in advance, so they are read from the page's src and href
  // attributes and then looked up.
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(src="(/assets/index-[^"]+\.js)")re")));
  EXPECT_TRUE(assets.get(m[1].str()).has_value());
  ASSERT_TRUE(std::regex_search(html, m, std::regex(R"re(href="(/assets/index-[^"]+\.css)")re")));
  EXPECT_TRUE(assets.get(m[1].str()).has_value());
  // The script names the helpers it starts (huge strokes' outlines, the loaded board's reading),
  // and the table holds each.
  std::string script;
  // If several listed paths matched, the last one in listing order would be searched.
  for (const auto& p : paths)
    if (p.starts_with("/assets/index-") && p.ends_with(".js")) script = *assets.get(p);
  for (const char* helper : {R"re(outline-worker-[\w-]+\.js)re", R"re(load-worker-[\w-]+\.js)re"}) {
    ASSERT_TRUE(std::regex_search(script, m, std::regex(helper))) << helper;
    // m[0] is the bare file name the script mentions, so the folder prefix is added before the
    // lookup.
    EXPECT_TRUE(assets.get("/assets/" + m[0].str()).has_value()) << helper;
  }
}

TEST(EmbeddedAssets, OtherPathsAreAbsent) {
  const EmbeddedAssetProvider assets(embedded_assets());
  // Lookups are exact: a change of case, a missing or doubled leading slash, a trailing slash or
  // space, and the root or folder path all miss.
  for (const char* p : {"/INDEX.HTML", "/Index.html", "index.html", "/index.html/", "/", "",
                        "/assets/", "/index.htm", "/inkora.svg ", "//index.html"}) {
    EXPECT_FALSE(assets.get(p).has_value()) << p;
  }
}

TEST(EmbeddedAssets, TheShellsPageScriptsAreInjectedNeverServed) {
  const EmbeddedAssetProvider assets(embedded_assets());
  for (const char* name : {"bridge.js", "opener.js"}) {
    const auto script = assets.user_script(name);
    ASSERT_TRUE(script.has_value()) << name;
    EXPECT_EQ(*script, slurp(kDist / "userscripts" / name)) << name;
    const std::string served[] = {std::string("/userscripts/") + name, std::string("/") + name};
    for (const std::string& path : served) {
      EXPECT_FALSE(assets.get(path).has_value()) << path;
    }
  }
  EXPECT_FALSE(assets.user_script("index.html").has_value());
  // The bridge reads its settings under the name the host hands them over by.
  EXPECT_NE(assets.user_script("bridge.js")->find(shell::kBridgeSettingsName), std::string::npos);
}

TEST(EmbeddedAssets, ScriptHashesMatchTheDecodedScripts) {
  const EmbeddedAssetProvider assets(embedded_assets());
  std::string main_js, window_js;
  for (const auto& p : dist_paths()) {
    // The main script and the window script are picked by prefix; their two hashes, in that order,
    // are the whole list csp_hashes must give.
    if (p.starts_with("/assets/index-") && p.ends_with(".js")) main_js = p;
    if (p.starts_with("/assets/window-")) window_js = p;
  }
  const std::vector<std::string> expected = {csp_hash_of(*assets.get(main_js)),
                                             csp_hash_of(*assets.get(window_js))};
  EXPECT_EQ(expected[0].size(), 53u);
  EXPECT_EQ(assets.csp_hashes("/index.html"), expected);  // the page has no inline script
  // A page that is not in the table gets the same list, so the answer does not depend on the path
  // asked.
  EXPECT_EQ(assets.csp_hashes("/other.html"), expected);
}

TEST(EmbeddedAssets, StreamsThatDoNotDecodeGiveNothing) {
  // The first stored entry decodes as it stands; dropping its last byte or appending a zero byte
  // must both fail, so a stream has to end exactly at the end of the input.
  const AssetEntry& entry = embedded_assets().assets.entries[0];
  std::vector<std::uint8_t> bytes(entry.stored.begin(), entry.stored.end());
  EXPECT_TRUE(brotli_decode(bytes).has_value());
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(brotli_decode(cut).has_value());
  std::vector<std::uint8_t> extra = bytes;
  extra.push_back(0);
  EXPECT_FALSE(brotli_decode(extra).has_value());
  EXPECT_FALSE(brotli_decode(std::vector<std::uint8_t>{0xff, 0xff, 0xff}).has_value());
}

TEST(WindowIcon, MadeFromTheIconGroupAtTheLargeIconSize) {
  const IconGroup* group = embedded_icon_group(kAppIconGroupId);
  ASSERT_NE(group, nullptr);
  std::vector<std::uint32_t> sizes;
  for (const auto& img : group->images) sizes.push_back(img.size);
  // Six sizes, in ascending order; any other group id gives null.
  EXPECT_EQ(sizes, (std::vector<std::uint32_t>{16, 24, 32, 48, 64, 256}));
  EXPECT_EQ(embedded_icon_group(1), nullptr);

  // Each pair is the asked size and the side expected: 0 and -5 fall back to 32, 48 matches a
  // stored image, and 40, which no image has, still comes back as a 40-pixel square.
  for (auto [asked, side] : {std::pair{32, 32u}, {0, 32u}, {-5, 32u}, {48, 48u}, {40, 40u}}) {
    auto icon = default_window_icon(group, asked);
    ASSERT_TRUE(icon.has_value()) << asked;
    EXPECT_EQ(icon->width, side);
    EXPECT_EQ(icon->height, side);
    ASSERT_EQ(icon->rgba.size(), std::size_t(side) * side * 4);
    // The corner is outside the rounded square, the middle is the opaque mark.
    EXPECT_EQ(icon->rgba[3], 0);
    EXPECT_EQ(icon->rgba[(std::size_t(side / 2) * side + side / 2) * 4 + 3], 255);
  }
  EXPECT_FALSE(default_window_icon(nullptr, 32).has_value());
  const std::uint8_t junk[] = {1, 2, 3};
  // Three junk bytes filed under size 32 cannot be decoded, so the icon is refused rather than
  // answered empty.
  const IconImage broken[] = {{32, junk}};
  const IconGroup bad{kAppIconGroupId, broken};
  EXPECT_FALSE(default_window_icon(&bad, 32).has_value());
}

TEST(WindowIcon, AllZeroAlphaTakesTheMask) {
  // 2 x 2 BGRA, every alpha 0; mask rows padded to 4 bytes: row 0 = 01.., row 1 = 10..
  const std::uint8_t bgra[] = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  // Row 0's 0x40 sets the bit of its second pixel, and row 1's 0x80 the bit of its first. The
  // expected alphas, 255, 0, 0, 255, show that a set bit means transparent; blue and red also swap
  // places.
  const std::uint8_t mask[] = {0x40, 0, 0, 0, 0x80, 0, 0, 0};
  auto img = bgra_to_rgba(bgra, mask, 2, 2);
  EXPECT_EQ(img.rgba,
            (std::vector<std::uint8_t>{3, 2, 1, 255, 6, 5, 4, 0, 9, 8, 7, 0, 12, 11, 10, 255}));
  // With any alpha set the mask is not consulted.
  const std::uint8_t some[] = {1, 2, 3, 9, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0};
  // Index 7 is the second pixel's alpha: its mask bit is set, yet it stays at its stored 0, while
  // index 3 keeps the stored 9.
  EXPECT_EQ(bgra_to_rgba(some, mask, 2, 2).rgba[7], 0);
  EXPECT_EQ(bgra_to_rgba(some, mask, 2, 2).rgba[3], 9);
}

TEST(Context, HoldsTheConfiguration) {
  const shell::AppContext ctx = build_app_context(embedded_assets());
  const auto& c = ctx.config;
  EXPECT_EQ(c.product_name, "Inkora");
  EXPECT_EQ(c.version, "0.4.0");
  EXPECT_EQ(c.identifier, "com.brenlow.inkora");
  ASSERT_EQ(c.windows.size(), 1u);
  const auto& w = c.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.url, "index.html");
  EXPECT_EQ(w.title, "Inkora");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 900);
  EXPECT_EQ(w.min_width, 900);
  EXPECT_EQ(w.min_height, 600);
  EXPECT_TRUE(w.maximized);
  EXPECT_FALSE(w.fullscreen);
  // The connect-src list is built from api_host() and dev_api_host(), so the expected policy
  // follows whatever those return.
  EXPECT_EQ(c.csp, "default-src 'self'; connect-src 'self' ipc: http://ipc.localhost https://" +
                       std::string(api_host()) + " https://" + std::string(dev_api_host()) +
                       "; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'");
  EXPECT_EQ(c.dev_url, "http://localhost:1420/");
  EXPECT_EQ(c.frontend_dist, "../dist");
  EXPECT_EQ(c.bundle_icons.front(), "icons/32x32.png");
  EXPECT_EQ(c.bundle_icons.size(), 5u);
  ASSERT_EQ(c.plugins.size(), 1u);
  // dump() writes the keys sorted and without spaces, so this compares exact text.
  EXPECT_EQ(c.plugins.at("updater").dump(), R"({"pubkey":")" + std::string(update_pubkey()) +
                                                R"(","windows":{"installMode":"passive"}})");

  EXPECT_EQ(ctx.package_info.name, "Inkora");
  EXPECT_EQ(ctx.package_info.version, (shell::Version{0, 4, 0, ""}));
  EXPECT_EQ(ctx.package_info.authors, "Tovi");
  EXPECT_EQ(ctx.package_info.description,
            "Inkora \xe2\x80\x94 touch whiteboard for classroom smart TVs");
  EXPECT_EQ(ctx.package_info.crate_name, "inkora");

  ASSERT_TRUE(ctx.default_window_icon.has_value());
  // 32 is the side default_window_icon gave above for a zero or negative request.
  EXPECT_EQ(ctx.default_window_icon->width, 32u);
  ASSERT_NE(ctx.assets, nullptr);
  EXPECT_TRUE(ctx.assets->get("/index.html").has_value());

  // The permission tables themselves are checked in permissions_test.cpp.
  ASSERT_NE(ctx.authority, nullptr);
  EXPECT_EQ(ctx.authority->manifests.size(), 13u);
  EXPECT_EQ(ctx.authority->allowed_commands.size(), 100u);
}

TEST(Context, VersionAndAddressParsing) {
  // Text after '+' is dropped and only the pre-release part is kept. Anything other than three
  // numeric parts is refused, as are leading zeros and an empty or zero-led pre-release.
  EXPECT_EQ(parse_version("1.2.3-rc.1+b5"), (shell::Version{1, 2, 3, "rc.1"}));
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.3-", "1.2.3-01", "a.b.c", "1..3"})
    EXPECT_FALSE(parse_version(bad).has_value()) << bad;
  EXPECT_TRUE(is_absolute_url("http://localhost:1420/"));
  // Each of these lacks a scheme or a host, or has a port beyond range (99999).
  for (const char* bad : {"localhost:1420", "http://:1420/", "http://h:99999/", "://x"})
    EXPECT_FALSE(is_absolute_url(bad)) << bad;
}

}  // namespace
}  // namespace inkora
