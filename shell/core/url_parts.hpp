// Pieces of the URL parser shared by its two files: character classes, percent-encoding and the
// host parser.
#pragma once

#include <string>
#include <string_view>

#include "inkora/shell/result.hpp"

namespace inkora::shell::url_parts {

inline constexpr std::string_view kEmptyHost = "empty host";

inline bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }
inline bool is_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
inline char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  return lower(c) - 'a' + 10;
}

// Percent-encode sets, as predicates over one byte.
inline bool in_c0_control_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
inline bool in_fragment_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
}
inline bool in_query_set(unsigned char c) {
  return in_c0_control_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
}
inline bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
inline bool in_path_set(unsigned char c) {
  return in_query_set(c) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
}
inline bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
         (c >= '[' && c <= ']') || c == '|';
}

template <class Set>
inline void percent_encode(std::string& out, std::string_view in, Set set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : in) {
    const auto c = static_cast<unsigned char>(ch);
    if (set(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

// The host of an URL in its serialised form: IPv6 in brackets, IPv4 in dotted decimal, a domain in
// ASCII, or an opaque host percent-encoded.
Result<std::string> parse_host(std::string_view input, bool is_opaque);

}  // namespace inkora::shell::url_parts
