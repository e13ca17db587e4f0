// JSON text without a full reader: the nesting check and the one codec of JSON strings.
#include "inkora/shell/json_text.hpp"

#include <array>
#include <cstring>

namespace inkora::shell {

bool nesting_within(std::string_view text, std::size_t bound) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > bound) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

namespace {

constexpr unsigned long kReplacement = 0xFFFD;  // for a lone surrogate

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `at`, or -1.
long hex4(std::string_view s, std::size_t at) {
  if (at + 4 > s.size()) return -1;
  long v = 0;
  for (std::size_t i = at; i < at + 4; ++i) {
    const int d = hex_digit(s[i]);
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

bool is_high(long u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low(long u) { return u >= 0xDC00 && u <= 0xDFFF; }

// The low half that pairs with a high surrogate escape whose last digit is at `i`, or -1; `last`
// is the closing quote.
long low_after(std::string_view s, std::size_t i, std::size_t last) {
  if (i + 7 > last || !s.substr(i + 1).starts_with("\\u")) return -1;
  const long low = hex4(s, i + 3);
  return is_low(low) ? low : -1;
}

void put_utf8(std::string& out, std::size_t& to, unsigned long cp) {
  if (cp < 0x80) {
    out[to++] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[to++] = static_cast<char>(0xC0 | (cp >> 6));
    out[to++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[to++] = static_cast<char>(0xE0 | (cp >> 12));
    out[to++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[to++] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[to++] = static_cast<char>(0xF0 | (cp >> 18));
    out[to++] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[to++] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[to++] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Bytes that end a run of plain text inside a JSON string: a quote, a backslash, a control.
constexpr std::array<bool, 256> kSpecial = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = t['\\'] = true;
  return t;
}();

}  // namespace

bool unquote_json_string(std::string& json, LoneSurrogates lone) {
  const std::string_view in(json);
  if (in.size() < 2 || in.front() != '"' || in.back() != '"') return false;
  const std::size_t last = json.size() - 1;  // the closing quote
  // A first pass checks everything, so a refusal leaves the text as it was; the second writes in
  // place (the text never grows: every escape is longer than what it stands for).
  for (std::size_t i = 1; i < last; ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (!kSpecial[c]) continue;
    if (c != '\\') return false;
    if (++i >= last) return false;
    switch (in[i]) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        break;
      case 'u': {
        const long u = hex4(in, i + 1);
        if (u < 0 || i + 4 >= last) return false;
        i += 4;
        if (is_high(u) && low_after(in, i, last) >= 0) {
          i += 6;
        } else if ((is_high(u) || is_low(u)) && lone == LoneSurrogates::refuse) {
          return false;
        }
        break;
      }
      default:
        return false;
    }
  }
  std::size_t to = 0;
  for (std::size_t i = 1; i < last; ++i) {
    // A run of plain text moves at once.
    const void* hit = std::memchr(json.data() + i, '\\', last - i);
    const std::size_t run = hit != nullptr ? static_cast<const char*>(hit) - json.data() : last;
    std::memmove(json.data() + to, json.data() + i, run - i);
    to += run - i;
    i = run;
    if (i == last) break;
    const char e = json[++i];
    switch (e) {
      case 'b':
        json[to++] = '\b';
        break;
      case 'f':
        json[to++] = '\f';
        break;
      case 'n':
        json[to++] = '\n';
        break;
      case 'r':
        json[to++] = '\r';
        break;
      case 't':
        json[to++] = '\t';
        break;
      case 'u': {
        const long u = hex4(json, i + 1);
        i += 4;
        const long low = is_high(u) ? low_after(json, i, last) : -1;
        unsigned long cp = static_cast<unsigned long>(u);
        if (low >= 0) {
          cp = 0x10000 + ((cp - 0xD800) << 10) + static_cast<unsigned long>(low - 0xDC00);
          i += 6;
        } else if (is_high(u) || is_low(u)) {
          cp = kReplacement;
        }
        put_utf8(json, to, cp);
        break;
      }
      default:
        json[to++] = e;  // " \ /
    }
  }
  json.resize(to);
  return true;
}

std::string json_unescape(std::string_view token) {
  std::string text(token);
  if (!unquote_json_string(text, LoneSurrogates::replace)) return {};
  return text;
}

namespace {

constexpr char kHex[] = "0123456789abcdef";

// The escaped form of one byte, or nothing when it stands for itself.
std::string_view escape_of(unsigned char c, char (&buf)[6]) {
  switch (c) {
    case '"':
      return "\\\"";
    case '\\':
      return "\\\\";
    case '\n':
      return "\\n";
    case '\r':
      return "\\r";
    case '\t':
      return "\\t";
    case '\b':
      return "\\b";
    case '\f':
      return "\\f";
    default:
      if (c >= 0x20) return {};
      buf[0] = '\\';
      buf[1] = 'u';
      buf[2] = '0';
      buf[3] = '0';
      buf[4] = kHex[c >> 4];
      buf[5] = kHex[c & 15];
      return {buf, 6};
  }
}

}  // namespace

namespace {

// Bytes each byte's escape adds: none for one that stands for itself. A table, because a loaded
// board is quoted on its way to the page: tens of MB, where a switch per byte costs 100 ms.
constexpr std::array<unsigned char, 256> kEscapeGrowth = [] {
  std::array<unsigned char, 256> g{};
  for (int c = 0; c < 0x20; ++c) g[c] = 5;  // \u00XX
  for (const unsigned char c : {'\n', '\r', '\t', '\b', '\f', '"', '\\'}) g[c] = 1;
  return g;
}();

}  // namespace

std::string json_quote_owned(std::string&& text) {
  std::size_t grown = 2;  // the quotes
  for (const char ch : text) grown += kEscapeGrowth[static_cast<unsigned char>(ch)];
  std::string out = std::move(text);
  const std::size_t from = out.size();
  out.reserve(from + grown + 1);
  out.resize(from + grown);
  // From the back, so the text is read before its place is written.
  char* p = out.data();
  char buf[6];
  std::size_t to = out.size();
  p[--to] = '"';
  for (std::size_t i = from; i > 0;) {
    // A run of bytes that stand for themselves moves at once.
    std::size_t run = i;
    while (run > 0 && kEscapeGrowth[static_cast<unsigned char>(p[run - 1])] == 0) --run;
    to -= i - run;
    std::memmove(p + to, p + run, i - run);
    if (run == 0) break;
    i = run - 1;
    const std::string_view e = escape_of(static_cast<unsigned char>(p[i]), buf);
    to -= e.size();
    e.copy(p + to, e.size());
  }
  p[--to] = '"';
  return out;
}

std::string json_quote(std::string_view text) { return json_quote_owned(std::string(text)); }

}  // namespace inkora::shell
