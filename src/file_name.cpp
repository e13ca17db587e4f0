#include "file_name.hpp"

#include "file_io.hpp"

namespace inkora {

std::string sanitize_file_name(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    out += keep ? char(c) : '-';
    // One "-" per character; a byte that starts no well-formed character counts as one.
    const std::size_t n = utf8_sequence(text, i);
    i += n == 0 ? 1 : n;
  }
  return out;
}

}  // namespace inkora
