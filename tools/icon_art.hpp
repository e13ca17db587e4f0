// The product mark as pixels, for the build tools: the shapes of web/public/inkora.svg (a dark
// rounded square, a light wave, a blue dot on a 1024-unit box) drawn at any size, and the PNG,
// ICO and ICNS files made of them.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace inkora::icon_art {

// The mark's shapes, exactly as the product icon file writes them.
inline constexpr double kBox = 1024;
inline constexpr double kSquareAt = 64, kSquareSize = 896, kSquareRadius = 220;
inline constexpr std::string_view kWavePath =
    "M250 430c40-90 110-120 150-60s20 190 70 230 110-160 160-180 90 60 110 140";
inline constexpr double kWaveWidth = 64;
inline constexpr double kDotX = 760, kDotY = 300, kDotRadius = 56;
using Rgb = std::array<std::uint8_t, 3>;
inline constexpr Rgb kSquareColour = {0x18, 0x18, 0x1b};
inline constexpr Rgb kWaveColour = {0xfa, 0xfa, 0xfa};
inline constexpr Rgb kDotColour = {0x3b, 0x82, 0xf6};

// Sub-samples per axis of each pixel, for smooth edges at the small sizes.
inline constexpr int kSupersample = 4;
// Straight pieces each curve of the wave is cut into; finer than any pixel at 1024 px.
inline constexpr int kCurveSteps = 64;

struct Point {
  double x, y;
};

// The wave's centre line as a polyline: path data of moveto and (smooth) cubic curves, absolute
// or relative, which is all the mark's path uses.
inline std::vector<Point> flatten_path(std::string_view d) {
  std::vector<Point> out;
  Point at{0, 0}, last_control{0, 0};
  char command = 0;
  bool had_curve = false;
  std::size_t i = 0;
  const auto skip = [&] {
    while (i < d.size() && (d[i] == ' ' || d[i] == ',' || d[i] == '\n')) ++i;
  };
  const auto number = [&] {
    skip();
    const std::string rest(d.substr(i));
    char* end = nullptr;
    const double v = std::strtod(rest.c_str(), &end);
    if (end == rest.c_str()) throw std::runtime_error("malformed path data");
    i += std::size_t(end - rest.c_str());
    return v;
  };
  const auto cubic = [&](Point c1, Point c2, Point to) {
    for (int s = 1; s <= kCurveSteps; ++s) {
      const double t = double(s) / kCurveSteps, u = 1 - t;
      out.push_back(
          {u * u * u * at.x + 3 * u * u * t * c1.x + 3 * u * t * t * c2.x + t * t * t * to.x,
           u * u * u * at.y + 3 * u * u * t * c1.y + 3 * u * t * t * c2.y + t * t * t * to.y});
    }
    last_control = c2;
    at = to;
    had_curve = true;
  };
  for (;;) {
    skip();
    if (i >= d.size()) break;
    if (std::isalpha(static_cast<unsigned char>(d[i]))) command = d[i++];
    const bool rel = std::islower(static_cast<unsigned char>(command));
    const Point base = rel ? at : Point{0, 0};
    switch (std::tolower(static_cast<unsigned char>(command))) {
      case 'm': {
        const double x = number(), y = number();
        at = {base.x + x, base.y + y};
        out.push_back(at);
        had_curve = false;
        command = rel ? 'l' : 'L';  // further pairs would be lines; the mark has none
        break;
      }
      case 'c': {
        const double x1 = number(), y1 = number(), x2 = number(), y2 = number();
        const double x = number(), y = number();
        cubic({base.x + x1, base.y + y1}, {base.x + x2, base.y + y2}, {base.x + x, base.y + y});
        break;
      }
      case 's': {
        const double x2 = number(), y2 = number(), x = number(), y = number();
        const Point c1 =
            had_curve ? Point{2 * at.x - last_control.x, 2 * at.y - last_control.y} : at;
        cubic(c1, {base.x + x2, base.y + y2}, {base.x + x, base.y + y});
        break;
      }
      default:
        throw std::runtime_error("path command the mark does not use");
    }
  }
  return out;
}

inline double segment_distance(Point p, Point a, Point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double ex = a.x + t * dx - p.x, ey = a.y + t * dy - p.y;
  return std::sqrt(ex * ex + ey * ey);
}

inline bool in_square(Point p) {
  const double lo = kSquareAt, hi = kSquareAt + kSquareSize;
  if (p.x < lo || p.y < lo || p.x > hi || p.y > hi) return false;
  const double cx = std::clamp(p.x, lo + kSquareRadius, hi - kSquareRadius);
  const double cy = std::clamp(p.y, lo + kSquareRadius, hi - kSquareRadius);
  return (p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) <= kSquareRadius * kSquareRadius;
}

// Round caps and joins: every point within half the width of the centre line.
inline bool on_wave(Point p, const std::vector<Point>& line) {
  for (std::size_t k = 1; k < line.size(); ++k) {
    if (segment_distance(p, line[k - 1], line[k]) <= kWaveWidth / 2) return true;
  }
  return false;
}

inline bool on_dot(Point p) {
  return (p.x - kDotX) * (p.x - kDotX) + (p.y - kDotY) * (p.y - kDotY) <= kDotRadius * kDotRadius;
}

// The mark as straight-alpha RGBA rows, `size` pixels square, transparent outside the square.
inline std::vector<std::uint8_t> draw_mark(std::uint32_t size) {
  const std::vector<Point> line = flatten_path(kWavePath);
  double min_x = kBox, min_y = kBox, max_x = 0, max_y = 0;
  for (const Point& q : line) {
    min_x = std::min(min_x, q.x), min_y = std::min(min_y, q.y);
    max_x = std::max(max_x, q.x), max_y = std::max(max_y, q.y);
  }
  const double reach = kWaveWidth / 2;
  std::vector<std::uint8_t> rgba(std::size_t(size) * size * 4);
  const double scale = kBox / size;
  const int ss = kSupersample;
  for (std::uint32_t y = 0; y < size; ++y) {
    for (std::uint32_t x = 0; x < size; ++x) {
      std::array<double, 3> sum{};
      int covered = 0;
      for (int sy = 0; sy < ss; ++sy) {
        for (int sx = 0; sx < ss; ++sx) {
          const Point p{(x + (sx + 0.5) / ss) * scale, (y + (sy + 0.5) / ss) * scale};
          if (!in_square(p)) continue;
          ++covered;
          // Painted in the file's order: the dot over the wave over the square.
          const Rgb* colour = &kSquareColour;
          if (on_dot(p)) {
            colour = &kDotColour;
          } else if (p.x >= min_x - reach && p.x <= max_x + reach && p.y >= min_y - reach &&
                     p.y <= max_y + reach && on_wave(p, line)) {
            colour = &kWaveColour;
          }
          for (int c = 0; c < 3; ++c) sum[c] += (*colour)[c];
        }
      }
      std::uint8_t* px = &rgba[(std::size_t(y) * size + x) * 4];
      if (covered > 0) {
        for (int c = 0; c < 3; ++c) px[c] = std::uint8_t(std::lround(sum[c] / covered));
      }
      px[3] = std::uint8_t(std::lround(255.0 * covered / (ss * ss)));
    }
  }
  return rgba;
}

// ---- file formats

inline void put_u32be(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
}

inline void put_le(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes) {
  for (int b = 0; b < bytes; ++b) out.push_back(std::uint8_t(v >> (8 * b)));
}

inline void put_chunk(std::vector<std::uint8_t>& out, const char* type,
                      const std::vector<std::uint8_t>& d) {
  put_u32be(out, std::uint32_t(d.size()));
  std::vector<std::uint8_t> body(type, type + 4);
  body.insert(body.end(), d.begin(), d.end());
  out.insert(out.end(), body.begin(), body.end());
  put_u32be(out, std::uint32_t(crc32(0, body.data(), uInt(body.size()))));
}

// An 8-bit RGBA PNG, every row with filter 0.
inline std::vector<std::uint8_t> encode_png(const std::vector<std::uint8_t>& rgba,
                                            std::uint32_t size) {
  std::vector<std::uint8_t> raw;
  for (std::uint32_t y = 0; y < size; ++y) {
    raw.push_back(0);
    raw.insert(raw.end(), rgba.begin() + std::ptrdiff_t(y) * size * 4,
               rgba.begin() + std::ptrdiff_t(y + 1) * size * 4);
  }
  uLongf zsize = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> z(zsize);
  if (compress2(z.data(), &zsize, raw.data(), uLong(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("png compression failed");
  z.resize(zsize);
  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  std::vector<std::uint8_t> ihdr;
  put_u32be(ihdr, size);
  put_u32be(ihdr, size);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // 8 bits, RGBA, deflate, filter 0, no interlace
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", z);
  put_chunk(png, "IEND", {});
  return png;
}

struct SizedPng {
  std::uint32_t size;
  std::vector<std::uint8_t> png;
};

// A Windows icon file whose images are PNG streams (32 bits a pixel).
inline std::vector<std::uint8_t> encode_ico(const std::vector<SizedPng>& images) {
  std::vector<std::uint8_t> out;
  put_le(out, 0, 2);  // reserved
  put_le(out, 1, 2);  // an icon, not a cursor
  put_le(out, std::uint32_t(images.size()), 2);
  std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
  for (const auto& img : images) {
    out.push_back(std::uint8_t(img.size >= 256 ? 0 : img.size));  // 0 stands for 256
    out.push_back(std::uint8_t(img.size >= 256 ? 0 : img.size));
    out.push_back(0);  // no palette
    out.push_back(0);
    put_le(out, 1, 2);   // colour planes
    put_le(out, 32, 2);  // bits a pixel
    put_le(out, std::uint32_t(img.png.size()), 4);
    put_le(out, offset, 4);
    offset += std::uint32_t(img.png.size());
  }
  for (const auto& img : images) out.insert(out.end(), img.png.begin(), img.png.end());
  return out;
}

// The ICNS element type that holds a PNG of this many pixels square.
inline const char* icns_type(std::uint32_t size) {
  switch (size) {
    case 32:
      return "ic11";  // 16 at twice the density
    case 64:
      return "ic12";  // 32 at twice the density
    case 128:
      return "ic07";
    case 256:
      return "ic08";
    case 512:
      return "ic09";
    default:
      throw std::runtime_error("no ICNS element for size " + std::to_string(size));
  }
}

// A macOS icon file: the "icns" header, then one PNG element per size.
inline std::vector<std::uint8_t> encode_icns(const std::vector<SizedPng>& images) {
  std::vector<std::uint8_t> body;
  for (const auto& img : images) {
    const char* type = icns_type(img.size);
    body.insert(body.end(), type, type + 4);
    put_u32be(body, std::uint32_t(img.png.size() + 8));
    body.insert(body.end(), img.png.begin(), img.png.end());
  }
  std::vector<std::uint8_t> out = {'i', 'c', 'n', 's'};
  put_u32be(out, std::uint32_t(body.size() + 8));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

}  // namespace inkora::icon_art
