// Z85 text form of binary keys (ZeroMQ RFC 32).
#include "inkora/shell/core.hpp"

namespace inkora::shell {

std::string z85_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#";
  std::string out;
  out.reserve(bytes.size() / 4 * 5);
  // Bytes past the last full group of four are ignored. Each group is read big-endian into 32
  // bits.
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::uint32_t v = (std::uint32_t{bytes[i]} << 24) | (std::uint32_t{bytes[i + 1]} << 16) |
                      (std::uint32_t{bytes[i + 2]} << 8) | std::uint32_t{bytes[i + 3]};
    char chunk[5];
    // Digits are written from the back, so the most significant comes first. 85^5 exceeds 2^32, so
    // five digits hold any group.
    for (int j = 4; j >= 0; --j) {
      chunk[j] = kAlphabet[v % 85];
      v /= 85;
    }
    out.append(chunk, 5);
  }
  return out;
}

}  // namespace inkora::shell
