/*
 * Encodes bytes as standard base64 and decodes it strictly, so that only the one canonical text
 * for given bytes is accepted. Both directions share the alphabet. Decoding looks each symbol up
 * in a table built at compile time. Every symbol, the length and the padding are checked before
 * any output is made, and a final group whose unused bits are not zero is refused.
 */
#include "base64.hpp"

#include <array>
#include <cstdint>

namespace inkora {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Marks a byte outside the alphabet in the decoding table.
constexpr std::uint8_t kInvalid = 0xff;

// Every entry starts as the invalid marker, then each of the 64 alphabet characters is set to its
// index.
constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
  return t;
}
constexpr auto kTable = make_table();

// The byte is written as its decimal value, followed by its position in the input.
Error symbol_error(const char* what, unsigned char byte, std::size_t offset) {
  return err(std::string(what) + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  // Each started group of three bytes gives four characters: 4 bytes reserve (4+2)/3*4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16 |
                            std::uint32_t(std::uint8_t(bytes[i + 1])) << 8 |
                            std::uint8_t(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two symbols and "==", two give three symbols and "=": "M" becomes "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t v = std::uint32_t(std::uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= std::uint32_t(std::uint8_t(bytes[i + 1])) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

Result<std::string> base64_decode(std::string_view text) {
  const std::size_t n = text.size();
  // The padding is the run of "=" at the very end; an "=" anywhere else stands where none may.
  std::size_t symbols = n;
  while (symbols > 0 && text[symbols - 1] == '=') --symbols;
  for (std::size_t i = 0; i < symbols; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (kTable[c] == kInvalid) return symbol_error("Invalid symbol ", c, i);
  }
  const std::size_t pad = n - symbols;
  const std::size_t tail = symbols % 4;
  // One leftover symbol holds only 6 bits, less than one byte.
  if (tail == 1) return err("Invalid input length: " + std::to_string(n));
  // A group of four that is all padding, or more padding than the last group leaves room for.
  if (pad > 0 && (tail == 0 || pad > 4 - tail))
    return symbol_error("Invalid symbol ", '=', tail == 0 ? symbols : symbols + 4 - tail);
  // Unpadded text fails here: "TQ" has tail 2 and no padding, and 2 % 4 != 0.
  if (n % 4 != 0) return err("Invalid padding");

  std::string out;
  out.reserve(symbols / 4 * 3 + 2);
  std::size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    const std::uint32_t v = std::uint32_t(kTable[std::uint8_t(text[i])]) << 18 |
                            std::uint32_t(kTable[std::uint8_t(text[i + 1])]) << 12 |
                            std::uint32_t(kTable[std::uint8_t(text[i + 2])]) << 6 |
                            kTable[std::uint8_t(text[i + 3])];
    out += char(v >> 16);
    out += char((v >> 8) & 0xff);
    out += char(v & 0xff);
  }
  if (tail > 0) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < tail; ++k)
      v |= std::uint32_t(kTable[std::uint8_t(text[i + k])]) << (18 - 6 * k);
    // Two symbols carry one byte (4 spare bits), three carry two (2 spare bits).
    const std::uint32_t spare = tail == 2 ? 0xffff : 0xff;
    // "TQ==" decodes to "M" with spare bits 0000, while "TR==" leaves 0001 and is refused.
    if (v & spare)
      return symbol_error("Invalid last symbol ", std::uint8_t(text[symbols - 1]), symbols - 1);
    out += char(v >> 16);
    if (tail == 3) out += char((v >> 8) & 0xff);
  }
  return out;
}

}  // namespace inkora
