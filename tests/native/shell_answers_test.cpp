// Large answers on their way to the page: held by token, dropped when due, bounded; a text
// answer unquoted for the page.
#include <gtest/gtest.h>

#include <random>

#include "inkora/shell/core.hpp"
#include "json_check.hpp"

namespace inkora::shell {
namespace {

using Clock = HeldAnswers::Clock;
using namespace std::chrono_literals;

HeldAnswers::Answer text(std::string body) { return {std::move(body), true}; }

TEST(HeldAnswers, EachIsHandedOverOnceByItsTokenAndNoneOutlivesItsTime) {
  HeldAnswers held;
  const Clock::time_point t0 = Clock::now();
  const std::string a = held.keep(text("first"), t0);
  const std::string b = held.keep({"[1]", false}, t0 + 1ms);
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(held.bytes(), 8u);
  EXPECT_FALSE(held.take(std::string(32, '0'), t0 + 2ms)) << "a guessed token";

  const auto first = held.take(a, t0 + 2ms);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, "first");
  EXPECT_TRUE(first->text);
  EXPECT_FALSE(held.take(a, t0 + 3ms)) << "fetched twice";
  EXPECT_EQ(held.next_expiry(), t0 + 1ms + kHeldAnswerLimit);

  // Nobody fetched the second: it goes once its time is up, fetched or not.
  held.drop_expired(t0 + 1ms + kHeldAnswerLimit);
  EXPECT_EQ(held.count(), 0u);
  EXPECT_EQ(held.bytes(), 0u);
  EXPECT_FALSE(held.next_expiry());
  const std::string c = held.keep(text("late"), t0);
  EXPECT_FALSE(held.take(c, t0 + kHeldAnswerLimit));
}

TEST(HeldAnswers, TheOldestGoFirstPastTheBoundAndAllGoWithThePage) {
  HeldAnswers held(10);
  const Clock::time_point t0 = Clock::now();
  const std::string a = held.keep(text("aaaa"), t0);
  const std::string b = held.keep(text("bbbb"), t0);
  const std::string c = held.keep(text("cccc"), t0);  // 12 bytes: the oldest gives way
  EXPECT_EQ(held.bytes(), 8u);
  EXPECT_FALSE(held.take(a, t0));
  EXPECT_TRUE(held.take(b, t0));
  // One answer larger than the bound is still kept: it is what the page asked for last.
  const std::string big = held.keep(text(std::string(20, 'x')), t0);
  EXPECT_FALSE(held.take(c, t0));
  EXPECT_TRUE(held.take(big, t0));

  held.keep(text("d"), t0);
  held.keep(text("e"), t0);
  held.clear();  // the page that asked is gone
  EXPECT_EQ(held.count(), 0u);
  EXPECT_EQ(held.bytes(), 0u);
}

TEST(UnquoteJsonString, GivesTheStringsTextOrLeavesWhatIsNoString) {
  struct Case {
    std::string json;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {R"("")", ""},
      {R"("plain")", "plain"},
      {R"("\"q\" \\ \/ \b\f\n\r\t")", "\"q\" \\ / \b\f\n\r\t"},
      {R"("\u00e9\u0416\u20ac")", "é\u0416€"},
      {R"("\ud83d\ude00 and 😀")", "😀 and 😀"},
      {R"("\u0000")", std::string(1, '\0')},
      {"\"é raw\"", "é raw"},
      {R"(plain)", std::nullopt},
      {R"("open)", std::nullopt},
      {R"("a"b")", std::nullopt},
      {R"("ends \")", std::nullopt},
      {R"("\x")", std::nullopt},
      {R"("\u12")", std::nullopt},
      {R"("\ud83d")", std::nullopt},
      {R"("\ud83d\u0041")", std::nullopt},
      {R"("\ude00")", std::nullopt},
      {"\"tab\there\"", std::nullopt},
      {R"("x" )", std::nullopt},
      {R"({"a":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::string s = c.json;
    const bool ok = unquote_json_string(s);
    EXPECT_EQ(ok, c.text.has_value()) << c.json;
    EXPECT_EQ(s, c.text.value_or(c.json)) << c.json;
  }
  // Where half a pair is to be replaced (a board's keys), it alone becomes U+FFFD.
  const std::pair<const char*, std::string> replaced[] = {
      {R"("\ud83d")", "\xef\xbf\xbd"},
      {R"("\ud83d\u0041")",
       "\xef\xbf\xbd"
       "A"},
      {R"("a\ude00\ud83d\ude00")",
       "a\xef\xbf\xbd"
       "\xf0\x9f\x98\x80"},
      {R"("\ud83d\ud83d\ude00")",
       "\xef\xbf\xbd"
       "\xf0\x9f\x98\x80"},
  };
  for (const auto& [json, text] : replaced) {
    std::string s = json;
    EXPECT_TRUE(unquote_json_string(s, LoneSurrogates::replace)) << json;
    EXPECT_EQ(s, text) << json;
  }
}

TEST(UnquoteJsonString, UndoesTheAnswersQuoting) {
  std::mt19937 rng(5);
  const char* pieces[] = {"a", "\"", "\\", "\n", "\x01", "\x1f", "é", "😀", "/", "\t", "{}"};
  for (int round = 0; round < 200; ++round) {
    std::string original;
    for (int i = 0; i < 40; ++i) original += pieces[rng() % std::size(pieces)];
    std::string quoted = json_quote_owned(std::string(original));
    ASSERT_TRUE(unquote_json_string(quoted));
    EXPECT_EQ(quoted, original);
    std::string dumped = Json(original).dump();
    ASSERT_TRUE(unquote_json_string(dumped));
    EXPECT_EQ(dumped, original);
  }
}

}  // namespace
}  // namespace inkora::shell
