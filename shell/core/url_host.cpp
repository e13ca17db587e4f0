// The URL Standard's host parser: IPv4, IPv6, international domain names and opaque hosts.
#include <unicode/uidna.h>

#include <array>
#include <charconv>
#include <optional>
#include <vector>

#include "url_parts.hpp"

namespace inkora::shell::url_parts {
namespace {

constexpr std::string_view kInvalidIdna = "invalid international domain name";
constexpr std::string_view kInvalidIpv4 = "invalid IPv4 address";
constexpr std::string_view kInvalidIpv6 = "invalid IPv6 address";
constexpr std::string_view kInvalidDomainChar = "invalid domain character";

// A domain's ASCII form is at most this long after mapping; ICU needs a buffer of fixed size.
constexpr int kMaxAsciiDomain = 4096;

// Decodes each '%' followed by two hex digits into one byte and copies anything else unchanged.
// For example, "a%2Eb" gives "a.b", while "%2" and "%zz" stay as they are. The result may hold any
// byte, including bytes that are not UTF-8, for the IDNA step to judge.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(in[i + 1]) && is_hex(in[i + 2])) {
      out += static_cast<char>(hex_value(in[i + 1]) * 16 + hex_value(in[i + 2]));
      i += 2;
    } else {
      out += in[i];
    }
  }
  return out;
}

// '%' is not in this set, so an opaque host keeps the escapes it already has.
bool is_forbidden_host_char(unsigned char c) {
  switch (c) {
    case 0x00:
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}
// Applied to the ASCII form after IDNA, so controls or '%' that decoding produced are caught as
// well.
bool is_forbidden_domain_char(unsigned char c) {
  return is_forbidden_host_char(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// ---- IPv4 ----

// One part of an IPv4 address: decimal, 0x hex or 0 octal; nothing when it is no number.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view in) {
  // An empty part is not a number, so "1..2" fails as IPv4.
  if (in.empty()) return std::nullopt;
  int radix = 10;
  // "0x10" is read in base 16 and "010" in base 8. A lone "0" has size 1 and stays decimal.
  if (in.size() >= 2 && in[0] == '0' && (in[1] == 'x' || in[1] == 'X')) {
    in.remove_prefix(2);
    radix = 16;
  } else if (in.size() >= 2 && in[0] == '0') {
    in.remove_prefix(1);
    radix = 8;
  }
  // Only a bare "0x" or "0X" gets here empty, and it reads as 0.
  if (in.empty()) return 0;
  // Values above 2^32 fail later whatever their size, so saturate there.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 40;
  std::uint64_t v = 0;
  for (char c : in) {
    int d;
    if (radix == 16 && is_hex(c)) {
      d = hex_value(c);
    } else if (is_digit(c) && c - '0' < radix) {
      d = c - '0';
    } else {
      return std::nullopt;
    }
    v = v * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(d);
    // Saturating keeps the multiply from overflowing: 2^40 * 16 + 15 still fits in 64 bits.
    if (v > kCap) v = kCap;
  }
  return v;
}

// Always gives at least one part and keeps empty ones. "a..b." gives ["a", "", "b", ""], and ""
// gives [""].
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    parts.push_back(s.substr(start, dot == s.npos ? s.npos : dot - start));
    if (dot == s.npos) break;
    start = dot + 1;
  }
  return parts;
}

// A trailing dot's empty label is skipped, so "example.1." tests "1". An empty domain gives false.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  // Any all-decimal label counts, however large. Otherwise a hex or octal form such as "0x1f"
  // counts, and "1a" does not.
  if (!last.empty() && last.find_first_not_of("0123456789") == last.npos) return true;
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view in) {
  auto parts = split_dots(in);
  // One trailing dot is allowed, so "1.2.3.4." reads as four parts.
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return err(std::string(kInvalidIpv4));
  std::vector<std::uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return err(std::string(kInvalidIpv4));
    numbers.push_back(*n);
  }
  // Every part but the last is one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return err(std::string(kInvalidIpv4));
  }
  const std::size_t n = numbers.size();
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - n)))) return err(std::string(kInvalidIpv4));
  std::uint64_t ipv4 = numbers.back();
  for (std::size_t i = 0; i + 1 < n; ++i) ipv4 += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((ipv4 >> shift) & 0xFF);
    if (shift) out += '.';
  }
  return out;
}

// ---- IPv6 ----

Result<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  // `piece` is the next 16-bit slot to fill, and `compress` is the slot where "::" stands, or -1.
  // `at` gives '\0' past the end, so lookahead needs no bounds check.
  std::array<std::uint16_t, 8> address{};
  int piece = 0;
  int compress = -1;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) -> char { return i < in.size() ? in[i] : '\0'; };
  const auto fail = [] { return err(std::string(kInvalidIpv6)); };
  // A leading "::" consumes both colons and leaves slot 0 zero.
  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    compress = ++piece;
  }
  while (p < in.size()) {
    if (piece == 8) return fail();
    // A colon at the start of a piece is the second colon of "::". A second "::" fails.
    if (at(p) == ':') {
      if (compress != -1) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    // At most four hex digits. A fifth leaves `p` on a hex digit, which then fails as an
    // unexpected character.
    while (length < 4 && p < in.size() && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    // An embedded IPv4 address: rewind over the digits just read and reread them as decimal. It
    // needs two free slots, so `piece` must be at most 6.
    if (at(p) == '.') {
      if (length == 0) return fail();
      p -= static_cast<std::size_t>(length);
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (p < in.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (!is_digit(at(p))) return fail();
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          // A part with a leading zero and more digits, such as "01", fails.
          if (ipv4_piece == -1) {
            ipv4_piece = number;
          } else if (ipv4_piece == 0) {
            return fail();
          } else {
            ipv4_piece = ipv4_piece * 10 + number;
          }
          if (ipv4_piece > 255) return fail();
          ++p;
        }
        address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(
            address[static_cast<std::size_t>(piece)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    // A colon ends a piece. A single colon at the very end fails.
    if (at(p) == ':') {
      ++p;
      if (p >= in.size()) return fail();
    } else if (p < in.size()) {
      return fail();
    }
    address[static_cast<std::size_t>(piece)] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  // Moves the pieces written after `compress` to the end of the array. For "1::2": slot 0 is 1,
  // `compress` is 2 and slot 2 is 2. With `swaps`=1, slot 2 swaps with slot 7, giving
  // 1:0:0:0:0:0:0:2.
  if (compress != -1) {
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)],
                address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& a) {
  // The first longest run of two or more zero pieces is written as "::".
  int best = -1, best_len = 1;
  for (int i = 0; i < 8;) {
    if (a[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && a[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best_len) {
      best = i;
      best_len = j - i;
    }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    // Skips the rest of the compressed run. The flag clears at the first nonzero piece.
    if (ignore0 && a[static_cast<std::size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best) {
      // The previous piece already ended with ':', so only one more is added, except at the start.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    // Lowercase hex without leading zeros; four digits fit in the buffer.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, a[static_cast<std::size_t>(i)], 16);
    (void)ec;
    out.append(buf, end);
    if (i != 7) out += ':';
  }
  return out + "]";
}

// ---- domains ----

Result<std::string> domain_to_ascii(const std::string& domain) {
  // Pure ASCII with no "xn--" label is only lowercased, skipping ICU. Labels in Punycode form
  // still go through ICU so that they are validated.
  bool ascii = true;
  for (char c : domain) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) {
    bool punycode = false;
    for (auto label : split_dots(domain)) {
      punycode = punycode || (label.size() >= 4 && lower(label[0]) == 'x' &&
                              lower(label[1]) == 'n' && label[2] == '-' && label[3] == '-');
    }
    if (!punycode) {
      std::string out = domain;
      for (char& c : out) c = lower(c);
      return out;
    }
  }
  // Nontransitional processing with bidi and joiner checks, no STD3 rules, no DNS length
  // limits and no hyphen checks: the options the URL Standard gives.
  UErrorCode status = U_ZERO_ERROR;
  // Opened once per process. If the open fails, the pointer stays null and every domain that needs
  // ICU is refused.
  static UIDNA* const idna =
      uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                          UIDNA_NONTRANSITIONAL_TO_UNICODE,
                      &status);
  if (idna == nullptr) return err(std::string(kInvalidIdna));
  status = U_ZERO_ERROR;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  std::string out(kMaxAsciiDomain, '\0');
  const int32_t n =
      uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                             static_cast<int32_t>(out.size()), &info, &status);
  // The length and hyphen errors the URL Standard does not apply are ignored. Any other error flag
  // rejects the domain.
  constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                     UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                     UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
  if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0 || n <= 0) {
    return err(std::string(kInvalidIdna));
  }
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace

// A bracketed host is IPv6. An opaque host is only checked and escaped. Any other host is
// percent-decoded, mapped by IDNA, checked, then read as IPv4 if its last label is numeric.
Result<std::string> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    // A lone "[" fails here, because its last character is not ']'.
    if (input.back() != ']' || input.size() < 2) return err(std::string(kInvalidIpv6));
    auto a = parse_ipv6(input.substr(1, input.size() - 2));
    if (!a) return err(a.error());
    return serialize_ipv6(*a);
  }
  // Opaque hosts skip decoding and IDNA. Forbidden characters are rejected, then controls and
  // non-ASCII bytes are percent-encoded.
  if (is_opaque) {
    for (char c : input) {
      if (is_forbidden_host_char(static_cast<unsigned char>(c))) {
        return err(std::string(kInvalidDomainChar));
      }
    }
    std::string out;
    percent_encode(out, input, in_c0_control_set);
    return out;
  }
  if (input.empty()) return err(std::string(kEmptyHost));
  // Decoding comes first, so "%41" becomes "A", which the fast path lowercases to "a".
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  if (ascii->empty()) return err(std::string(kEmptyHost));
  // Catches what decoding produced: "a%20b" passes the ASCII fast path as "a b" and fails here on
  // the space.
  for (char c : *ascii) {
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) {
      return err(std::string(kInvalidDomainChar));
    }
  }
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

}  // namespace inkora::shell::url_parts
