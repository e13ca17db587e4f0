// JSON text without a full reader: the nesting check every reader is guarded by, and the one
// codec of JSON strings (quoting, and resolving a string token's escapes).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace inkora::shell {

// Deeper than any command's arguments or an update manifest go (a few levels), and far shallower
// than what the recursive JSON reader survives on any of the threads that parse.
inline constexpr std::size_t kMaxMessageDepth = 64;
// The board file nests its notes, items and points a few levels; this leaves the page's own
// structure room, and the board's checker, which counts as it reads, refuses one level more.
inline constexpr std::size_t kMaxBoardDepth = 127;

// True when no array or object in `text` nests deeper than `bound`. One pass without recursion,
// before the recursive reader sees the text: that reader would run out of stack on a deep one.
// Up to the first fault the reader stops at, its nesting and strings are the ones counted here.
bool nesting_within(std::string_view text, std::size_t bound);

// What an escape of half a surrogate pair becomes.
enum class LoneSurrogates { refuse, replace };

// Turns the JSON text of one string into the string's own text, in place; false (and `json`
// unchanged) when it is no single JSON string, or holds an unpaired surrogate escape that is to
// be refused (else that becomes U+FFFD).
bool unquote_json_string(std::string& json, LoneSurrogates lone = LoneSurrogates::refuse);

// The text of a JSON string token (quotes included) that a check has passed, its escapes
// resolved and a lone surrogate escape as U+FFFD; empty for a token that is none.
std::string json_unescape(std::string_view token);

// `text` as a JSON string token, with standard escaping.
std::string json_quote(std::string_view text);

// The same, in `text`'s own buffer (filled from the back), so a board of many megabytes is never
// held twice. The result keeps one spare byte of room for a mark the bridge puts in front.
std::string json_quote_owned(std::string&& text);

}  // namespace inkora::shell
