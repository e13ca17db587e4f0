// Large answers on their way to the page: held under a token until fetched, and a text answer
// handed over as its own text, so the page reads it without a parse of its own.
#include <sodium.h>

#include <array>
#include <cstring>

#include "inkora/shell/core.hpp"

namespace inkora::shell {
namespace {

// Bytes of randomness in a token: a page cannot guess another page's answer.
constexpr std::size_t kTokenBytes = 16;

std::string new_token() {
  unsigned char bytes[kTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  char hex[2 * kTokenBytes + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  return hex;
}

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

bool unquote_json_string(std::string& json) {
  const std::string_view in(json);
  if (in.size() < 2 || in.front() != '"' || in.back() != '"') return false;
  // A first pass checks everything, so a refusal leaves the text as it was; the second writes in
  // place (the text never grows: every escape is longer than what it stands for).
  for (std::size_t i = 1; i + 1 < in.size(); ++i) {
    const auto c = static_cast<unsigned char>(in[i]);
    if (!kSpecial[c]) continue;
    if (c != '\\') return false;
    if (++i + 1 >= in.size()) return false;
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
        if (u < 0 || i + 5 > in.size() - 1) return false;
        i += 4;
        if (u >= 0xDC00 && u <= 0xDFFF) return false;
        if (u >= 0xD800 && u <= 0xDBFF) {
          const long low = in.substr(i + 1).starts_with("\\u") ? hex4(in, i + 3) : -1;
          if (low < 0xDC00 || low > 0xDFFF || i + 7 > in.size() - 1) return false;
          i += 6;
        }
        break;
      }
      default:
        return false;
    }
  }
  std::size_t to = 0;
  const std::size_t last = json.size() - 1;  // the closing quote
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
        unsigned long cp = static_cast<unsigned long>(hex4(json, i + 1));
        i += 4;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          cp = 0x10000 + ((cp - 0xD800) << 10) +
               (static_cast<unsigned long>(hex4(json, i + 3)) - 0xDC00);
          i += 6;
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

std::string HeldAnswers::keep(Answer answer, Clock::time_point now) {
  drop_expired(now);
  while (!held_.empty() && bytes_ + answer.body.size() > max_bytes_) {
    bytes_ -= held_.front().answer.body.size();
    held_.pop_front();
  }
  std::string token = new_token();
  bytes_ += answer.body.size();
  held_.push_back({token, std::move(answer), now + kHeldAnswerLimit});
  return token;
}

std::optional<HeldAnswers::Answer> HeldAnswers::take(std::string_view token,
                                                     Clock::time_point now) {
  drop_expired(now);
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (it->token != token) continue;
    Answer answer = std::move(it->answer);
    bytes_ -= answer.body.size();
    held_.erase(it);
    return answer;
  }
  return std::nullopt;
}

void HeldAnswers::drop_expired(Clock::time_point now) {
  // Kept in order of their deadlines, which all have the same length.
  while (!held_.empty() && held_.front().until <= now) {
    bytes_ -= held_.front().answer.body.size();
    held_.pop_front();
  }
}

void HeldAnswers::clear() {
  held_.clear();
  bytes_ = 0;
}

std::optional<HeldAnswers::Clock::time_point> HeldAnswers::next_expiry() const {
  if (held_.empty()) return std::nullopt;
  return held_.front().until;
}

}  // namespace inkora::shell
