// SipHash-1-3 and the perfect-hash index, shared by the asset generator and the lookup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace inkora {

inline constexpr std::uint64_t rotl64(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// SipHash with one compression round and three finalisation rounds; the map's key is k0, k1 = 0.
inline constexpr std::uint64_t siphash13(std::uint64_t key, std::string_view data) {
  std::uint64_t v0 = key ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = key ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1;
    v1 = rotl64(v1, 13);
    v1 ^= v0;
    v0 = rotl64(v0, 32);
    v2 += v3;
    v3 = rotl64(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl64(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl64(v1, 17);
    v1 ^= v2;
    v2 = rotl64(v2, 32);
  };
  const std::size_t n = data.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t m = 0;
    for (int b = 0; b < 8; ++b) m |= std::uint64_t(std::uint8_t(data[i + b])) << (8 * b);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  std::uint64_t last = std::uint64_t(n & 0xff) << 56;
  for (int b = 0; i + b < n; ++b) last |= std::uint64_t(std::uint8_t(data[i + b])) << (8 * b);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// The three parts of a path's hash that pick a displacement pair and, through it, an entry.
struct PhfHashes {
  std::uint32_t g, f1, f2;
};

inline constexpr PhfHashes phf_hashes(std::uint64_t key, std::string_view path) {
  const std::uint64_t h = siphash13(key, path);
  return {std::uint32_t(h >> 48), std::uint32_t((h >> 24) & 0xffffff), std::uint32_t(h & 0xffffff)};
}

inline constexpr std::size_t phf_index(const PhfHashes& h, std::uint32_t d0, std::uint32_t d1,
                                       std::size_t entries) {
  return std::size_t((std::uint64_t(d0) * h.f1 + d1 + h.f2) % entries);
}

}  // namespace inkora
