/*
 * Exercises check_json, which either accepts one JSON value or refuses it with a message of the
 * form "fault at line L column C". On success it also reports whether the text is a usable
 * document and gives byte spans of the board keys. Random mutations of a sample document are
 * judged against nlohmann's parser as a reference, and the string helpers json_quote,
 * json_quote_owned and json_unescape are checked for round trips and for agreement with each
 * other.
 */
#include "json_check.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace inkora {
namespace {

// Builds depth opening brackets followed by as many closing ones; for example, nested(3) is
// "[[[]]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A refused text and the exact message expected for it.
struct Bad {
  std::string text;
  std::string message;  // the whole reader message, position included
};

TEST(JsonCheck, AcceptsOneValueWithWhiteSpaceAround) {
  const std::vector<std::string> texts = {"{}",
                                          " {} \n",
                                          "\t[1, -0.5e+3, true, false, null, \"a\\u00e9\\n\"]\r\n",
                                          "5",
                                          "null",
                                          "\"x\"",
                                          "-0",
                                          "1E5",
                                          "{\"a\":{\"b\":[{}]}}",
                                          "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
                                          "\"\\ud800\"",
                                          nested(shell::kMaxBoardDepth)};
  for (const auto& text : texts) {
    EXPECT_TRUE(check_json(text).ok()) << text;
  }
}

TEST(JsonCheck, RefusesWithTheFaultAndItsPosition) {
  // Columns count from 1 and point just past the last character read, so empty input reports
  // column 1 and three spaces report column 4.
  const Bad cases[] = {
      {"", "unexpected end of input at line 1 column 1"},
      {"   ", "unexpected end of input at line 1 column 4"},
      {"{} a", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {nested(shell::kMaxBoardDepth + 1), "nesting too deep at line 1 column 128"},
      {"[1,]", "expected a value at line 1 column 4"},
      {"{\"a\":1,}", "expected a string key at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\n  \"a\": tru\n}", "expected a value at line 2 column 8"},
      {"[01]", "expected `,` or `]` at line 1 column 3"},
      {"[1.]", "expected a digit after the decimal point at line 1 column 4"},
      {"[1e]", "expected a digit in the exponent at line 1 column 4"},
      {"-", "unexpected end of input at line 1 column 2"},
      {"\"abc", "unterminated string at line 1 column 5"},
      {"\"a\tb\"", "control character in string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 2"},
      {"\"\\u12g4\"", "invalid \\u escape at line 1 column 2"},
      {"\"\xff\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid UTF-8 at line 1 column 2"},
      // Columns count characters, not bytes.
      {"[\"\xc3\xa9\xc3\xa9\" x]", "expected `,` or `]` at line 1 column 7"},
      {"[NaN]", "expected a value at line 1 column 2"},
      {"[1]\n\n x", "trailing characters at line 3 column 2"},
  };
  for (const auto& c : cases) {
    auto r = check_json(c.text);
    // This stops at the first text wrongly accepted, since no error message exists to compare.
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.message) << c.text;
  }
}

TEST(JsonCheck, NotesTheDocumentShapeAndTheBoardKeys) {
  struct Case {
    std::string text;
    bool usable;
    std::vector<std::string> keys;
  };
  // A document is usable only as a top-level object whose version is numerically 1 (1.0e0 counts)
  // and whose pages is a non-empty array. Board keys are the string values of "key" directly
  // inside top-level "board" objects, with the key name matched after unescaping and non-string
  // values skipped.
  const Case cases[] = {
      {R"({"version":1,"pages":[{}]})", true, {}},
      {R"({"version":1.0e0,"pages":[0]})", true, {}},
      {R"({"version":2,"pages":[{}]})", false, {}},
      {R"({"version":"1","pages":[{}]})", false, {}},
      {R"({"version":1,"pages":[]})", false, {}},
      {R"({"version":1,"pages":{}})", false, {}},
      {R"({"pages":[{}]})", false, {}},
      {R"({"version":1,"pages":[{}],"version":2})", false, {}},  // the last one counts
      {R"([{"version":1,"pages":[{}]}])", false, {}},
      {R"({"version":1,"pages":[{"board":{"key":"not this"}}],"board":{"key":"k1","x":{"key":"no"}}})",
       true,
       {R"("k1")"}},
      {R"({"board":{"ke\u0079":"a\"b"},"board":{"key":5},"board":{"key":"c"}})",
       false,
       {R"("a\"b")", R"("c")"}},
  };
  for (const auto& c : cases) {
    auto r = check_json(c.text);
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
    EXPECT_EQ(r->usable_document(), c.usable) << c.text;
    std::vector<std::string> keys;
    // Spans are half-open byte ranges into the text, and they include the quotes and escapes as
    // written.
    for (const Span& s : r->board_keys) keys.push_back(c.text.substr(s.begin, s.end - s.begin));
    EXPECT_EQ(keys, c.keys) << c.text;
  }
}

// Random edits of a small document must be judged exactly as an independent parser judges them.
TEST(JsonCheck, AgreesWithAnotherParserOnMutatedText) {
  constexpr int kMutations = 20000;  // enough to reach every branch many times, still instant
  const std::string seed =
      R"({"version":1,"pages":[{"id":"a b","items":[{"p":[1.5,-2e3,0]},true,null,"x\"y"]}]})";
  // JSON's own characters; no "d", so no \u escape can name a lone surrogate.
  const std::string alphabet = "{}[]\",:0123456789.eE+-truefalsn \\\n\t/";
  // A fixed seed makes every run see the same mutations.
  std::mt19937 rng(12345);
  for (int i = 0; i < kMutations; ++i) {
    std::string t = seed;
    // Each pass makes one to three edits, each an insert, a replacement or a deletion at a random
    // position; the position may equal the length, which only an insert can use.
    for (int edits = 1 + int(rng() % 3); edits > 0; --edits) {
      const std::size_t at = rng() % (t.size() + 1);
      const char c = alphabet[rng() % alphabet.size()];
      switch (rng() % 3) {
        case 0:
          t.insert(t.begin() + std::ptrdiff_t(at), c);
          break;
        case 1:
          if (at < t.size()) t[at] = c;
          break;
        default:
          if (at < t.size()) t.erase(at, 1);
          break;
      }
    }
    // nlohmann's verdict is the reference: any other parse exception counts as a refusal.
    bool reference = true;
    try {
      const auto parsed = nlohmann::json::parse(t);
      (void)parsed;
    } catch (const nlohmann::json::out_of_range&) {
      continue;  // a number past the double range: JSON.parse takes it as Infinity, as we do
    } catch (const nlohmann::json::exception&) {
      reference = false;
    }
    // This stops at the first disagreement and prints the mutated text.
    ASSERT_EQ(check_json(t).ok(), reference) << t;
  }
}

TEST(JsonCheck, StringTokensRoundTrip) {
  const std::string plain = "a\"b\\c\n\t\x01 \xc3\xa9 /";
  EXPECT_EQ(json_unescape(json_quote(plain)), plain);
  // The surrogate pair becomes one four-byte UTF-8 character, and \/ becomes a plain slash.
  EXPECT_EQ(json_unescape(R"("\u00e9\ud83d\ude00\/\b")"), "\xc3\xa9\xf0\x9f\x98\x80/\b");
  // A lone low surrogate unescapes to U+FFFD, whose UTF-8 bytes are EF BF BD.
  EXPECT_EQ(json_unescape(R"("\udc00")"), "\xef\xbf\xbd");
  EXPECT_EQ(json_quote("\x1f"), "\"\\u001f\"");
}

TEST(JsonCheck, QuotingInItsOwnBufferMatchesTheCopy) {
  // The 3000 quotes double in length when escaped, which makes the quoting grow its buffer well
  // past the input's size.
  const std::string texts[] = {
      "",
      "plain",
      "\"",
      "a\"b\\c\n\r\t\b\f\x01\x1f \xc3\xa9 /",
      std::string(3000, '"') + "x",
      R"({"version":1,"pages":[{"id":"p","items":[{"points":[[1.5,2,0.5]]}]}]})",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    // The owned variant consumes a copy of the text and must produce the same result as quoting by
    // reference.
    const std::string quoted = json_quote_owned(std::string(t));
    EXPECT_EQ(quoted, json_quote(t));
    EXPECT_GT(quoted.capacity(), quoted.size());  // room for the bridge's mark
  }
}

}  // namespace
}  // namespace inkora
