/*
 * Serves the front end's embedded files and builds the window icon. PerfectMap::find places a path
 * in one slot of a perfect hash table using the map's key and a displacement pair, then compares
 * the stored path. The provider's get and user_script both inflate the stored bytes with
 * brotli_decode, and csp_hashes joins the global hashes with a page's own. default_window_icon
 * picks a PNG from an icon group, decodes and scales it, rewrites it as BGRA rows with an AND
 * mask, and hands that to bgra_to_rgba, the same conversion used for icon bitmaps.
 */
#include "assets.hpp"

#include <brotli/decode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdlib>

#include "siphash.hpp"

namespace inkora {

namespace {

// The large-icon size assumed when the system reports none.
constexpr int kFallbackLargeIconSize = 32;

}  // namespace

template <class Entry>
const Entry* PerfectMap<Entry>::find(std::string_view path) const {
  // An empty table has no slots, and the modulo below would divide by zero.
  if (entries.empty() || displacements.empty()) return nullptr;
  const PhfHashes h = phf_hashes(key, path);
  // The g hash modulo the table length picks the displacement pair, and phf_index mixes that pair
  // with the other hashes into one slot of entries.
  const auto& [d0, d1] = displacements[h.g % displacements.size()];
  const Entry& e = entries[phf_index(h, d0, d1, entries.size())];
  // A perfect hash sends every path to some slot, including paths never stored, so this comparison
  // is what turns an absent path into nullptr.
  return e.path == path ? &e : nullptr;
}

// Explicit instantiations, because the template body exists only in this file.
template struct PerfectMap<AssetEntry>;
template struct PerfectMap<PageHashEntry>;

std::optional<std::string> brotli_decode(std::span<const std::uint8_t> stored) {
  BrotliDecoderState* st = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (!st) return std::nullopt;
  std::string out;
  out.reserve(stored.size());
  const std::uint8_t* next_in = stored.data();
  std::size_t avail_in = stored.size();
  BrotliDecoderResult r = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  while (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    const std::size_t used = out.size();
    // The buffer doubles each time the decoder asks for more room, starting from 4096 because out
    // is empty on the first pass: 4096, 8192, 16384 and so on.
    out.resize(std::max<std::size_t>(used * 2, 4096));
    std::size_t avail_out = out.size() - used;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data() + used);
    // A decode error or a truncated stream (needs more input) also ends the loop, with r not equal
    // to SUCCESS.
    r = BrotliDecoderDecompressStream(st, &avail_in, &next_in, &avail_out, &next_out, nullptr);
    // Trims off the unwritten tail, so that used on the next pass is the true length.
    out.resize(out.size() - avail_out);
  }
  // Success only when the stream ended and nothing follows it.
  const bool ok = r == BROTLI_DECODER_RESULT_SUCCESS && avail_in == 0;
  BrotliDecoderDestroyInstance(st);
  if (!ok) return std::nullopt;
  return out;
}

std::optional<std::string> EmbeddedAssetProvider::get(std::string_view path) const {
  const AssetEntry* e = assets_.assets.find(path);
  if (!e) return std::nullopt;
  return brotli_decode(e->stored);
}

// A linear scan by name, because user scripts are kept in a plain list rather than the perfect
// map.
std::optional<std::string> EmbeddedAssetProvider::user_script(std::string_view name) const {
  for (const AssetEntry& e : assets_.user_scripts) {
    if (e.path == name) return brotli_decode(e.stored);
  }
  return std::nullopt;
}

std::vector<std::string> EmbeddedAssetProvider::csp_hashes(std::string_view html_path) const {
  // The global hashes always come first; a page path not in the map gets only those.
  std::vector<std::string> out(assets_.global_hashes.begin(), assets_.global_hashes.end());
  if (const PageHashEntry* page = assets_.page_hashes.find(html_path))
    out.insert(out.end(), page->hashes.begin(), page->hashes.end());
  return out;
}

shell::RgbaImage bgra_to_rgba(std::span<const std::uint8_t> bgra,
                              std::span<const std::uint8_t> mask, std::uint32_t width,
                              std::uint32_t height) {
  // The result is width*height*4 bytes. bgra is indexed without bounds checks, so it must hold at
  // least that many bytes.
  shell::RgbaImage img{std::vector<std::uint8_t>(std::size_t(width) * height * 4), width, height};
  const std::size_t pixels = std::size_t(width) * height;
  bool any_alpha = false;
  for (std::size_t i = 0; i < pixels; ++i) {
    img.rgba[i * 4 + 0] = bgra[i * 4 + 2];
    img.rgba[i * 4 + 1] = bgra[i * 4 + 1];
    img.rgba[i * 4 + 2] = bgra[i * 4 + 0];
    img.rgba[i * 4 + 3] = bgra[i * 4 + 3];
    any_alpha = any_alpha || bgra[i * 4 + 3] != 0;
  }
  // When every alpha byte is zero, the bitmap has no alpha, so the 1-bit mask decides instead: a
  // set bit makes the pixel transparent and a clear bit makes it opaque.
  if (!any_alpha) {
    // Example: width 48 gives (48+31)/32 = 2 words, which is 8 bytes per row.
    const std::size_t stride = ((width + 31) / 32) * 4;  // mask rows are padded to 32 bits
    for (std::uint32_t y = 0; y < height; ++y) {
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::size_t byte = y * stride + x / 8;
        // Bits run from the most significant bit to the least within each byte. A mask too short
        // for this pixel leaves it opaque.
        const bool set = byte < mask.size() && (mask[byte] >> (7 - x % 8) & 1);
        img.rgba[(std::size_t(y) * width + x) * 4 + 3] = set ? 0 : 255;
      }
    }
  }
  return img;
}

namespace {

GdkPixbuf* decode_png(std::span<const std::uint8_t> png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns and is unreffed below, so the caller needs its own
    // reference.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // Closes the loader even after a failed write, so it is finished before it is released.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

std::optional<shell::RgbaImage> default_window_icon(const IconGroup* group, int large_icon_size) {
  if (!group || group->images.empty()) return std::nullopt;
  // A size below 1 falls back to 32.
  const auto size = std::uint32_t(large_icon_size < 1 ? kFallbackLargeIconSize : large_icon_size);
  // The image of that size, else the smallest larger one, else the largest, scaled to fit.
  const IconImage* best = nullptr;
  for (const auto& img : group->images) {
    const bool fits = img.size >= size;
    // Example: images of 16, 48 and 256 with a target of 32. The 16 is taken first, 48 fits and
    // replaces it, and 256 also fits but is larger than 48, so 48 stays. With a target of 512
    // nothing fits and the largest, 256, wins.
    if (!best || (fits && (best->size < size || img.size < best->size)) ||
        (!fits && best->size < size && img.size > best->size))
      best = &img;
  }
  // best is never null here, because the group has at least one image.
  GdkPixbuf* pixbuf = decode_png(best->png);
  if (!pixbuf) return std::nullopt;
  // Scales to an exact size×size square, so a non-square image is stretched.
  if (std::uint32_t(gdk_pixbuf_get_width(pixbuf)) != size ||
      std::uint32_t(gdk_pixbuf_get_height(pixbuf)) != size) {
    GdkPixbuf* scaled = gdk_pixbuf_scale_simple(pixbuf, int(size), int(size), GDK_INTERP_BILINEAR);
    g_object_unref(pixbuf);
    if (!scaled) return std::nullopt;
    pixbuf = scaled;
  }
  // Only 8-bit RGB is handled below; any other format gives no icon.
  if (gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB ||
      gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
    g_object_unref(pixbuf);
    return std::nullopt;
  }
  // As 32-bit BGRA rows with an AND mask, the form an icon's bitmaps come in.
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int rowstride = gdk_pixbuf_get_rowstride(pixbuf);
  const guint8* px = gdk_pixbuf_read_pixels(pixbuf);
  const std::size_t mask_stride = ((size + 31) / 32) * 4;
  std::vector<std::uint8_t> bgra(std::size_t(size) * size * 4), mask(mask_stride * size, 0);
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      // Rows are addressed by rowstride, which can exceed width*channels. channels is 3 without
      // alpha and 4 with it.
      const guint8* p = px + std::size_t(y) * rowstride + std::size_t(x) * channels;
      std::uint8_t* o = &bgra[(std::size_t(y) * size + x) * 4];
      o[0] = p[2];
      o[1] = p[1];
      o[2] = p[0];
      o[3] = alpha ? p[3] : 255;
      // Every fully transparent pixel also sets its mask bit. bgra_to_rgba then yields the same
      // transparency whether it reads the alpha channel or falls back to the mask.
      if (o[3] == 0) mask[y * mask_stride + x / 8] |= std::uint8_t(0x80 >> (x % 8));
    }
  }
  g_object_unref(pixbuf);
  return bgra_to_rgba(bgra, mask, size, size);
}

}  // namespace inkora
