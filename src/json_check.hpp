// A single-pass JSON check that also notes what the board file needs of the top-level object.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "inkora/shell/json_text.hpp"
#include "inkora/shell/result.hpp"

namespace inkora {

// The shared codec of JSON strings, under the names the commands use.
using shell::json_quote;
using shell::json_quote_owned;
using shell::json_unescape;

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

// Exactly one JSON value with optional white space around it, nested at most
// shell::kMaxBoardDepth deep. The error names the fault and
// ends with "line L column C" (both from 1; the column counts characters).
Result<JsonShape> check_json(std::string_view text);

}  // namespace inkora
