// Build-time generator: compresses the built front end with brotli, lays the files out in
// perfect-hash tables, computes the script hashes for the page's policy, draws the window icon
// group from the product mark, and writes all of it as one C++ source file. Files under
// userscripts/ are the shell's page scripts: kept apart, by file name, and never served.
//
//   gen_assets <out.cpp> <dist folder> <relative file>...

#include <brotli/encode.h>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "icon_art.hpp"
#include "siphash.hpp"

namespace {

// The largest sliding window the decoder must keep: 2^22 bytes.
constexpr int kBrotliWindowBits = 22;
// Paths per displacement pair; four keeps the tables tiny and the search short.
constexpr std::size_t kPathsPerDisplacement = 4;
// Hash keys tried before the generator gives up (a handful suffice for a few paths).
constexpr int kMaxKeyTries = 10000;
// Resource number of the application's icon group.
constexpr std::uint32_t kIconGroupId = 32512;
// Icon sizes of the application's icon group.
constexpr std::array<std::uint32_t, 6> kIconSizes = {16, 24, 32, 48, 64, 256};
// The folder of dist that holds the shell's page scripts.
constexpr std::string_view kUserScriptFolder = "userscripts/";

[[noreturn]] void fail(const std::string& why) {
  std::cerr << "gen_assets: " << why << "\n";
  std::exit(1);
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path + " (run npm run build first)");
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::uint8_t> brotli(const std::string& data) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(data.size()) + 16);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, kBrotliWindowBits, BROTLI_MODE_GENERIC,
                             data.size(), reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             out.data()))
    fail("brotli compression failed");
  out.resize(size);
  return out;
}

std::string csp_hash(const std::string& data) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(data.data()), data.size());
  char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
  sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// Inline scripts of a page (a <script> without src); their hashes join the page's policy.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while ((pos = html.find("<script", pos)) != std::string::npos) {
    const std::size_t tag_end = html.find('>', pos);
    if (tag_end == std::string::npos) break;
    const std::string tag = html.substr(pos, tag_end - pos);
    const std::size_t close = html.find("</script>", tag_end);
    if (close == std::string::npos) break;
    if (tag.find(" src=") == std::string::npos)
      out.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    pos = close;
  }
  return out;
}

struct Layout {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> displacements;
  std::vector<std::size_t> slot_of;  // input index -> entry index
};

std::optional<Layout> place(std::uint64_t key, const std::vector<std::string>& paths) {
  const std::size_t n = paths.size();
  const std::size_t buckets = (n + kPathsPerDisplacement - 1) / kPathsPerDisplacement;
  std::vector<inkora::PhfHashes> hashes;
  std::vector<std::vector<std::size_t>> members(buckets);
  for (std::size_t i = 0; i < n; ++i) {
    hashes.push_back(inkora::phf_hashes(key, paths[i]));
    members[hashes.back().g % buckets].push_back(i);
  }
  std::vector<std::size_t> order(buckets);
  for (std::size_t b = 0; b < buckets; ++b) order[b] = b;
  std::sort(order.begin(), order.end(),
            [&](std::size_t a, std::size_t b) { return members[a].size() > members[b].size(); });
  Layout layout{std::vector<std::pair<std::uint32_t, std::uint32_t>>(buckets),
                std::vector<std::size_t>(n)};
  std::vector<bool> taken(n, false);
  for (std::size_t b : order) {
    bool placed = false;
    for (std::uint32_t d0 = 0; d0 < n && !placed; ++d0) {
      for (std::uint32_t d1 = 0; d1 < n && !placed; ++d1) {
        std::vector<std::size_t> slots;
        bool ok = true;
        for (std::size_t i : members[b]) {
          const std::size_t s = inkora::phf_index(hashes[i], d0, d1, n);
          if (taken[s] || std::find(slots.begin(), slots.end(), s) != slots.end()) {
            ok = false;
            break;
          }
          slots.push_back(s);
        }
        if (!ok) continue;
        for (std::size_t k = 0; k < slots.size(); ++k) {
          taken[slots[k]] = true;
          layout.slot_of[members[b][k]] = slots[k];
        }
        layout.displacements[b] = {d0, d1};
        placed = true;
      }
    }
    if (!placed) return std::nullopt;
  }
  return layout;
}

// ---- output

void emit_bytes(std::ostream& out, const std::string& name, const std::vector<std::uint8_t>& b) {
  out << "alignas(16) constexpr std::uint8_t " << name << "[] = {";
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (i % 24 == 0) out << "\n    ";
    out << unsigned(b[i]) << ",";
  }
  if (b.empty()) out << "0";
  out << "\n};\n";
}

std::string quoted(const std::string& s) {
  std::string q = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

void emit_displacements(std::ostream& out, const std::string& name, const Layout& l) {
  out << "constexpr Displacement " << name << "[] = {";
  for (auto [a, b] : l.displacements) out << "{" << a << "u, " << b << "u}, ";
  out << "};\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) fail("usage: gen_assets <out.cpp> <dist folder> <relative file>...");
  if (sodium_init() < 0) fail("libsodium did not start");
  const std::string out_path = argv[1];
  const std::string dist = argv[2];
  std::vector<std::string> paths;
  std::vector<std::pair<std::string, std::string>> user_scripts;  // name, text
  for (int i = 3; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with(kUserScriptFolder)) {
      user_scripts.emplace_back(arg.substr(kUserScriptFolder.size()),
                                read_file(dist + "/" + argv[i]));
      continue;
    }
    std::string path = "/";
    path += arg;
    paths.push_back(std::move(path));
  }
  if (std::find(paths.begin(), paths.end(), "/index.html") == paths.end())
    fail(dist + "/index.html is missing: run npm run build first");

  std::vector<std::string> files;
  std::optional<std::size_t> main_script, window_script;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    files.push_back(read_file(dist + paths[i]));
    const auto& p = paths[i];
    const bool js = p.size() > 3 && p.ends_with(".js");
    if (js && p.starts_with("/assets/index-")) {
      if (main_script) fail("more than one main script in " + dist);
      main_script = i;
    } else if (js && p.starts_with("/assets/window-")) {
      if (window_script) fail("more than one window script in " + dist);
      window_script = i;
    }
  }
  if (!main_script || !window_script) fail("main or window script missing in " + dist);

  const std::vector<std::string> pages = {"/index.html"};
  // Keys drawn from a generator seeded by the content, so equal inputs give equal output.
  std::uint64_t seed = 0;
  for (const auto& f : files) seed = inkora::siphash13(seed, f);
  for (const auto& [name, text] : user_scripts) seed = inkora::siphash13(seed, text);
  std::mt19937_64 rng(seed);
  std::optional<Layout> asset_layout, page_layout;
  std::uint64_t key = 0;
  for (int t = 0; t < kMaxKeyTries && !(asset_layout && page_layout); ++t) {
    key = rng();
    asset_layout = place(key, paths);
    page_layout = place(key, pages);
  }
  if (!asset_layout || !page_layout) fail("no perfect hash found");

  std::ostringstream out;
  out << "// Generated by tools/gen_assets from the built front end. Do not edit.\n"
      << "#include \"assets.hpp\"\n\nnamespace inkora {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i)
    emit_bytes(out, "kStored" + std::to_string(i), brotli(files[i]));
  out << "\nconstexpr AssetEntry kEntries[] = {\n";
  std::vector<std::size_t> by_slot(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) by_slot[asset_layout->slot_of[i]] = i;
  for (std::size_t i : by_slot) out << "    {" << quoted(paths[i]) << ", kStored" << i << "},\n";
  out << "};\n";
  emit_displacements(out, "kDisplacements", *asset_layout);
  for (std::size_t i = 0; i < user_scripts.size(); ++i)
    emit_bytes(out, "kUserScript" + std::to_string(i), brotli(user_scripts[i].second));
  out << "constexpr AssetEntry kUserScripts[] = {";
  for (std::size_t i = 0; i < user_scripts.size(); ++i)
    out << "{" << quoted(user_scripts[i].first) << ", kUserScript" << i << "}, ";
  out << (user_scripts.empty() ? "{\"\", {}}" : "") << "};\n";
  out << "constexpr std::string_view kGlobalHashes[] = {" << quoted(csp_hash(files[*main_script]))
      << ", " << quoted(csp_hash(files[*window_script])) << "};\n";
  const auto page_scripts = inline_scripts(
      files[std::size_t(std::find(paths.begin(), paths.end(), "/index.html") - paths.begin())]);
  out << "constexpr std::string_view kIndexHashes[] = {";
  for (const auto& s : page_scripts) out << quoted(csp_hash(s)) << ", ";
  out << (page_scripts.empty() ? "\"\"" : "") << "};\n";
  out << "constexpr PageHashEntry kPageEntries[] = {{\"/index.html\", std::span(kIndexHashes, "
      << page_scripts.size() << ")}};\n";
  emit_displacements(out, "kPageDisplacements", *page_layout);

  for (auto size : kIconSizes) {
    emit_bytes(out, "kIcon" + std::to_string(size),
               inkora::icon_art::encode_png(inkora::icon_art::draw_mark(size), size));
  }
  out << "constexpr IconImage kIconImages[] = {";
  for (auto size : kIconSizes) out << "{" << size << ", kIcon" << size << "}, ";
  out << "};\n\n}  // namespace\n\n";

  out << "const EmbeddedAssets& embedded_assets() {\n"
      << "  static constexpr EmbeddedAssets kAssets{\n"
      << "      {" << key << "ull, kDisplacements, kEntries},\n"
      << "      kGlobalHashes,\n"
      << "      {" << key << "ull, kPageDisplacements, kPageEntries},\n"
      << "      std::span(kUserScripts, " << user_scripts.size() << ")};\n"
      << "  return kAssets;\n}\n\n"
      << "const IconGroup* embedded_icon_group(std::uint32_t id) {\n"
      << "  static constexpr IconGroup kGroup{" << kIconGroupId << "u, kIconImages};\n"
      << "  return id == kGroup.id ? &kGroup : nullptr;\n}\n\n}  // namespace inkora\n";

  // Write only on change, so an unchanged front end does not rebuild the library.
  const std::string text = out.str();
  std::ifstream old(out_path, std::ios::binary);
  std::ostringstream old_text;
  if (old) old_text << old.rdbuf();
  if (old_text.str() != text) {
    std::ofstream f(out_path, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) fail("cannot write " + out_path);
  }
  return 0;
}
