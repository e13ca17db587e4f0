// A C++ string literal for generated sources: byte for byte, anything outside printable ASCII
// escaped, so a generated file never depends on the compiler's source encoding.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace inkora::gen {

inline std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace inkora::gen
