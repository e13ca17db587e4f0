// A single-pass JSON check that also notes what the board file needs of the top-level object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/result.hpp"

namespace inkora {

// Arrays and objects may nest this deep; one level more is refused.
inline constexpr std::size_t kMaxJsonDepth = 127;

struct Span {
  std::size_t begin = 0, end = 0;  // byte offsets, end exclusive
};

// What the check saw of the value, as the board file reads it.
struct JsonShape {
  bool top_is_object = false;
  bool version_is_one = false;      // the last top-level "version" is the number 1
  bool pages_nonempty = false;      // the last top-level "pages" is a non-empty array
  std::vector<Span> board_keys;     // string tokens (quotes included) of "key" in a "board" object
  std::vector<Span> board_members;  // each top-level "board" member, its name through its value

  bool usable_document() const { return top_is_object && version_is_one && pages_nonempty; }
};

// Exactly one JSON value with optional white space around it. The error names the fault and
// ends with "line L column C" (both from 1; the column counts characters).
Result<JsonShape> check_json(std::string_view text);

// The text of a JSON string token (quotes included) with its escapes resolved.
std::string json_unescape(std::string_view token);

// `text` as a JSON string token, with standard escaping.
std::string json_quote(std::string_view text);

// The same, in `text`'s own buffer (filled from the back), so a board of many megabytes is never
// held twice. The result keeps one spare byte of room for a mark the bridge puts in front.
std::string json_quote_owned(std::string&& text);

}  // namespace inkora
