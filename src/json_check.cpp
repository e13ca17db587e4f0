/*
 * Checks that a text is one JSON value with an explicit stack of container kinds and jumps between
 * four states instead of recursion: `value` reads one value or opens a container, `key` reads a
 * member name and its colon, `close` pops a container, and `after` decides what may follow. A
 * member name read in a top-level object sets a role that only the next value consumes, which is
 * how the shape facts are gathered in the same pass. Scan helpers report a message and leave its
 * position in err_at_, and only fail() turns that position into a line and column.
 */
#include "json_check.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "file_io.hpp"

namespace inkora {

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
constexpr std::uint64_t kHighs = 0x8080808080808080ULL;

// Non-zero when some byte of `v` is zero.
constexpr std::uint64_t has_zero(std::uint64_t v) { return (v - kOnes) & ~v & kHighs; }

// Non-zero when some byte of `v` needs a closer look inside a string: a quote, a backslash,
// a control character or the start of a multi-byte character.
inline std::uint64_t string_stop(std::uint64_t v) {
  // Multiplying by a character repeats it in every byte, so the XOR zeroes exactly the bytes equal
  // to it. A false alarm only sends the scan to the byte-by-byte path, but a missed byte would let
  // a quote or control character through.
  return has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\')) |
         ((v - kOnes * 0x20) & ~v & kHighs) | (v & kHighs);
}

// The role of the member name just read; it applies to the value that follows it and to nothing
// nested inside that value.
enum class Role : std::uint8_t { kOther, kVersion, kPages, kBoard, kKey };

bool is_digit(unsigned char c) { return unsigned(c - '0') < 10u; }
// OR-ing 0x20 folds 'A'-'F' onto 'a'-'f', so one range test covers both cases.
bool is_hex(unsigned char c) { return is_digit(c) || unsigned((c | 0x20) - 'a') < 6u; }

class Checker {
 public:
  explicit Checker(std::string_view text)
      : begin_(text.data()), p_(text.data()), end_(text.data() + text.size()) {}

  Result<JsonShape> run();

 private:
  Error fail(const char* what, const char* at) const;
  void skip_ws() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  // At an opening quote; leaves p_ after the closing one. Null on success, else the error.
  const char* scan_string();
  const char* scan_utf8();
  const char* scan_number();
  bool scan_literal(const char* word, std::size_t n) {
    if (std::size_t(end_ - p_) < n || std::memcmp(p_, word, n) != 0) return false;
    p_ += n;
    return true;
  }
  Role classify(std::string_view name_token) const;

  const char* begin_;
  const char* p_;
  const char* end_;
  const char* err_at_ = nullptr;
  // One entry per open container: it picks the expected closer and whether a comma leads to a key
  // or a value. run() checks the depth before pushing, so it never overflows.
  bool is_object_[shell::kMaxBoardDepth] = {};
  std::size_t depth_ = 0;
  bool board_object_ = false;           // the container at depth 2 is a top-level "board" object
  const char* board_member_ = nullptr;  // start of the top-level "board" member being read
  JsonShape shape_;
};

// Bytes of the form 10xxxxxx continue a character and do not move the column, so a two-byte "é"
// counts as one column.
Error Checker::fail(const char* what, const char* at) const {
  // Line and column are only worked out for the error, so the good path pays nothing.
  std::size_t line = 1, column = 1;
  for (const char* q = begin_; q < at; ++q) {
    if (*q == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(*q) & 0xc0) != 0x80) {
      ++column;
    }
  }
  return err(std::string(what) + " at line " + std::to_string(line) + " column " +
             std::to_string(column));
}

const char* Checker::scan_utf8() {
  // The view starts at p_, so utf8_sequence checks the sequence length against only the bytes that
  // are left.
  const std::size_t n = utf8_sequence(std::string_view(p_, std::size_t(end_ - p_)), 0);
  if (n == 0) {
    err_at_ = p_;
    return "invalid UTF-8";
  }
  p_ += n;
  return nullptr;
}

const char* Checker::scan_string() {
  ++p_;  // opening quote
  while (true) {
    // Eight bytes at a time through memcpy, which needs no alignment, until a word holds a byte
    // worth a look; the last bytes, fewer than eight, go one by one.
    while (end_ - p_ >= 8) {
      std::uint64_t v;
      std::memcpy(&v, p_, 8);
      if (string_stop(v)) break;
      p_ += 8;
    }
    if (p_ >= end_) {
      err_at_ = end_;
      return "unterminated string";
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      return nullptr;
    }
    if (c == '\\') {
      if (end_ - p_ < 2) {
        err_at_ = end_;
        return "unterminated string";
      }
      const char e = p_[1];
      if (e == 'u') {
        if (end_ - p_ < 6 || !is_hex(p_[2]) || !is_hex(p_[3]) || !is_hex(p_[4]) || !is_hex(p_[5])) {
          err_at_ = p_;
          return "invalid \\u escape";
        }
        p_ += 6;
      } else if (e == '"' || e == '\\' || e == '/' || e == 'b' || e == 'f' || e == 'n' ||
                 e == 'r' || e == 't') {
        p_ += 2;
      } else {
        err_at_ = p_;
        return "invalid escape";
      }
    } else if (c < 0x20) {
      err_at_ = p_;
      return "control character in string";
    } else if (c >= 0x80) {
      if (const char* e = scan_utf8()) return e;
    } else {
      ++p_;
    }
  }
}

const char* Checker::scan_number() {
  if (*p_ == '-') ++p_;
  if (p_ >= end_ || !is_digit(*p_)) {
    err_at_ = p_ < end_ ? p_ : end_;
    return p_ < end_ ? "invalid number" : "unexpected end of input";
  }
  // A leading 0 takes no more digits, so in "01" the scan stops before the 1 and the caller then
  // fails on it, at the top level with "trailing characters".
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && *p_ == '.') {
    ++p_;
    if (p_ >= end_ || !is_digit(*p_)) {
      err_at_ = p_;
      return p_ < end_ ? "expected a digit after the decimal point" : "unexpected end of input";
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
    if (p_ >= end_ || !is_digit(*p_)) {
      err_at_ = p_;
      return p_ < end_ ? "expected a digit in the exponent" : "unexpected end of input";
    }
    while (p_ < end_ && is_digit(*p_)) ++p_;
  }
  return nullptr;
}

Role Checker::classify(std::string_view token) const {
  const std::string_view name = token.substr(1, token.size() - 2);
  const bool plain = name.find('\\') == std::string_view::npos;
  const std::string decoded = plain ? std::string() : json_unescape(token);
  const std::string_view n = plain ? name : std::string_view(decoded);
  // depth_ is the depth of the object holding the member, so 1 means a member of the top-level
  // object.
  if (depth_ == 1) {
    if (n == "version") return Role::kVersion;
    if (n == "pages") return Role::kPages;
    if (n == "board") return Role::kBoard;
  } else if (depth_ == 2 && board_object_ && n == "key") {
    return Role::kKey;
  }
  return Role::kOther;
}

Result<JsonShape> Checker::run() {
  Role role = Role::kOther;
  skip_ws();
value:
  if (p_ >= end_) return fail("unexpected end of input", end_);
  {
    // The role is cleared before the value is read, so values nested inside it see kOther.
    const Role r = role;
    role = Role::kOther;
    const char c = *p_;
    // The last member of a name wins, as in JSON.parse; anything else unsets what it read.
    if (r == Role::kVersion) shape_.version_is_one = false;
    if (r == Role::kPages) shape_.pages_nonempty = false;
    if (c == '{' || c == '[') {
      if (depth_ == shell::kMaxBoardDepth) return fail("nesting too deep", p_);
      const bool obj = c == '{';
      if (depth_ == 0 && obj) shape_.top_is_object = true;
      // Only an object makes board_object_ true; a "board" array leaves its "key" members
      // unrecorded.
      if (r == Role::kBoard) board_object_ = obj;
      is_object_[depth_++] = obj;
      ++p_;
      skip_ws();
      // True only for an array whose first non-space byte is not ']': "[ ]" gives false and "[0]"
      // gives true.
      if (r == Role::kPages) shape_.pages_nonempty = !obj && p_ < end_ && *p_ != ']';
      if (p_ < end_ && *p_ == (obj ? '}' : ']')) {
        ++p_;
        goto close;
      }
      if (obj) goto key;
      goto value;
    }
    if (c == '"') {
      const char* start = p_;
      if (const char* e = scan_string()) return fail(e, err_at_);
      // Key spans include both quotes.
      if (r == Role::kKey)
        shape_.board_keys.push_back({std::size_t(start - begin_), std::size_t(p_ - begin_)});
      goto after;
    }
    if (c == '-' || is_digit(c)) {
      const char* start = p_;
      if (const char* e = scan_number()) return fail(e, err_at_);
      if (r == Role::kVersion) {
        double v = 0;
        // from_chars reads the whole number token, so "1", "1.0" and "10e-1" all count as version
        // 1.
        auto res = std::from_chars(start, p_, v);
        shape_.version_is_one = res.ec == std::errc() && v == 1.0;
      }
      goto after;
    }
    // scan_literal moves p_ only on a match, so the three tries in a row are sound.
    if (scan_literal("true", 4) || scan_literal("false", 5) || scan_literal("null", 4)) goto after;
    return fail("expected a value", p_);
  }
key:
  if (p_ >= end_) return fail("unexpected end of input", end_);
  if (*p_ != '"') return fail("expected a string key", p_);
  {
    const char* start = p_;
    if (const char* e = scan_string()) return fail(e, err_at_);
    // Names deeper than depth 2 are never decoded and keep the role kOther.
    if (depth_ <= 2) role = classify(std::string_view(start, std::size_t(p_ - start)));
    if (role == Role::kBoard) board_member_ = start;
  }
  skip_ws();
  if (p_ >= end_) return fail("unexpected end of input", end_);
  if (*p_ != ':') return fail("expected `:`", p_);
  ++p_;
  skip_ws();
  goto value;
close:
  --depth_;
  // Leaving the depth-2 container clears the flag, so a later non-board object at depth 2 records
  // no keys.
  if (depth_ == 1) board_object_ = false;
after:
  // A "board" member ends when control returns here at depth 1: right after a plain value, or
  // after the close of its container, empty ones included.
  if (depth_ == 1 && board_member_ != nullptr) {
    shape_.board_members.push_back({std::size_t(board_member_ - begin_), std::size_t(p_ - begin_)});
    board_member_ = nullptr;
  }
  if (depth_ == 0) {
    skip_ws();
    if (p_ != end_) return fail("trailing characters", p_);
    return std::move(shape_);
  }
  skip_ws();
  if (p_ >= end_) return fail("unexpected end of input", end_);
  // A comma followed by a closer fails in the next state: "[1,]" gives "expected a value" and
  // {"a":1,} gives "expected a string key".
  if (*p_ == ',') {
    ++p_;
    skip_ws();
    if (is_object_[depth_ - 1]) goto key;
    goto value;
  }
  if (*p_ == (is_object_[depth_ - 1] ? '}' : ']')) {
    ++p_;
    goto close;
  }
  return fail(is_object_[depth_ - 1] ? "expected `,` or `}`" : "expected `,` or `]`", p_);
}

}  // namespace

// Each call uses a fresh Checker, so no state carries over from one text to the next.
Result<JsonShape> check_json(std::string_view text) { return Checker(text).run(); }

}  // namespace inkora
