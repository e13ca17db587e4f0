#include "file_name.hpp"

namespace inkora {

namespace {

// Length of the UTF-8 sequence starting with `lead`; a stray byte counts as one character.
std::size_t sequence_length(unsigned char lead) {
  if (lead >= 0xf0 && lead <= 0xf4) return 4;
  if (lead >= 0xe0) return lead <= 0xef ? 3 : 1;
  if (lead >= 0xc2) return 2;
  return 1;
}

}  // namespace

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? char(c) : '-';
    std::size_t len = c < 0x80 ? 1 : sequence_length(c);
    // Only continuation bytes belong to the character.
    std::size_t k = 1;
    while (k < len && i + k < text.size() &&
           (static_cast<unsigned char>(text[i + k]) & 0xc0) == 0x80)
      ++k;
    i += k;
  }
  return out;
}

}  // namespace inkora
